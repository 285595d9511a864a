// The steps of durable files, the same on every system, over the system
// calls of file_system.h: what is done in which order, what a failure leaves
// and what it is called.
#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "crypt/primitives.h"
#include "storage/durable_files.h"
#include "storage/errors.h"
#include "storage/lock_wait.h"

namespace vorlask::storage::files {
namespace {

std::atomic<FileSystem*> installed{nullptr};

[[noreturn]] void fail(const char* where, const std::string& doing,
                       const std::filesystem::path& path, const Status& status) {
  throw VaultFileError(where, "cannot " + doing + " '" + shown(path) + "': " + status.reason);
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// A handle that is closed when it goes, unless given up.
class OpenFile {
 public:
  OpenFile(FileSystem& system, Handle handle) : system_(system), handle_(handle) {}
  ~OpenFile() {
    if (handle_ != kNoHandle) {
      system_.close(handle_);
    }
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  Handle get() const { return handle_; }
  Status close() { return system_.close(std::exchange(handle_, kNoHandle)); }
  Handle release() { return std::exchange(handle_, kNoHandle); }

 private:
  FileSystem& system_;
  Handle handle_;
};

// Makes the new file `name` (owner only) holding `text`, synced and closed;
// when any of that fails, removes it and throws as fail() does, of `path`.
void make_file(FileSystem& system, const std::filesystem::path& name, std::string_view text,
               const char* where, const char* doing, const std::filesystem::path& path) {
  Handle handle = kNoHandle;
  const Status made = system.create_new(name, handle);
  if (!made.ok()) {
    fail(where, doing, path, made);
  }
  OpenFile file(system, handle);
  Status status = system.write(file.get(), text);
  if (status.ok()) {
    status = system.sync(file.get());
  }
  const Status closed = file.close();
  if (status.ok()) {
    status = closed;
  }
  if (!status.ok()) {
    system.remove(name);
    fail(where, doing, path, status);
  }
}

// Makes the names changed beside `path` last.
void sync_folder(FileSystem& system, const std::filesystem::path& path, const char* where) {
  const Status synced = system.sync_folder(folder_of(path));
  if (!synced.ok()) {
    throw FolderSyncError(where, "saved '" + shown(path) + "', but its folder could not be " +
                                     "synced (" + synced.reason +
                                     "): a crash now might undo the change");
  }
}

// The start of the names of a file's temporary files.
std::filesystem::path temp_prefix(const std::filesystem::path& path) {
  std::filesystem::path prefix = ".";
  prefix += path.filename();
  prefix += ".new-";
  return prefix;
}

// Removes what a replace() killed midway left: temporary files are only made
// under the vault's lock, so under the lock every one there is left over.
void remove_leftovers(FileSystem& system, const std::filesystem::path& path) {
  const std::filesystem::path::string_type prefix = temp_prefix(path).native();
  std::error_code error;
  std::filesystem::directory_iterator item(folder_of(path), error);
  for (; !error && item != std::filesystem::directory_iterator(); item.increment(error)) {
    if (item->path().filename().native().starts_with(prefix)) {
      system.remove(item->path());  // one that can't go stays until the next save
    }
  }
}

// A synced, owner-only temporary file beside `path` holding `content`,
// removed unless it got its final name; a write that fails removes it at
// once.
class TempFile {
 public:
  TempFile(FileSystem& system, const std::filesystem::path& path, std::string_view content,
           const char* where)
      : system_(system) {
    std::array<unsigned char, 8> random{};
    crypt::primitives::random_bytes(random);
    std::filesystem::path name = temp_prefix(path);
    for (const unsigned char byte : random) {
      name += "0123456789abcdef"[byte >> 4];
      name += "0123456789abcdef"[byte & 15];
    }
    const std::filesystem::path made = folder_of(path) / name;
    make_file(system, made, content, where, "write a new file beside", path);
    name_ = made;
  }
  ~TempFile() {
    if (!name_.empty()) {
      system_.remove(name_);
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& name() const { return name_; }
  // The file has its final name: nothing to remove.
  void release() { name_.clear(); }

 private:
  FileSystem& system_;
  std::filesystem::path name_;
};

// Makes `backup` a whole copy of `source`, through a temporary name so that
// it is never half written: a hard link, or where the file system has none
// (FAT, some network shares), a copy of `content` or of the file.
void keep_backup(FileSystem& system, const std::filesystem::path& path, const TempFile& temp,
                 const std::filesystem::path& source, std::string_view content, const char* where) {
  const std::filesystem::path backup = beside(path, ".bak");
  const std::filesystem::path linked = beside(temp.name(), ".bak");
  std::optional<TempFile> copy;
  const std::filesystem::path* name = &linked;
  if (!system.link(source, linked).ok()) {
    SecretText read;
    if (content.data() == nullptr) {
      read = read_whole(source, std::uintmax_t{1} << 32, where);
      content = read;
    }
    copy.emplace(system, path, content, where);
    name = &copy->name();
  }
  const Status moved = system.rename_over(*name, backup);
  if (!moved.ok()) {
    system.remove(linked);
    fail(where, "keep the previous vault as", backup, moved);
  }
  if (copy) {
    copy->release();
  }
  // When an interrupted save left the backup as a second name of the
  // source, a rename between the two names may do nothing and keep both.
  system.remove(linked);
}

}  // namespace

FileSystem& file_system() {
  FileSystem* calls = installed.load();
  return calls != nullptr ? *calls : native_file_system();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& calls) : previous_(installed.exchange(&calls)) {}

ScopedFileSystem::~ScopedFileSystem() { installed.store(previous_); }

void make_folder(const std::filesystem::path& folder, const char* where) {
  std::error_code error;
  if (std::filesystem::exists(folder, error)) {
    return;
  }
  // A folder above that can't be made shows as the failure to make `folder`.
  std::filesystem::create_directories(folder.parent_path(), error);
  const Status made = file_system().make_folder(folder);
  if (!made.ok() && made.outcome != Outcome::exists) {
    fail(where, "create the folder", folder, made);
  }
}

std::filesystem::path beside(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

InputFile::InputFile(const std::filesystem::path& path, std::uintmax_t max_size, const char* where)
    : path_(path), max_size_(max_size), where_(where), system_(file_system()) {
  Handle handle = kNoHandle;
  FileFacts facts;
  const Status opened = system_.open_for_reading(path, handle, facts);
  if (!opened.ok()) {
    fail(where, "read", path, opened);
  }
  OpenFile file(system_, handle);
  if (!facts.regular) {
    throw VaultFileError(where, "cannot read '" + shown(path) + "': not a file");
  }
  size_ = facts.size;
  if (size_ > max_size) {
    too_large();
  }
  handle_ = file.release();
}

InputFile::~InputFile() { system_.close(handle_); }

std::size_t InputFile::read(std::span<char> out) {
  // One byte past the limit is enough to tell that the file grew beyond it.
  const std::uintmax_t allowed = max_size_ - std::min(done_, max_size_) + 1;
  std::size_t got = 0;
  const Status status = system_.read(
      handle_, out.first(static_cast<std::size_t>(std::min<std::uintmax_t>(out.size(), allowed))),
      got);
  if (!status.ok()) {
    fail(where_, "read", path_, status);
  }
  done_ += got;
  if (done_ > max_size_) {
    too_large();
  }
  return got;
}

void InputFile::too_large() const {
  throw VaultFileError(
      where_, "'" + shown(path_) + "' is larger than " + std::to_string(max_size_ >> 20) + " MiB");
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

void write_new(const std::filesystem::path& path, std::string_view text, const char* where) {
  make_file(file_system(), path, text, where, "write", path);
}

void replace(const std::filesystem::path& path, std::string_view text, Backup backup,
             const char* where) {
  FileSystem& system = file_system();
  if (const std::optional<std::string> how = system.read_only(path)) {
    throw VaultFileError(where, "'" + shown(path) + "' is read-only: nothing was changed (" + *how +
                                    " to change it)");
  }
  remove_leftovers(system, path);
  TempFile temp(system, path, text, where);
  if (backup == Backup::previous) {
    keep_backup(system, path, temp, path, {}, where);
  } else if (backup == Backup::same) {
    keep_backup(system, path, temp, temp.name(), text, where);
  }
  const Status moved = system.rename_over(temp.name(), path);
  if (!moved.ok()) {
    fail(where, "replace", path, moved);
  }
  temp.release();
  sync_folder(system, path, where);
}

void create(const std::filesystem::path& path, std::string_view text, const char* where) {
  FileSystem& system = file_system();
  {
    TempFile temp(system, path, text, where);
    // A rename that fails when the name is taken: an existing file is never
    // replaced.
    const Status moved = system.rename_to_new(temp.name(), path);
    if (moved.ok()) {
      temp.release();
    } else if (moved.outcome == Outcome::unsupported) {
      write_new(path, text, where);
    } else {
      fail(where, "create", path, moved);
    }
  }
  sync_folder(system, path, where);
}

Lock::Lock(const std::filesystem::path& path, const char* where)
    : file_(beside(path, ".lock")), system_(file_system()) {
  Handle handle = kNoHandle;
  Status opened;
  // Two programs making the lock file at once: the one that loses opens it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    opened = system_.open_lock(file_, false, handle);
    if (opened.outcome == Outcome::missing) {
      opened = system_.open_lock(file_, true, handle);
      made_file_ = opened.ok();
      if (opened.outcome == Outcome::exists) {
        continue;
      }
    }
    break;
  }
  if (!opened.ok()) {
    fail(where, "open the lock", file_, opened);
  }
  OpenFile file(system_, handle);
  wait_for_lock(file_, [&] {
    const Status locked = system_.try_lock(file.get());
    if (!locked.ok() && locked.outcome != Outcome::busy) {
      fail(where, "lock", file_, locked);
    }
    return locked.ok();
  });
  handle_ = file.release();
}

Lock::~Lock() {
  // Unlocked at once: a lock left to the close may be freed only later.
  system_.unlock(handle_);
  system_.close(handle_);
}

void Lock::remove_file() const { system_.remove(file_); }

}  // namespace vorlask::storage::files
