// How the vault verbs take secrets and where they put them: never from the
// command line or the environment.
#pragma once

#include <string>
#include <string_view>

#include "storage/vault.h"

namespace vorlask::cli {

// Reads one secret. On a terminal (a console on Windows), asks with `prompt`
// on standard error with echo off, and, when `twice`, asks again and checks
// that both agree. Else takes the next line of standard input, without its
// final "\n" or "\r\n". Throws Error naming `what` when standard input ends
// first or the two answers differ, PlatformError when standard input can't
// be read.
storage::Secret read_secret(std::string_view prompt, std::string_view what, bool twice = false);

// Reads one secret on the process's terminal (/dev/tty; on Windows the
// console, CONIN$ and CONOUT$), whatever standard input is: asks with
// `prompt` on it with echo off and takes one line, as read_secret() does on
// a terminal. For a program run by another that keeps standard input for
// itself (git's merge driver). Throws Error naming `what` when there is no
// terminal or it ends first, PlatformError when it can't be read.
storage::Secret read_terminal_secret(std::string_view prompt, std::string_view what);

// Puts `text` on the clipboard and clears it after `seconds` unless
// something else has replaced it meanwhile.
// - Linux: with wl-copy (under Wayland) or xclip; the clearing runs in a
//   process of its own, so this returns within half a second. Throws Error
//   when neither tool is found, no display is there to hold the text, or the
//   tool fails at once (a display that can't be reached); PlatformError when
//   the tool can't be started.
// - Windows: as Unicode text marked as a secret for clipboard monitors, the
//   clipboard history and the cloud clipboard; this waits the `seconds`
//   itself (Ctrl+C clears at once). Throws Error when the clipboard can't be
//   opened, PlatformError when the text can't be put there.
void put_on_clipboard(std::string_view text, int seconds);

// Makes standard output take results byte for byte, so that they are the
// same on every system (Windows would write "\r\n" for "\n", even inside a
// CSV export's quoted fields).
void write_results_as_bytes();

}  // namespace vorlask::cli
