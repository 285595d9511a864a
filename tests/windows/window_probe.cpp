// window_probe.exe TITLE: reads a top-level window of another program from
// inside the same Wine prefix or Windows session, as Wine bridges nothing
// to the accessibility bus. Prints, in UTF-8, one line per visible child
// control:
//   CLASS<TAB>TEXT<TAB>LEFT<TAB>TOP<TAB>WIDTH<TAB>HEIGHT
// with the box in the window's client coordinates, and after a list-view
// control one line per row:
//   #row<TAB>SELECTED<TAB>CELL<TAB>CELL...
// with SELECTED 1 or 0, then its columns' widths and its colours (behind
// the rows, of their texts, as rrggbb):
//   #columns<TAB>WIDTH<TAB>WIDTH...
//   #colours<TAB>BACKGROUND<TAB>TEXT
// Exits 1 when no window has that title.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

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

// Memory in another process, for the messages whose answers a list-view
// control writes through a pointer.
class RemoteMemory {
 public:
  RemoteMemory(HANDLE process, std::size_t size)
      : process_(process),
        address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
  ~RemoteMemory() {
    if (address_ != nullptr) {
      VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;

  char* get() const { return static_cast<char*>(address_); }

 private:
  HANDLE process_;
  void* address_;
};

// Prints the rows of the list-view control `list`, which another process
// owns: its texts are read through memory in that process.
void print_rows(HWND list) {
  DWORD owner = 0;
  GetWindowThreadProcessId(list, &owner);
  HANDLE process = OpenProcess(
      PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION, FALSE,
      owner);
  if (process == nullptr) {
    std::fprintf(stderr, "OpenProcess failed: %lu\n", GetLastError());
    return;
  }
  constexpr int kTextSize = 1024;
  {
    const RemoteMemory remote(process, sizeof(LVITEMW) + kTextSize * sizeof(wchar_t));
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows && remote.get() != nullptr; ++row) {
      const bool selected =
          SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
      std::string line = selected ? "#row\t1" : "#row\t0";
      for (int column = 0; column < columns; ++column) {
        LVITEMW item{};
        item.iSubItem = column;
        item.cchTextMax = kTextSize;
        item.pszText = reinterpret_cast<wchar_t*>(remote.get() + sizeof(LVITEMW));
        WriteProcessMemory(process, remote.get(), &item, sizeof item, nullptr);
        const auto length =
            static_cast<std::size_t>(SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                                  reinterpret_cast<LPARAM>(remote.get())));
        std::vector<wchar_t> text(length + 1, L'\0');
        ReadProcessMemory(process, remote.get() + sizeof(LVITEMW), text.data(),
                          length * sizeof(wchar_t), nullptr);
        line += '\t';
        line += narrow(std::wstring(text.data(), length));
      }
      std::printf("%s\n", line.c_str());
    }
  }
  CloseHandle(process);
}

std::string rgb(COLORREF colour) {
  char text[8] = {};
  std::snprintf(text, sizeof text, "%02x%02x%02x", GetRValue(colour), GetGValue(colour),
                GetBValue(colour));
  return text;
}

// Prints the column widths and the colours of the list-view control `list`,
// which need no memory in its process.
void print_columns(HWND list) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  std::string line = "#columns";
  for (int column = 0; column < columns; ++column) {
    line += '\t';
    line += std::to_string(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
  }
  std::printf("%s\n", line.c_str());
  std::printf("#colours\t%s\t%s\n",
              rgb(static_cast<COLORREF>(SendMessageW(list, LVM_GETBKCOLOR, 0, 0))).c_str(),
              rgb(static_cast<COLORREF>(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0))).c_str());
}

BOOL CALLBACK print_child(HWND child, LPARAM parent_value) {
  const auto parent = reinterpret_cast<HWND>(parent_value);
  if (GetParent(child) != parent || !IsWindowVisible(child)) {
    return TRUE;
  }
  wchar_t kind[64] = {};
  GetClassNameW(child, kind, 64);
  RECT box{};
  GetWindowRect(child, &box);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&box), 2);
  std::printf("%s\t%s\t%ld\t%ld\t%ld\t%ld\n", narrow(kind).c_str(), narrow(text_of(child)).c_str(),
              box.left, box.top, box.right - box.left, box.bottom - box.top);
  if (lstrcmpiW(kind, WC_LISTVIEWW) == 0) {
    print_rows(child);
    print_columns(child);
  }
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
