// The vault verbs on POSIX systems: the terminal through termios and
// /dev/tty, the clipboard through wl-copy or xclip.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/vault_input.h"
#include "cli/vault_platform.h"
#include "common/error.h"
#include "common/file_descriptor.h"
#include "common/undo_on_interrupt.h"

namespace vorlask::cli {
namespace {

constexpr const char* kWhere = "vault";

// The next byte of `fd`, or -1 at its end; `source` names it in messages.
int next_byte(int fd, const char* source) {
  for (;;) {
    unsigned char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw PlatformError(kWhere,
                          std::string("cannot read ") + source + ": " + std::strerror(errno));
    }
    return got == 0 ? -1 : c;
  }
}

// The terminal's settings from before echo went off, and those without it,
// for a signal that ends or stops the program mid-prompt: without them the
// shell would be left without echo, and the prompt, once resumed, with it.
termios echoing{};
termios quiet{};
int echoing_fd = STDIN_FILENO;

void restore_echo() { ::tcsetattr(echoing_fd, TCSANOW, &echoing); }
void hide_echo() { ::tcsetattr(echoing_fd, TCSANOW, &quiet); }

// Turns the echo of the terminal `fd` off while alive. SIGINT, SIGTERM,
// SIGQUIT and SIGHUP turn it back on before they end the program; SIGTSTP
// before it stops it, and going on turns it off again.
class NoEcho {
 public:
  explicit NoEcho(int fd) : fd_(fd) {
    if (::tcgetattr(fd, &echoing) == 0) {
      echoing_fd = fd;
      quiet = echoing;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      restore_on_interrupt_.emplace(restore_echo, hide_echo);
      ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
  }
  ~NoEcho() {
    if (restore_on_interrupt_) {
      ::tcsetattr(fd_, TCSADRAIN, &echoing);
    }
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  int fd_;
  std::optional<UndoOnInterrupt> restore_on_interrupt_;
};

// Writes all of `text` to the terminal `fd`; what it can't take is lost,
// as a prompt that can't be shown is.
void show(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The path of `name` on PATH, or nothing.
std::string find_program(const char* name) {
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe)
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
    std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

bool set(const char* variable) {
  const char* value = std::getenv(variable);  // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && *value != '\0';
}

// A clipboard tool that can't reach its display or compositor fails at once;
// one that holds the clipboard keeps running. Waits that long to tell them
// apart, and throws Error when the tool failed.
void check_clipboard_taken(pid_t child) {
  constexpr auto kFailsWithin = std::chrono::milliseconds(500);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kFailsWithin) {
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return;  // something else took the clipboard already
      }
      throw Error(kWhere, "the clipboard could not be reached: the clipboard tool failed");
    }
    if (ended < 0 && errno != EINTR) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

namespace platform {

const char* const kDefaultVault =
    "$XDG_DATA_HOME/vorlask/vault.json, or ~/.local/share/vorlask/vault.json";
const char* const kTerminal = "/dev/tty";
const char* const kClipboardWay = "with wl-copy or xclip";

bool input_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) != 0; }

int next_input_byte() { return next_byte(STDIN_FILENO, "standard input"); }

storage::Secret ask_hidden(std::string_view prompt, std::string_view what) {
  // Echo goes off before the prompt shows, so that nothing typed after it
  // is echoed or thrown away.
  const NoEcho quiet(STDIN_FILENO);
  std::cerr << prompt << std::flush;
  storage::Secret answer = read_line(next_input_byte, what, "standard input");
  std::cerr << std::endl;
  return answer;
}

storage::Secret ask_on_terminal(std::string_view prompt, std::string_view what) {
  const FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.get() < 0) {
    std::string message = "no terminal to ask for the ";
    message += what;
    message += " on (/dev/tty: ";
    message += std::strerror(errno);
    message += ")";
    throw Error(kWhere, message);
  }
  const NoEcho quiet(terminal.get());
  show(terminal.get(), prompt);
  storage::Secret answer = read_line(
      [fd = terminal.get()] { return next_byte(fd, "the terminal"); }, what, "the terminal");
  show(terminal.get(), "\n");
  return answer;
}

bool utc_parts(std::int64_t seconds, std::tm& parts) {
  const std::time_t time = seconds;
  return ::gmtime_r(&time, &parts) != nullptr;
}

bool local_parts(std::int64_t seconds, std::tm& parts) {
  const std::time_t time = seconds;
  ::tzset();  // localtime_r need not read TZ itself
  return ::localtime_r(&time, &parts) != nullptr;
}

}  // namespace platform

void write_results_as_bytes() {}  // POSIX writes bytes as they are

void put_on_clipboard(std::string_view text, int seconds) {
  // The tool serves the text in the foreground until another program takes
  // the clipboard; timeout(1) ends it after `seconds`, which empties the
  // clipboard only if it still holds our text.
  std::vector<std::string> command;
  const std::string wl_copy = find_program("wl-copy");
  const std::string xclip = find_program("xclip");
  if (!wl_copy.empty() && set("WAYLAND_DISPLAY")) {
    command = {wl_copy, "--foreground"};
  } else if (!xclip.empty() && set("DISPLAY")) {
    command = {xclip, "-quiet", "-selection", "clipboard"};
  } else if (wl_copy.empty() && xclip.empty()) {
    throw Error(kWhere, "no clipboard tool: install wl-clipboard or xclip");
  } else {
    throw Error(kWhere, "no display to hold the clipboard");
  }
  const std::string timeout = find_program("timeout");
  if (timeout.empty()) {
    throw Error(kWhere, "timeout(1) is missing: install coreutils");
  }
  command.insert(command.begin(), {timeout, std::to_string(seconds)});
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  std::array<int, 2> pipe_ends{};
  if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
    throw PlatformError(kWhere, std::string("pipe: ") + std::strerror(errno));
  }
  FileDescriptor reading(pipe_ends[0]);
  FileDescriptor writing(pipe_ends[1]);
  const pid_t child = ::fork();
  if (child < 0) {
    throw PlatformError(kWhere, std::string("fork: ") + std::strerror(errno));
  }
  if (child == 0) {
    // Detached from our terminal and our output: it outlives this process.
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(reading.get(), STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
        ::dup2(null, STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  reading.close();
  // A tool that quits early must not end this process with SIGPIPE.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(writing.get(), text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  writing.close();  // the end of the text: the tool takes the clipboard now
  if (error != 0) {
    throw PlatformError(kWhere,
                        std::string("the clipboard tool took nothing: ") + std::strerror(error));
  }
  check_clipboard_taken(child);
}

}  // namespace vorlask::cli
