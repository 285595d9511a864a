#include "app/win32/win32_desktop.h"

#include <shellapi.h>

#include <cstring>
#include <string>

#include "common/error.h"

namespace vorlask::app {
namespace {

// The clipboard, open for as long as the object lives.
class OpenClipboardSession {
 public:
  explicit OpenClipboardSession(HWND owner) {
    // Another program may hold the clipboard for a moment; a few short tries
    // get past that.
    for (int attempt = 0; attempt < 10 && !open_; ++attempt) {
      open_ = OpenClipboard(owner) != 0;
      if (!open_) {
        Sleep(20);
      }
    }
  }
  ~OpenClipboardSession() {
    if (open_) {
      CloseClipboard();
    }
  }
  OpenClipboardSession(const OpenClipboardSession&) = delete;
  OpenClipboardSession& operator=(const OpenClipboardSession&) = delete;

  bool is_open() const { return open_; }

 private:
  bool open_ = false;
};

[[noreturn]] void fail(const char* where, const char* call) {
  throw PlatformError(where,
                      std::string(call) + " failed with error " + std::to_string(GetLastError()));
}

// Puts `size` bytes at `data` on the open clipboard in `format`, which owns
// them from then on.
void set_clipboard_data(UINT format, const void* data, std::size_t size, const char* where) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) {
    fail(where, "GlobalAlloc");
  }
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    fail(where, "GlobalLock");
  }
  std::memcpy(target, data, size);
  GlobalUnlock(memory);
  if (SetClipboardData(format, memory) == nullptr) {
    SecureZeroMemory(GlobalLock(memory), size);
    GlobalUnlock(memory);
    GlobalFree(memory);
    fail(where, "SetClipboardData");
  }
}

}  // namespace

std::wstring widen(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  if (size == 0) {
    fail("app::widen", "MultiByteToWideChar");
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

void Win32Desktop::show_info(const std::string& title, const std::string& text) {
  if (MessageBoxW(owner_, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONINFORMATION) ==
      0) {
    fail("Win32Desktop::show_info", "MessageBoxW");
  }
}

void Win32Desktop::put_secret_on_clipboard(const std::string& text) {
  constexpr const char* kWhere = "Win32Desktop::put_secret_on_clipboard";
  std::wstring wide = widen(text);
  const struct Wipe {
    std::wstring& text;
    ~Wipe() { SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t)); }
  } wipe{wide};
  const OpenClipboardSession clipboard(owner_);
  if (!clipboard.is_open()) {
    fail(kWhere, "OpenClipboard");
  }
  if (!EmptyClipboard()) {
    fail(kWhere, "EmptyClipboard");
  }
  // Windows' own marks for a secret, set before the text so that the text
  // never stands there unmarked: monitors skip it, and it goes neither into
  // the clipboard history nor to the cloud clipboard.
  const DWORD no = 0;
  for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing",
                              L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard"}) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format == 0) {
      fail(kWhere, "RegisterClipboardFormatW");
    }
    set_clipboard_data(format, &no, sizeof no, kWhere);
  }
  set_clipboard_data(CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t), kWhere);
}

void Win32Desktop::open_url(const std::string& url) {
  ShellExecuteW(owner_, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace vorlask::app
