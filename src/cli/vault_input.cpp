// The portable side of the vault verbs' input: lines, and asking twice. The
// terminal, the console and the clipboard are in vault_input_posix.cpp and
// vault_input_win32.cpp.
#include "cli/vault_input.h"

#include <string>

#include "cli/vault_platform.h"
#include "common/error.h"

namespace vorlask::cli {

storage::Secret read_line(const std::function<int()>& next, std::string_view what,
                          std::string_view source) {
  storage::Secret line;
  line.text().reserve(128);
  bool any = false;
  for (;;) {
    const int c = next();
    if (c < 0) {
      if (!any) {
        std::string message(source);
        message += " ended before the ";
        message += what;
        throw Error("vault", message);
      }
      break;
    }
    any = true;
    if (c == '\n') {
      break;
    }
    line.text().push_back(static_cast<char>(c));  // a buffer it outgrows is wiped by its allocator
  }
  if (!line.text().empty() && line.text().back() == '\r') {
    line.text().back() = '\0';
    line.text().pop_back();
  }
  return line;
}

storage::Secret read_secret(std::string_view prompt, std::string_view what, bool twice) {
  if (!platform::input_is_terminal()) {
    return read_line(platform::next_input_byte, what, "standard input");
  }
  storage::Secret first = platform::ask_hidden(prompt, what);
  if (twice) {
    const storage::Secret again = platform::ask_hidden("Once more: ", what);
    if (again.text() != first.text()) {
      throw Error("vault", "the two answers for the " + std::string(what) + " differ");
    }
  }
  return first;
}

storage::Secret read_terminal_secret(std::string_view prompt, std::string_view what) {
  return platform::ask_on_terminal(prompt, what);
}

}  // namespace vorlask::cli
