// The vault verbs on Windows: the console through the Win32 console API
// (UTF-16, echo off), standard input as bytes, and the clipboard.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "cli/vault_input.h"
#include "cli/vault_platform.h"
#include "common/error.h"
#include "common/secret_win32.h"
#include "common/win32.h"

namespace vorlask::cli {
namespace {

constexpr const char* kWhere = "vault";

// The console whose echo went off and its mode from before, for a Ctrl+C
// that ends the program mid-prompt: without them the console would stay
// without echo.
std::atomic<HANDLE> quiet_console{nullptr};
std::atomic<DWORD> echoing_mode{0};

BOOL WINAPI restore_echo(DWORD /*event*/) {
  const HANDLE console = quiet_console.load();
  if (console != nullptr) {
    SetConsoleMode(console, echoing_mode.load());
  }
  return FALSE;  // the next handler ends the program, as before
}

// Turns the echo of the console input `console` off while alive; Ctrl+C and
// closing the console turn it back on before they end the program.
class NoEcho {
 public:
  explicit NoEcho(HANDLE console) : console_(console) {
    if (GetConsoleMode(console, &mode_)) {
      echoing_mode = mode_;
      quiet_console = console;
      SetConsoleCtrlHandler(restore_echo, TRUE);
      SetConsoleMode(console, (mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                                  ENABLE_PROCESSED_INPUT);
      on_ = true;
    }
  }
  ~NoEcho() {
    if (on_) {
      SetConsoleMode(console_, mode_);
      quiet_console = nullptr;
      SetConsoleCtrlHandler(restore_echo, FALSE);
    }
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  HANDLE console_;
  DWORD mode_ = 0;
  bool on_ = false;
};

// One line typed on the console input `console`, without its line end, as
// UTF-8. The console reads UTF-16 whatever the code page, so that text
// beyond ASCII arrives as typed.
storage::Secret read_console_line(HANDLE console, std::string_view what, const char* source) {
  SecretWide line;
  const WipeWide wipe_line(line);
  line.reserve(128);
  bool any = false;
  for (;;) {
    wchar_t c = 0;
    DWORD got = 0;
    if (!ReadConsoleW(console, &c, 1, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_OPERATION_ABORTED) {
        continue;  // Ctrl+C: its handler ends the program
      }
      throw PlatformError(
          kWhere, std::string("cannot read ") + source + ": " + win32::system_message(error));
    }
    // Ctrl+Z at the start of a line ends the input, as it does for programs
    // that read the console as a file.
    if (got == 0 || (c == L'\x1a' && line.empty())) {
      if (!any) {
        std::string message = source;
        message += " ended before the ";
        message += what;
        throw Error(kWhere, message);
      }
      break;
    }
    any = true;
    if (c == L'\n') {
      break;
    }
    line.push_back(c);
  }
  if (!line.empty() && line.back() == L'\r') {
    line.pop_back();
  }
  return utf8_secret(line);
}

// Writes `text` (UTF-8) on the console output `console`; what it can't take
// is lost, as a prompt that can't be shown is.
void show(HANDLE console, std::string_view text) {
  SecretWide wide = utf16_secret(text);
  const WipeWide wipe_wide(wide);
  DWORD written = 0;
  WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// Opens the console's input or output (CONIN$, CONOUT$): empty when the
// process has no console.
win32::Handle open_console(const wchar_t* name) {
  HANDLE handle =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  return win32::Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// A window that owns what this program puts on the clipboard: with none,
// Windows leaves the clipboard without an owner, which its documentation
// says SetClipboardData refuses. A message-only window: nothing shows.
class OwnerWindow {
 public:
  OwnerWindow()
      : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr)) {}
  ~OwnerWindow() {
    if (window_ != nullptr) {
      DestroyWindow(window_);
    }
  }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;

  HWND get() const { return window_; }

 private:
  HWND window_;
};

[[noreturn]] void fail(const char* call) {
  throw PlatformError(kWhere, std::string(call) + ": " + win32::system_message(GetLastError()));
}

// The clipboard's sequence number once our text was on it; 0 once it is
// cleared or was never put there. The window that owns it.
std::atomic<DWORD> our_sequence{0};
std::atomic<HWND> our_owner{nullptr};

// Empties the clipboard if it still holds what we put there: another
// program's text since then stays.
void clear_if_ours() {
  win32::empty_clipboard_if_still(our_sequence.exchange(0), our_owner.load());
}

BOOL WINAPI clear_on_interrupt(DWORD /*event*/) {
  clear_if_ours();
  return FALSE;  // the next handler ends the program, as before
}

// Whether the standard handle `which` is a console.
bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

namespace platform {

const char* const kDefaultVault = "%APPDATA%\\Vorlask\\vault.json";
const char* const kTerminal = "the console, CONIN$ and CONOUT$";
const char* const kClipboardWay = "marked to stay out of clipboard histories";

bool input_is_terminal() { return is_console(STD_INPUT_HANDLE); }

bool output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

int next_input_byte() {
  for (;;) {
    unsigned char c = 0;
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
        return -1;  // the writing end closed: the input is over
      }
      throw PlatformError(kWhere, "cannot read standard input: " + win32::system_message(error));
    }
    return got == 0 ? -1 : c;
  }
}

storage::Secret ask_hidden(std::string_view prompt, std::string_view what) {
  const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  // Echo goes off before the prompt shows, so that nothing typed after it
  // is echoed.
  const NoEcho quiet(console);
  std::cerr << prompt << std::flush;
  storage::Secret answer = read_console_line(console, what, "standard input");
  std::cerr << std::endl;
  return answer;
}

storage::Secret ask_on_terminal(std::string_view prompt, std::string_view what) {
  const win32::Handle input = open_console(L"CONIN$");
  const DWORD error = GetLastError();
  const win32::Handle output = open_console(L"CONOUT$");
  if (!input || !output) {
    std::string message = "no console to ask for the ";
    message += what;
    message += " on (";
    message += input ? "CONOUT$: " : "CONIN$: ";
    message += win32::system_message(input ? GetLastError() : error);
    message += ")";
    throw Error(kWhere, message);
  }
  const NoEcho quiet(input.get());
  show(output.get(), prompt);
  storage::Secret answer = read_console_line(input.get(), what, "the console");
  show(output.get(), "\r\n");
  return answer;
}

bool utc_parts(std::int64_t seconds, std::tm& parts) {
  const __time64_t time = seconds;
  return _gmtime64_s(&parts, &time) == 0;
}

bool local_parts(std::int64_t seconds, std::tm& parts) {
  const __time64_t time = seconds;
  _tzset();  // TZ, when set, before the system's zone
  return _localtime64_s(&parts, &time) == 0;
}

}  // namespace platform

void write_results_as_bytes() {
  std::cout.flush();
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

void put_on_clipboard(std::string_view text, int seconds) {
  SecretWide wide = utf16_secret(text);
  const WipeWide wipe_wide(wide);
  const OwnerWindow owner;
  if (owner.get() == nullptr) {
    fail("CreateWindowExW");
  }
  our_owner = owner.get();
  {
    const win32::OpenedClipboard clipboard(owner.get());
    if (!clipboard.is_open()) {
      throw Error(kWhere, "the clipboard could not be reached: " +
                              win32::system_message(clipboard.error()));
    }
    win32::put_secret_text(wide.data(), wide.size(), kWhere);
  }
  our_sequence = GetClipboardSequenceNumber();
  // No program stays behind to clear it: this one waits, and Ctrl+C or
  // closing the console clears it before the end. The owner's messages are
  // handled meanwhile, as a program that empties the clipboard waits for
  // them.
  SetConsoleCtrlHandler(clear_on_interrupt, TRUE);
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    }
  }
  clear_if_ours();
  SetConsoleCtrlHandler(clear_on_interrupt, FALSE);
  our_owner = nullptr;
}

}  // namespace vorlask::cli
