// What the verbs read besides their arguments: standard input and files.
#pragma once

#include <string>

namespace vorlask::cli {

// All of standard input, its bytes exactly. Throws PlatformError, attributed
// to `where`, when it can't be read.
std::string read_stdin(const char* where);

// All of the file at `path`, its bytes exactly, or all of standard input when
// `path` is "-". Throws PlatformError, attributed to `where`, naming the
// file and the system's reason when it can't be read.
std::string read_file_or_stdin(const std::string& path, const char* where);

}  // namespace vorlask::cli
