#include "storage/durable_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "common/file_descriptor.h"
#include "storage/errors.h"
#include "storage/lock_wait.h"

namespace vorlask::storage::files {
namespace {

[[noreturn]] void fail(const char* where, const std::string& doing,
                       const std::filesystem::path& path, int error) {
  throw VaultFileError(where,
                       "cannot " + doing + " '" + path.string() + "': " + std::strerror(error));
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Writes all of `text` to `fd`; returns 0 or the error.
int write_all(int fd, std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno != EINTR) {
      return errno;
    }
    done += written < 0 ? 0 : static_cast<std::size_t>(written);
  }
  return 0;
}

// Fills the new file `name`, open as `file`, with `text`, syncs and closes
// it; when any of that fails, removes it and throws as fail() does.
void fill(FileDescriptor& file, const std::string& name, std::string_view text, const char* where,
          const char* doing, const std::filesystem::path& path) {
  int error = write_all(file.get(), text);
  if (error == 0 && (::fsync(file.get()) != 0 || file.close() != 0)) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(name.c_str());
    fail(where, doing, path, error);
  }
}

// Syncs the folder of `path`, so that a rename or link in it lasts.
void sync_folder(const std::filesystem::path& path, const char* where) {
  const std::filesystem::path folder = folder_of(path);
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    throw FolderSyncError(where, "saved '" + path.string() + "', but its folder could not be " +
                                     "synced (" + std::strerror(errno) +
                                     "): a crash now might undo the change");
  }
}

// The start of the names of a file's temporary files.
std::string temp_prefix(const std::filesystem::path& path) {
  std::string prefix = ".";
  prefix += path.filename().string();
  prefix += ".new-";
  return prefix;
}

// Removes what a replace() killed midway left: temporary files are only made
// under the vault's lock, so under the lock every one there is left over.
void remove_leftovers(const std::filesystem::path& path) {
  const std::string prefix = temp_prefix(path);
  std::error_code error;
  std::filesystem::directory_iterator item(folder_of(path), error);
  for (; !error && item != std::filesystem::directory_iterator(); item.increment(error)) {
    if (item->path().filename().string().starts_with(prefix)) {
      std::error_code ignored;  // one that can't go stays until the next save
      std::filesystem::remove(item->path(), ignored);
    }
  }
}

// A synced temporary file beside `path` holding `content`, removed unless it
// got its final name; a write that fails removes it at once.
class TempFile {
 public:
  TempFile(const std::filesystem::path& path, std::string_view content, const char* where)
      : name_((folder_of(path) / (temp_prefix(path) + "XXXXXX")).string()) {
    FileDescriptor file(::mkostemp(name_.data(), O_CLOEXEC));  // mode 0600
    if (file.get() < 0) {
      const int error = errno;
      name_.clear();  // nothing to remove
      fail(where, "write a new file beside", path, error);
    }
    fill(file, name_, content, where, "write a new file beside", path);
  }
  ~TempFile() {
    if (!name_.empty()) {
      ::unlink(name_.c_str());
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& name() const { return name_; }
  // The file has its final name: nothing to remove.
  void release() { name_.clear(); }

 private:
  std::string name_;
};

// Makes `backup` a whole copy of `source`, through a temporary name so that
// it is never half written: a hard link, or where the file system has none
// (FAT, some network shares), a copy of `content` or of the file.
void keep_backup(const std::filesystem::path& path, const TempFile& temp, const std::string& source,
                 std::string_view content, const char* where) {
  const std::filesystem::path backup = beside(path, ".bak");
  const std::string linked = temp.name() + ".bak";
  std::optional<TempFile> copy;
  const std::string* name = &linked;
  if (::link(source.c_str(), linked.c_str()) != 0) {
    SecretText read;
    if (content.data() == nullptr) {
      read = read_whole(source, std::uintmax_t{1} << 32, where);
      content = read;
    }
    copy.emplace(path, content, where);
    name = &copy->name();
  }
  if (::rename(name->c_str(), backup.c_str()) != 0) {
    const int error = errno;
    ::unlink(linked.c_str());
    fail(where, "keep the previous vault as", backup, error);
  }
  if (copy) {
    copy->release();
  }
  // When an interrupted save left the backup as a second name of the
  // source, the rename above does nothing and keeps both names.
  ::unlink(linked.c_str());
}

}  // namespace

std::filesystem::path default_vault_path() {
  const char* data_home = std::getenv("XDG_DATA_HOME");  // NOLINT(concurrency-mt-unsafe)
  if (data_home != nullptr && std::filesystem::path(data_home).is_absolute()) {
    return std::filesystem::path(data_home) / "vorlask" / "vault.json";
  }
  const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
  if (home == nullptr || *home == '\0') {
    throw VaultFileError("storage::default_vault_path",
                         "neither XDG_DATA_HOME nor HOME is set: name the vault file");
  }
  return std::filesystem::path(home) / ".local" / "share" / "vorlask" / "vault.json";
}

void make_folder(const std::filesystem::path& folder, const char* where) {
  std::error_code error;
  if (std::filesystem::exists(folder, error)) {
    return;
  }
  // A folder above that can't be made shows as the failure to make `folder`.
  std::filesystem::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    fail(where, "create the folder", folder, errno);
  }
}

std::filesystem::path real_path(const std::filesystem::path& path) {
  return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

std::filesystem::path beside(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

InputFile::InputFile(const std::filesystem::path& path, std::uintmax_t max_size, const char* where)
    : path_(path), max_size_(max_size), where_(where) {
  // Not blocking, so that a FIFO is refused rather than waited on; a regular
  // file reads the same either way.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
    fail(where, "read", path, errno);
  }
  if (!S_ISREG(status.st_mode)) {
    throw VaultFileError(where, "cannot read '" + path.string() + "': not a file");
  }
  size_ = static_cast<std::uintmax_t>(status.st_size);
  if (size_ > max_size) {
    too_large();
  }
  fd_ = file.release();
}

InputFile::~InputFile() { ::close(fd_); }

std::size_t InputFile::read_some(std::span<char> out) {
  for (;;) {
    const ssize_t got = ::read(fd_, out.data(), out.size());
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      fail(where_, "read", path_, errno);
    }
  }
}

void InputFile::too_large() const {
  throw VaultFileError(where_, "'" + path_.string() + "' is larger than " +
                                   std::to_string(max_size_ >> 20) + " MiB");
}

void write_new(const std::filesystem::path& path, std::string_view text, const char* where) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    fail(where, "write", path, errno);
  }
  fill(file, path.string(), text, where, "write", path);
}

void replace(const std::filesystem::path& path, std::string_view text, Backup backup,
             const char* where) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0) {
    throw VaultFileError(where, "'" + path.string() +
                                    "' is read-only: nothing was changed (make it writable, "
                                    "chmod u+w, to change it)");
  }
  remove_leftovers(path);
  TempFile temp(path, text, where);
  if (backup == Backup::previous) {
    keep_backup(path, temp, path.string(), {}, where);
  } else if (backup == Backup::same) {
    keep_backup(path, temp, temp.name(), text, where);
  }
  if (::rename(temp.name().c_str(), path.c_str()) != 0) {
    fail(where, "replace", path, errno);
  }
  temp.release();
  sync_folder(path, where);
}

void create(const std::filesystem::path& path, std::string_view text, const char* where) {
  {
    TempFile temp(path, text, where);
    // A link fails when the name is taken: an existing file is never replaced.
    if (::link(temp.name().c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) {
        fail(where, "create", path, errno);
      }
      write_new(path, text, where);  // no hard links here
    }
  }
  sync_folder(path, where);
}

Lock::Lock(const std::filesystem::path& path, const char* where) : file_(beside(path, ".lock")) {
  int fd = ::open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    made_file_ = fd >= 0;
  }
  if (fd < 0) {
    fail(where, "open the lock", file_, errno);
  }
  handle_ = fd;
  wait_for_lock(file_, [&] {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      ::close(fd);
      fail(where, "lock", file_, error);
    }
    return false;
  });
}

Lock::~Lock() { ::close(static_cast<int>(handle_)); }

void Lock::remove_file() const { ::unlink(file_.c_str()); }

}  // namespace vorlask::storage::files
