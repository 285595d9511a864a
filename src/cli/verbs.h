// The verbs of vorlask-cli. Each adds its subcommand to the tool; when the
// command line picks it, its callback stores in `action` what to run once
// the whole command line has been read. Results go to standard output,
// failures leave the action as exceptions.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace vorlask::cli {

using Action = std::function<void()>;

// quick [--count N]: N quick passwords, one a line.
void add_quick(CLI::App& app, Action& action);

// settings store|get|create-key [--hive FILE]: keep named text settings.
void add_settings(CLI::App& app, Action& action);

}  // namespace vorlask::cli
