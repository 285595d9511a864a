// Durable files' system calls on POSIX, and what only this system decides:
// where the vault lives and how a path is resolved.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/durable_files.h"
#include "storage/errors.h"

namespace vorlask::storage::files {
namespace {

// The failure of the call that just set errno.
Status failed(Outcome outcome = Outcome::failed) { return {outcome, std::strerror(errno)}; }

// The comparison in the argument runs before this body, so errno is still that of the failed call
// when failed() reads it.
Status done_if(bool succeeded) { return succeeded ? Status{} : failed(); }

class PosixFileSystem final : public FileSystem {
 public:
  // Only the last folder of the path is made. The result is also `exists` when the name belongs to
  // something other than a folder.
  Status make_folder(const std::filesystem::path& path) override {
    if (::mkdir(path.c_str(), 0700) == 0) {
      return {};
    }
    return failed(errno == EEXIST ? Outcome::exists : Outcome::failed);
  }

  // O_EXCL makes the check and the creation one step: a name already taken, even by a symbolic
  // link, gives `exists`, and `file` stays unset.
  Status create_new(const std::filesystem::path& path, Handle& file) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      return failed(errno == EEXIST ? Outcome::exists : Outcome::failed);
    }
    file = fd;
    return {};
  }

  Status write(Handle file, std::string_view text) override {
    // A write may take only part of the text: if 4 of 10 bytes go out, the next call starts at
    // byte 4 with 6 left. An interrupted call adds 0 and is repeated.
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t written = ::write(fd(file), text.data() + done, text.size() - done);
      if (written < 0 && errno != EINTR) {
        return failed();
      }
      done += written < 0 ? 0 : static_cast<std::size_t>(written);
    }
    return {};
  }

  Status sync(Handle file) override { return done_if(::fsync(fd(file)) == 0); }

  // Not repeated after EINTR: Linux has released the descriptor by then, and its number may
  // already belong to another file.
  Status close(Handle file) override { return done_if(::close(fd(file)) == 0); }

  Status open_for_reading(const std::filesystem::path& path, Handle& file,
                          FileFacts& facts) override {
    // Not blocking, so that a FIFO is refused rather than waited on; a
    // regular file reads the same either way.
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) {
      return failed(errno == ENOENT ? Outcome::missing : Outcome::failed);
    }
    struct stat status {};
    if (::fstat(opened, &status) != 0) {
      // Taken before close(), which may set errno itself.
      Status failure = failed();
      ::close(opened);
      return failure;
    }
    // A folder or a FIFO opens successfully too; the caller has to look at `regular` before it
    // reads.
    facts.regular = S_ISREG(status.st_mode);
    facts.size = static_cast<std::uintmax_t>(status.st_size);
    file = opened;
    return {};
  }

  // One successful call may give less than `out` holds, so callers go on until `got` is 0, the end
  // of the file.
  Status read(Handle file, std::span<char> out, std::size_t& got) override {
    for (;;) {
      const ssize_t read = ::read(fd(file), out.data(), out.size());
      if (read >= 0) {
        got = static_cast<std::size_t>(read);
        return {};
      }
      if (errno != EINTR) {
        return failed();
      }
    }
  }

  Status link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::link(from.c_str(), to.c_str()) == 0) {
      return {};
    }
    return failed(errno == EEXIST ? Outcome::exists : Outcome::failed);
  }

  // Moves a file without ever replacing one: link() adds the new name in one step, then the old
  // name goes. Both names exist for a moment in between.
  Status rename_to_new(const std::filesystem::path& from,
                       const std::filesystem::path& to) override {
    // A link fails when the name is taken; any other failure is taken for a
    // file system without hard links.
    const Status linked = link(from, to);
    if (!linked.ok()) {
      return linked.outcome == Outcome::exists ? linked
                                               : Status{Outcome::unsupported, linked.reason};
    }
    ::unlink(from.c_str());
    return {};
  }

  Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return done_if(::rename(from.c_str(), to.c_str()) == 0);
  }

  // A new or renamed name lasts through a power loss only once its folder is synced, as syncing
  // the file need not cover its folder entry.
  Status sync_folder(const std::filesystem::path& folder) override {
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
      return failed();
    }
    Status synced = sync(opened);
    ::close(opened);
    return synced;
  }

  Status remove(const std::filesystem::path& path) override {
    return done_if(::unlink(path.c_str()) == 0);
  }

  std::optional<std::string> read_only(const std::filesystem::path& path) override {
    struct stat status {};
    // Only the owner's write bit counts: mode 0444 gives the advice, 0644 gives none, and neither
    // does a path that stat() can't reach.
    if (::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0) {
      return "make it writable, chmod u+w,";
    }
    return std::nullopt;
  }

  // With `make` the file must not exist yet, without it the file must; `exists` and `missing` tell
  // the caller which case it met. O_NOFOLLOW refuses a symbolic link as the last part of the path.
  Status open_lock(const std::filesystem::path& path, bool make, Handle& file) override {
    const int opened =
        make ? ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)
             : ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (opened < 0) {
      return failed(errno == ENOENT   ? Outcome::missing
                    : errno == EEXIST ? Outcome::exists
                                      : Outcome::failed);
    }
    file = opened;
    return {};
  }

  // Never waits. The lock belongs to this opening of the file, so a second open_lock() in the same
  // process is `busy` as well.
  Status try_lock(Handle file) override {
    if (::flock(fd(file), LOCK_EX | LOCK_NB) == 0) {
      return {};
    }
    return failed(errno == EWOULDBLOCK || errno == EINTR ? Outcome::busy : Outcome::failed);
  }

  void unlock(Handle file) override { ::flock(fd(file), LOCK_UN); }

 private:
  static int fd(Handle file) { return static_cast<int>(file); }
};

}  // namespace

FileSystem& native_file_system() {
  static PosixFileSystem calls;
  return calls;
}

std::string shown(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path default_vault_path() {
  const char* data_home = std::getenv("XDG_DATA_HOME");  // NOLINT(concurrency-mt-unsafe)
  // An unset, empty or relative XDG_DATA_HOME is passed over for HOME.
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

// Symbolic links are resolved in the part of the path that exists and the rest is only normalised,
// so a vault not yet created has a real path too.
std::filesystem::path real_path(const std::filesystem::path& path) {
  return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

}  // namespace vorlask::storage::files
