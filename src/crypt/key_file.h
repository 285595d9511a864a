// Key files on disk: read whole, and created whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace vorlask::crypt::key_file {

// Returns the whole content of the file at `path`, byte for byte. Throws
// FileError, attributed to `where`, naming the path and the system's reason
// when the file can't be opened or read, or when it holds more than 1 MiB.
std::string read_all(const std::string& path, const char* where);

// Creates the file at `path` holding exactly `content`, readable and writable
// by its owner only (mode 0600 where files have modes). Never replaces an
// existing file, and never leaves a partial one: the content goes to a
// temporary file in the same folder, is flushed to disk, and only then gets
// the name `path`, in one step that fails if the name is taken. Throws
// FileError, attributed to `where`, naming the path and the system's reason;
// an existing file stays as it was.
void create_new(const std::string& path, std::string_view content, const char* where);

}  // namespace vorlask::crypt::key_file
