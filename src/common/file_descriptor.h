// An open POSIX file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace vorlask {

class FileDescriptor {
 public:
  // Takes over `fd`; a negative one (a failed open) holds nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // The descriptor, or a negative number when none is held.
  int get() const { return fd_; }

  // Closes now and returns close()'s result: a written file's last error may
  // only show there.
  int close() { return ::close(std::exchange(fd_, -1)); }

  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace vorlask
