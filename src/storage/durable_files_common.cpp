// What the durable files of both systems share, on top of their own calls.
#include <algorithm>

#include "storage/durable_files.h"

namespace vorlask::storage::files {

std::size_t InputFile::read(std::span<char> out) {
  // One byte past the limit is enough to tell that the file grew beyond it.
  const std::uintmax_t allowed = max_size_ - std::min(done_, max_size_) + 1;
  const std::size_t got =
      read_some(out.first(static_cast<std::size_t>(std::min<std::uintmax_t>(out.size(), allowed))));
  done_ += got;
  if (done_ > max_size_) {
    too_large();
  }
  return got;
}

SecretText read_whole(const std::filesystem::path& path, std::uintmax_t max_size,
                      const char* where) {
  InputFile file(path, max_size, where);
  // A byte to spare, so that the end shows without a regrowth.
  SecretText text(static_cast<std::size_t>(file.size()) + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == text.size()) {
      text.resize(text.size() * 2);  // it grew meanwhile; the file bounds it
    }
    const std::size_t got = file.read(std::span(text).subspan(done));
    if (got == 0) {
      break;
    }
    done += got;
  }
  text.resize(done);
  return text;
}

}  // namespace vorlask::storage::files
