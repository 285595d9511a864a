// The verbs of vorlask-cli. Each adds its subcommand to the tool; when the
// command line picks it, its callback stores in `action` what to run once
// the whole command line has been read. Results go to standard output,
// failures leave the action as exceptions.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <iosfwd>
#include <string>

namespace vorlask::cli {

using Action = std::function<void()>;

// The most passwords one quick command makes.
inline constexpr int kMaxCount = 1'000'000;

// quick [--count N]: N quick passwords, one a line; N is a decimal number from
// 1 to kMaxCount.
void add_quick(CLI::App& app, Action& action);

// Failed runs in a row after which one_password gives up: the scheme fails
// about 3 times in 100,000 runs, so this many in a row mean a fault.
inline constexpr int kMaxFailedRuns = 10;

// One quick password. The scheme fails now and then by its nature (a raw
// number too short for the mixer, a product of 0): such a run is reported in
// one line on `report` and another takes its place; when kMaxFailedRuns runs
// fail in a row, throws Error. Other failures leave at once.
std::string one_password(std::ostream& report);

// settings store|get|create-key [--hive FILE]: keep named text settings.
void add_settings(CLI::App& app, Action& action);

// key new [FILE]: a new key, written to the new file FILE (never over an
// existing one) or printed.
void add_key(CLI::App& app, Action& action);

// encrypt --key-file FILE: the token of standard input's text, on one line.
void add_encrypt(CLI::App& app, Action& action);

// decrypt --key-file FILE: the text's bytes of the token on standard input.
void add_decrypt(CLI::App& app, Action& action);

// vault init|add|ls|show|edit|history|restore|rm|passwd|import|export|merge|
// merge-driver|clip|totp|check [--vault FILE]:
// keep passwords in an encrypted vault under one master password.
void add_vault(CLI::App& app, Action& action);

}  // namespace vorlask::cli
