#include "crypt/key_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "common/secret.h"
#include "crypt/errors.h"
#include "crypt/primitives.h"

#ifdef _WIN32
#include "common/win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_descriptor.h"
#include "common/remove_on_signal.h"
#endif

namespace vorlask::crypt::key_file {
namespace {

// A key file holds 44 bytes; the bound keeps a wrong path (a device, a huge
// file) from filling the memory.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

struct CloseFile {
  // Key files are only read through this handle: a failed close loses nothing.
  void operator()(std::FILE* file) const noexcept { (void)std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

[[noreturn]] void fail(const char* where, const char* doing, const std::string& path,
                       const std::string& reason) {
  throw FileError(where, std::string("cannot ") + doing + " key file '" + path + "': " + reason);
}

// The folder that will hold `path`, where its temporary file goes too.
std::filesystem::path folder_of(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

#ifdef _WIN32

// Deletes the temporary file when the store is over, whether it got its
// final name or not (then there is nothing left to delete).
struct TempFile {
  std::filesystem::path path;
  ~TempFile() { DeleteFileW(path.c_str()); }
};

// A name for the temporary file beside `path` that no other store picks.
std::filesystem::path temp_path_for(const std::string& path) {
  std::array<unsigned char, 8> random{};
  primitives::random_bytes(random);
  std::string name = ".vorlask-key-";
  for (const unsigned char byte : random) {
    name += "0123456789abcdef"[byte >> 4];
    name += "0123456789abcdef"[byte & 15];
  }
  return folder_of(path) / name;
}

void create_new_platform(const std::string& path, std::string_view content, const char* where) {
  const auto fail_now = [&](DWORD error = GetLastError()) {
    fail(where, "create", path, win32::system_message(error));
  };
  DWORD error = 0;
  const win32::LocalMemory descriptor = win32::owner_only(error);
  if (!descriptor) {
    fail_now(error);
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  const std::filesystem::path temp_name = temp_path_for(path);
  const HANDLE opened = CreateFileW(temp_name.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    fail_now();
  }
  const TempFile temp{temp_name};
  {
    const win32::Handle file(opened);
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                   nullptr) ||
        written != content.size() || !FlushFileBuffers(file.get())) {
      fail_now();
    }
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken;
  // the file keeps its security descriptor.
  if (!MoveFileExW(temp.path.c_str(), std::filesystem::path(path).c_str(),
                   MOVEFILE_WRITE_THROUGH)) {
    fail_now();
  }
}

#else

// Removes the temporary name when the store is over: once the file has its
// final name, the temporary one is only a second link to it.
struct TempFile {
  std::string path;
  ~TempFile() { ::unlink(path.c_str()); }
};

// Gives `temp` the name `path` unless that name is taken.
int link_no_replace(const std::string& temp, const std::string& path) {
  if (::link(temp.c_str(), path.c_str()) == 0) {
    return 0;
  }
#ifdef RENAME_NOREPLACE
  // Some file systems have no hard links; a rename that refuses to replace
  // does the same job there.
  if (errno == EPERM || errno == EOPNOTSUPP) {
    return ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  }
#endif
  return -1;
}

// Writes all of `content` to `file`, owner-only, and flushes it to disk.
// Returns false, with errno set, on a failure.
bool write_durably(int file, std::string_view content) {
  if (::fchmod(file, S_IRUSR | S_IWUSR) != 0) {  // whatever the umask
    return false;
  }
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t written = ::write(file, content.data() + done, content.size() - done);
    if (written < 0 && errno != EINTR) {
      return false;
    }
    done += written < 0 ? 0 : static_cast<std::size_t>(written);
  }
  return ::fsync(file) == 0;
}

// Writes the file as one without a name in `path`'s folder, then links it
// to `path`: however the process ends before, nothing is left behind.
// Returns false, touching nothing, where the file system or the kernel has
// no unnamed files.
bool create_unnamed(const std::string& path, std::string_view content, const char* where) {
  const auto fail_now = [&] { fail(where, "create", path, std::strerror(errno)); };
  FileDescriptor file(
      ::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR) {
      return false;
    }
    fail_now();
  }
  if (!write_durably(file.get(), content)) {
    fail_now();
  }
  // Linking a descriptor by its /proc name needs no privilege, unlike
  // AT_EMPTY_PATH; it fails rather than replace a file.
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    fail_now();
  }
  if (file.close() != 0) {
    fail_now();
  }
  return true;
}

// Writes the file under a hidden temporary name in `path`'s folder, then
// links it to `path`; an interrupt on the way removes the temporary file.
void create_named(const std::string& path, std::string_view content, const char* where) {
  const auto fail_now = [&] { fail(where, "create", path, std::strerror(errno)); };
  const RemoveOnSignal made((folder_of(path) / ".vorlask-key-XXXXXX").string());
  FileDescriptor file(made.descriptor());
  if (file.get() < 0) {
    fail_now();
  }
  const TempFile temp{made.name()};
  if (!write_durably(file.get(), content) || file.close() != 0) {
    fail_now();
  }
  if (link_no_replace(temp.path, path) != 0) {
    fail_now();
  }
}

void create_new_platform(const std::string& path, std::string_view content, const char* where) {
  if (!create_unnamed(path, content, where)) {
    create_named(path, content, where);
  }
  // The file is complete under its name; making the folder's entry durable
  // is best effort, as failing now would report a key file that exists.
  const FileDescriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) {
    ::fsync(folder.get());
  }
}

#endif

}  // namespace

std::string read_all(const std::string& path, const char* where) {
  const File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    fail(where, "open", path, std::strerror(errno));
  }
  std::string content;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) != 0) {
    content.append(buffer.data(), got);
    if (content.size() > kMaxFileSize) {
      wipe(buffer.data(), buffer.size());
      wipe(content.data(), content.size());
      fail(where, "read", path, "larger than 1 MiB, so not a key file");
    }
  }
  const int error = errno;
  wipe(buffer.data(), buffer.size());
  if (std::ferror(file.get())) {
    wipe(content.data(), content.size());
    fail(where, "read", path, std::strerror(error));
  }
  return content;
}

void create_new(const std::string& path, std::string_view content, const char* where) {
  create_new_platform(path, content, where);
}

}  // namespace vorlask::crypt::key_file
