// What the Windows parts share: handles that close themselves, the system's
// text for an error code, the access rules of a file for its owner alone, and
// the clipboard: held open, given a secret, and emptied of it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

namespace vorlask::win32 {

struct CloseHandleDeleter {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
// An open kernel object; empty, never INVALID_HANDLE_VALUE, when none is held.
using Handle = std::unique_ptr<void, CloseHandleDeleter>;

struct LocalFreeDeleter {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};
// Memory the system handed out with LocalAlloc.
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

// The system's own text for `code` (FormatMessage), in UTF-8, without the
// line end and full stop it comes with; "error N" when it has none.
std::string system_message(DWORD code);

// A security descriptor that gives the user running the program full access
// and nobody else any, with nothing inherited from the folder: the
// counterpart of mode 0600, or for a folder of 0700, whose files and folders
// inherit it. Null, with the reason in `error`, when it can't be made.
LocalMemory owner_only(DWORD& error, bool folder = false);

// The clipboard, open for as long as the object lives. Another program may
// hold it for a moment: opening tries a few times, 20 ms apart.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner);
  ~OpenedClipboard();
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;

  bool is_open() const { return open_; }
  // Why it could not be opened (GetLastError()).
  DWORD error() const { return error_; }

 private:
  bool open_ = false;
  DWORD error_ = 0;
};

// Empties the clipboard, which this thread holds open, and puts the `size`
// UTF-16 characters at `text` on it, marked as a secret with Windows' own
// formats (set before the text, so that it never stands there unmarked):
// clipboard monitors skip it, and it goes neither into the clipboard history
// nor to the cloud clipboard. Throws PlatformError, naming `where`, when the
// clipboard refuses a step.
void put_secret_text(const wchar_t* text, std::size_t size, const char* where);

// Empties the clipboard when its sequence number is still `ours`, the one
// GetClipboardSequenceNumber() gave once our text was on it: what another
// program copied since stays. `owner` as for OpenedClipboard.
void empty_clipboard_if_still(DWORD ours, HWND owner);

}  // namespace vorlask::win32
