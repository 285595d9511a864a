/*
 * Reads an input whole into a string, from standard input or from a path. Both public functions
 * end in one loop that appends buffer by buffer until nothing more comes.
 */
#include "cli/input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/error.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vorlask::cli {
namespace {

struct CloseFile {
  // Files are only read through this handle: a failed close loses nothing.
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};

// All of `file`, or throws naming `name`.
std::string read_all(std::FILE* file, const std::string& name, const char* where) {
  std::string data;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0) {
    data.append(buffer, got);
  }
  // fread returns 0 at the end and on a failure alike. Without this test a half-read input would
  // pass for a whole one.
  if (std::ferror(file)) {
    throw PlatformError(where, "cannot read " + name + ": " + std::strerror(errno));
  }
  return data;
}

}  // namespace

std::string read_stdin(const char* where) {
#ifdef _WIN32
  // Text mode would turn "\r\n" into "\n" and take a Ctrl+Z byte for the end.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  return read_all(stdin, "standard input", where);
}

std::string read_file_or_stdin(const std::string& path, const char* where) {
  if (path == "-") {
    return read_stdin(where);
  }
  const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw PlatformError(where, "cannot open " + path + ": " + std::strerror(errno));
  }
  return read_all(file.get(), path, where);
}

}  // namespace vorlask::cli
