// The system calls under durable files, and nothing more: all that differs
// between POSIX (durable_files.cpp) and Win32 (durable_files_win32.cpp). The
// steps of a save, of a read within a bound and of taking the lock, with every
// decision among them, are written once on top of these (durable_save.cpp).
// A test puts calls of its own in place (ScopedFileSystem) to make one fail.
//
// Threads: the system's own calls keep no state and may be made from any
// thread at once; a handle is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlask::storage::files {

// An open file: a file descriptor, or on Windows a HANDLE.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// How a call ended, as far as the steps above decide on it.
enum class Outcome {
  done,
  exists,       // the name is taken
  missing,      // there is no such file
  busy,         // another holds the lock
  unsupported,  // this file system can't do it (no hard links)
  failed,       // anything else
};

// A call's outcome and, when it failed, the system's own words for why.
struct Status {
  Outcome outcome = Outcome::done;
  std::string reason;

  bool ok() const { return outcome == Outcome::done; }
};

// What a file opened for reading is.
struct FileFacts {
  bool regular = false;  // a file on a disk: not a folder, a FIFO or a device
  std::uintmax_t size = 0;
};

class FileSystem {
 public:
  FileSystem() = default;
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Makes the folder `path` for its owner alone; exists when it is there.
  virtual Status make_folder(const std::filesystem::path& path) = 0;

  // Makes the file `path` for its owner alone and opens it for writing;
  // exists, and nothing is opened, when the name is taken.
  virtual Status create_new(const std::filesystem::path& path, Handle& file) = 0;
  // Writes all of `text` at the end of what was written.
  virtual Status write(Handle file, std::string_view text) = 0;
  // Returns once what was written is on the disk.
  virtual Status sync(Handle file) = 0;
  // Closes `file`, whatever the outcome; a written file's last error may only
  // show here.
  virtual Status close(Handle file) = 0;

  // Opens `path` for reading, whatever it is, without waiting for a writer
  // (should it be a FIFO), and tells what it is, found on the file opened.
  virtual Status open_for_reading(const std::filesystem::path& path, Handle& file,
                                  FileFacts& facts) = 0;
  // Reads into `out`, at least a byte where the file has one left; `got` is
  // 0 at the end.
  virtual Status read(Handle file, std::span<char> out, std::size_t& got) = 0;

  // Gives the file `from` the second name `to`, a hard link.
  virtual Status link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames `from` to `to`, which must not exist (exists then), in one step;
  // unsupported where this file system can't without replacing `to`.
  virtual Status rename_to_new(const std::filesystem::path& from,
                               const std::filesystem::path& to) = 0;
  // Renames `from` over `to`, in one step that leaves either file at `to`.
  virtual Status rename_over(const std::filesystem::path& from,
                             const std::filesystem::path& to) = 0;
  // Returns once the names changed in `folder` are on the disk.
  virtual Status sync_folder(const std::filesystem::path& folder) = 0;
  virtual Status remove(const std::filesystem::path& path) = 0;
  // When `path` is read-only to its owner, how they make it writable, in the
  // system's terms; none otherwise, or when there is no such file.
  virtual std::optional<std::string> read_only(const std::filesystem::path& path) = 0;

  // Opens the lock file `path` without following a symbolic link: the file
  // that is there (missing when none is), or with `make` a new one for its
  // owner alone (exists when the name is taken).
  virtual Status open_lock(const std::filesystem::path& path, bool make, Handle& file) = 0;
  // Takes the exclusive lock on `file` without waiting: busy while another
  // holds it.
  virtual Status try_lock(Handle file) = 0;
  // Frees the lock taken on `file` at once (close() follows).
  virtual void unlock(Handle file) = 0;
};

// The system's own calls (POSIX or Win32).
FileSystem& native_file_system();

// The calls durable files make now: the system's own, or a test's.
FileSystem& file_system();

// Puts `calls` in place of the system's own while alive, for a test; set and
// reset while no other thread uses durable files.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& calls);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// `path` as messages show it, in UTF-8.
std::string shown(const std::filesystem::path& path);

}  // namespace vorlask::storage::files
