// What the vault verbs need from the system, one file for each:
// vault_input_posix.cpp and vault_input_win32.cpp. The rest is portable.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string_view>

#include "storage/vault.h"

namespace vorlask::cli::platform {

// Where the vault lives when --vault names none, and the terminal that the
// merge driver asks on, as the verbs' help names them.
extern const char* const kDefaultVault;
extern const char* const kTerminal;
// How `vault clip` reaches the clipboard, for its help.
extern const char* const kClipboardWay;

// Whether standard input, or standard output, is a terminal (on Windows, a
// console).
bool input_is_terminal();
bool output_is_terminal();

// The next byte of standard input, or -1 at its end. Throws PlatformError
// when it can't be read.
int next_input_byte();

// Asks on the terminal of standard input, echo off, with `prompt` on
// standard error, and reads one line.
storage::Secret ask_hidden(std::string_view prompt, std::string_view what);

// Asks on the process's own terminal, echo off, whatever standard input is.
storage::Secret ask_on_terminal(std::string_view prompt, std::string_view what);

// `seconds` since 1970 broken down in UTC, or in local time as TZ (or the
// system) sets it. False when the system can't.
bool utc_parts(std::int64_t seconds, std::tm& parts);
bool local_parts(std::int64_t seconds, std::tm& parts);

}  // namespace vorlask::cli::platform

namespace vorlask::cli {

// One line read a byte at a time from `next` (which gives -1 at the end),
// without its "\n" or "\r\n". Throws Error naming `source` and `what` when
// it ends before any byte.
storage::Secret read_line(const std::function<int()>& next, std::string_view what,
                          std::string_view source);

}  // namespace vorlask::cli
