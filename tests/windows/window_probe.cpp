// window_probe.exe TITLE: reads a top-level window of another program from
// inside the same Wine prefix or Windows session, as Wine bridges nothing
// to the accessibility bus. Prints, in UTF-8, one line per child control:
//   CLASS<TAB>TEXT<TAB>LEFT<TAB>TOP<TAB>WIDTH<TAB>HEIGHT
// with the box in the window's client coordinates. Exits 1 when no window
// has that title.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string narrow(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK print_child(HWND child, LPARAM parent_value) {
  const auto parent = reinterpret_cast<HWND>(parent_value);
  if (GetParent(child) != parent) {
    return TRUE;
  }
  wchar_t kind[64] = {};
  GetClassNameW(child, kind, 64);
  RECT box{};
  GetWindowRect(child, &box);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&box), 2);
  std::printf("%s\t%s\t%ld\t%ld\t%ld\t%ld\n", narrow(kind).c_str(), narrow(text_of(child)).c_str(),
              box.left, box.top, box.right - box.left, box.bottom - box.top);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_probe TITLE\n");
    return 2;
  }
  HWND window = FindWindowW(nullptr, argv[1]);
  if (window == nullptr) {
    return 1;
  }
  EnumChildWindows(window, print_child, reinterpret_cast<LPARAM>(window));
  return 0;
}
