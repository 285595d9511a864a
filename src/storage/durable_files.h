// Files written whole or not at all, and the vault's lock: the one place that
// speaks to the file system for password storage. The steps are the same on
// every system (durable_files_common.cpp), over the system calls of
// file_system.h (POSIX in durable_files.cpp, Win32 in durable_files_win32.cpp).
// "Mode 0600" below is, on Windows, access rules that let the owner alone in;
// a symbolic link is a reparse point.
//
// Threads: every function here may be called from any thread, and from
// several at once; saves of one vault exclude each other through its Lock,
// within a process as between processes. An InputFile or a Lock is used by
// one thread at a time. set_wait_notice is called once, before the threads
// that take locks start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "common/secret.h"
#include "storage/file_system.h"

namespace vorlask::storage::files {

// `path` with every symbolic link resolved, so that saves go to the file a
// link points to and its companions sit beside it; for a file that doesn't
// exist yet, its folder resolved. Relative paths become absolute.
std::filesystem::path real_path(const std::filesystem::path& path);

// The vault file used when none is named (see storage::default_vault_path).
std::filesystem::path default_vault_path();

// Makes `folder` (mode 0700) when missing, and the folders above it as the
// system makes them. Throws VaultFileError naming it when it can't.
void make_folder(const std::filesystem::path& folder, const char* where);

// "<path><suffix>", for the files beside a vault (".lock", ".bak").
std::filesystem::path beside(const std::filesystem::path& path, const char* suffix);

// A regular file open for reading, at most `max_size` bytes of it. What it
// is and its size are checked on the file opened, not on its path, which may
// name another file by then; and a file that grows while it is read is
// refused once it passes `max_size`, so that no more than that is read.
class InputFile {
 public:
  // Opens `path` (without waiting for a writer, should it be a FIFO). Throws
  // VaultFileError naming `path`, attributed to `where`, when it can't be
  // read, is not a regular file or is larger than `max_size` bytes.
  InputFile(const std::filesystem::path& path, std::uintmax_t max_size, const char* where);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Its size when it was opened.
  std::uintmax_t size() const { return size_; }

  // Reads the next bytes into `out`, as many as there are up to its size,
  // and returns how many: 0 at the end. Throws VaultFileError when the file
  // can't be read or has grown past `max_size`.
  std::size_t read(std::span<char> out);

 private:
  [[noreturn]] void too_large() const;

  std::filesystem::path path_;
  std::uintmax_t max_size_;
  const char* where_;
  FileSystem& system_;  // the calls that opened it close it
  std::uintmax_t size_ = 0;
  std::uintmax_t done_ = 0;
  Handle handle_ = kNoHandle;
};

// Reads the whole regular file at `path`, at most `max_size` bytes, as
// InputFile reads it. Throws VaultFileError naming `path` when it can't be
// read, is not a regular file or is larger.
SecretText read_whole(const std::filesystem::path& path, std::uintmax_t max_size,
                      const char* where);

// Writes `text` as the new file `path` (mode 0600), synced; an existing file
// is never replaced, and a file left half written is removed. Throws
// VaultFileError.
void write_new(const std::filesystem::path& path, std::string_view text, const char* where);

// What replace() keeps as "<path>.bak".
enum class Backup {
  none,      // nothing: the backup, if any, stays as it was
  previous,  // the file being replaced
  same,      // the new file: nothing older stays beside it
};

// Puts `text` in place as `path`, whole or not at all: a new file beside it
// (mode 0600), synced, renamed over it, and the folder synced; leftovers of
// an earlier interrupted replace() are removed first. The backup is a hard
// link where the file system has them, else a copy. Throws VaultFileError
// when `path` is read-only to its owner (it is never replaced behind the
// user's back) or anything fails before the rename (`path` is unchanged
// then, and no temporary file stays), FolderSyncError when only the last
// sync failed (the new file is in place).
void replace(const std::filesystem::path& path, std::string_view text, Backup backup,
             const char* where);

// Makes `path` from `text` as replace() does, failing rather than replace a
// file that exists: VaultFileError then, and when anything else fails;
// FolderSyncError as replace().
void create(const std::filesystem::path& path, std::string_view text, const char* where);

// Says that a lock is held by another program, once a lock has been waited
// for a second; none is set at first.
using WaitNotice = std::function<void(const std::filesystem::path& lock)>;
void set_wait_notice(WaitNotice notice);

// Holds an exclusive lock on "<path>.lock" while alive, made (mode 0600)
// when missing and opened without following a symbolic link. Waits for
// another holder, telling the wait notice after a second. Throws
// VaultFileError when the lock can't be opened or taken.
class Lock {
 public:
  Lock(const std::filesystem::path& path, const char* where);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  // Whether this lock made the lock file, so that a failed first save can
  // take it away again.
  bool made_file() const { return made_file_; }
  // Removes the lock file (it stays locked until released).
  void remove_file() const;

 private:
  std::filesystem::path file_;
  FileSystem& system_;  // the calls that took it free it
  Handle handle_ = kNoHandle;
  bool made_file_ = false;
};

}  // namespace vorlask::storage::files
