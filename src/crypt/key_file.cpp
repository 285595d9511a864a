#include "crypt/key_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "crypt/errors.h"
#include "crypt/primitives.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: sddl.h relies on its types.
#include <sddl.h>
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

std::string system_reason(DWORD code) {
  std::array<char, 256> text{};
  const DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, text.data(), text.size(), nullptr);
  std::string reason(text.data(), size);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(code) : reason;
}

struct CloseHandleDeleter {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, CloseHandleDeleter>;

struct LocalFreeDeleter {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// Deletes the temporary file when the store is over, whether it got its
// final name or not (then there is nothing left to delete).
struct TempFile {
  std::filesystem::path path;
  ~TempFile() { DeleteFileW(path.c_str()); }
};

// A security descriptor that gives the user running the program full access
// and nobody else any, with nothing inherited from the folder: the key file's
// counterpart of mode 0600.
std::unique_ptr<void, LocalFreeDeleter> owner_only(const auto& fail_now) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) {
    fail_now();
  }
  const Handle token(opened);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string user(size, '\0');
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    fail_now();
  }
  LPWSTR sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid_text)) {
    fail_now();
  }
  const std::unique_ptr<void, LocalFreeDeleter> sid_owner(sid_text);
  // P: protected, so that the folder's inheritable entries stay out; FA: all
  // access.
  const std::wstring rules = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    fail_now();
  }
  return std::unique_ptr<void, LocalFreeDeleter>(descriptor);
}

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
  const auto fail_now = [&] { fail(where, "create", path, system_reason(GetLastError())); };
  const auto descriptor = owner_only(fail_now);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  const std::filesystem::path temp_name = temp_path_for(path);
  const HANDLE opened = CreateFileW(temp_name.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    fail_now();
  }
  const TempFile temp{temp_name};
  {
    const Handle file(opened);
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
      primitives::wipe(buffer.data(), buffer.size());
      primitives::wipe(content.data(), content.size());
      fail(where, "read", path, "larger than 1 MiB, so not a key file");
    }
  }
  const int error = errno;
  primitives::wipe(buffer.data(), buffer.size());
  if (std::ferror(file.get())) {
    primitives::wipe(content.data(), content.size());
    fail(where, "read", path, std::strerror(error));
  }
  return content;
}

void create_new(const std::string& path, std::string_view content, const char* where) {
  create_new_platform(path, content, where);
}

}  // namespace vorlask::crypt::key_file
