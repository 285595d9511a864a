/*
 * Converts system text to UTF-8, builds an owner-only security descriptor and drives the
 * clipboard. The clipboard functions work on whatever the thread holds open: put_secret_text needs
 * it open already, while empty_clipboard_if_still opens it itself. owner_only hands its caller an
 * error code, whereas put_secret_text throws with the text from system_message.
 */
#include "common/win32.h"

// windows.h first: sddl.h relies on its types.
#include <sddl.h>

#include <array>
#include <cstring>
#include <vector>

#include "common/error.h"

namespace vorlask::win32 {

// Converts in two passes: the first, given no buffer, returns the length in bytes, and the second
// fills a string of that length. Empty input returns early, as the call rejects a size of 0.
std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) {
    return {};
  }
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string system_message(DWORD code) {
  std::array<wchar_t, 512> text{};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text.data(), text.size(), nullptr);
  // "Access is denied.\r\n" loses its last three characters; a length of 0, from a failed call or
  // from trimming, gives "error N".
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                        text[length - 1] == L' ' || text[length - 1] == L'.')) {
    --length;
  }
  return length > 0 ? to_utf8(std::wstring_view(text.data(), length))
                    : "error " + std::to_string(code);
}

LocalMemory owner_only(DWORD& error, bool folder) {
  // Reads the last error before the return destroys `token` or `sid_owner`, whose cleanup calls
  // could change it.
  const auto failed = [&] {
    error = GetLastError();
    return LocalMemory();
  };
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) {
    return failed();
  }
  const Handle token(opened);
  DWORD size = 0;
  // This call has no buffer and is meant to fail; it only supplies the size, so 0 is the sign of
  // trouble.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return failed();
  }
  LPWSTR sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid_text)) {
    return failed();
  }
  const LocalMemory sid_owner(sid_text);
  // P: protected, so that the folder's inheritable entries stay out; OICI:
  // inherited by what a folder holds; FA: all access.
  const std::wstring rules =
      std::wstring(L"D:P(A;") + (folder ? L"OICI" : L"") + L";FA;;;" + sid_text + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return failed();
  }
  return LocalMemory(descriptor);
}

OpenedClipboard::OpenedClipboard(HWND owner) {
  // Ten tries at most, each failure followed by 20 ms, so a clipboard that stays held costs about
  // 200 ms.
  for (int attempt = 0; attempt < 10 && !open_; ++attempt) {
    open_ = OpenClipboard(owner) != 0;
    if (!open_) {
      error_ = GetLastError();
      Sleep(20);
    }
  }
}

OpenedClipboard::~OpenedClipboard() {
  if (open_) {
    CloseClipboard();
  }
}

namespace {

[[noreturn]] void clipboard_failed(const char* where, const char* call) {
  std::string reason = call;
  reason += ": ";
  reason += system_message(GetLastError());
  throw PlatformError(where, reason);
}

// Puts `size` bytes at `data` on the open clipboard in `format`, followed by
// `zeros` zero bytes; the clipboard owns them from then on.
void set_clipboard_data(UINT format, const void* data, std::size_t size, std::size_t zeros,
                        const char* where) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + zeros);
  if (memory == nullptr) {
    clipboard_failed(where, "GlobalAlloc");
  }
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    clipboard_failed(where, "GlobalLock");
  }
  std::memcpy(target, data, size);
  GlobalUnlock(memory);
  // On success the system owns the memory, so it must not be freed here. On refusal it is still
  // ours: the copy is wiped and freed, with the error saved first because these calls can change
  // it.
  if (SetClipboardData(format, memory) == nullptr) {
    const DWORD error = GetLastError();
    SecureZeroMemory(GlobalLock(memory), size);
    GlobalUnlock(memory);
    GlobalFree(memory);
    SetLastError(error);
    clipboard_failed(where, "SetClipboardData");
  }
}

}  // namespace

void put_secret_text(const wchar_t* text, std::size_t size, const char* where) {
  // This also makes the window given to OpenClipboard the owner; with a null window,
  // SetClipboardData fails afterwards.
  if (!EmptyClipboard()) {
    clipboard_failed(where, "EmptyClipboard");
  }
  // A zero means no in the two Can... formats; the Exclude... format works by being present,
  // whatever it holds.
  const DWORD no = 0;
  for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing",
                              L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard"}) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format == 0) {
      clipboard_failed(where, "RegisterClipboardFormatW");
    }
    set_clipboard_data(format, &no, sizeof no, 0, where);
  }
  // CF_UNICODETEXT ends in a null, which `text` need not have.
  set_clipboard_data(CF_UNICODETEXT, text, size * sizeof(wchar_t), sizeof(wchar_t), where);
}

void empty_clipboard_if_still(DWORD ours, HWND owner) {
  if (ours == 0) {
    return;
  }
  // Opened before the number is compared, so that no other program can change the contents between
  // check and emptying.
  const OpenedClipboard clipboard(owner);
  if (clipboard.is_open() && GetClipboardSequenceNumber() == ours) {
    EmptyClipboard();
  }
}

}  // namespace vorlask::win32
