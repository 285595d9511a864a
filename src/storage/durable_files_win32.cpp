// durable_files.h on the Win32 API. Paths go to the system as UTF-16 and
// appear in messages as UTF-8.
//
// A file is put in place with MoveFileExW(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH), one rename that either happens or leaves the old
// file, and that returns only once the rename is on the disk. ReplaceFileW
// is not used: it gives the new file the old one's attributes and access
// rules (a vault once shared would stay shared, where the POSIX rename leaves
// the new file at 0600), needs the old file to exist, and has failures that
// leave the vault under neither name (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2).
//
// Windows has no way to flush a folder: with MOVEFILE_WRITE_THROUGH the
// rename itself is flushed, so a replace() never throws FolderSyncError here.
#include "storage/durable_files.h"

#include <windows.h>
// windows.h first: shlobj.h relies on its types.
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/win32.h"
#include "crypt/primitives.h"
#include "storage/errors.h"
#include "storage/lock_wait.h"

namespace vorlask::storage::files {
namespace {

std::string shown(const std::filesystem::path& path) { return win32::to_utf8(path.native()); }

[[noreturn]] void fail(const char* where, const std::string& doing,
                       const std::filesystem::path& path, DWORD error) {
  throw VaultFileError(
      where, "cannot " + doing + " '" + shown(path) + "': " + win32::system_message(error));
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Access rules for the owner alone, for a new file (or folder); throws as
// fail() does when they can't be made.
win32::LocalMemory private_rules(const char* where, const std::string& doing,
                                 const std::filesystem::path& path, bool folder = false) {
  DWORD error = 0;
  win32::LocalMemory rules = win32::owner_only(error, folder);
  if (!rules) {
    fail(where, doing, path, error);
  }
  return rules;
}

// Writes all of `text` to `file` and flushes it to the disk; returns 0 or the
// error.
DWORD write_all(HANDLE file, std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1U << 30));
    DWORD written = 0;
    if (!WriteFile(file, text.data() + done, chunk, &written, nullptr)) {
      return GetLastError();
    }
    done += written;
  }
  return FlushFileBuffers(file) ? 0 : GetLastError();
}

// Makes the file `name`, which must not exist, owner-only, holding `text`,
// flushed; when anything fails, removes it and throws as fail() does.
void make_file(const std::filesystem::path& name, std::string_view text, const char* where,
               const char* doing, const std::filesystem::path& path) {
  const win32::LocalMemory rules = private_rules(where, doing, path);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), rules.get(), FALSE};
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fail(where, doing, path, GetLastError());
  }
  DWORD error = write_all(file, text);
  if (!CloseHandle(file) && error == 0) {
    error = GetLastError();
  }
  if (error != 0) {
    DeleteFileW(name.c_str());
    fail(where, doing, path, error);
  }
}

// Renames `from` over `to` in one step that reaches the disk before it
// returns. Another program that holds `to` open without letting it be
// deleted (a reader, a virus scanner, a sync tool) makes the rename fail for
// a moment: it is tried again for about a second. Returns false with the
// error in GetLastError().
bool move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == 50) {
      SetLastError(error);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The start of the names of a file's temporary files.
std::wstring temp_prefix(const std::filesystem::path& path) {
  return L"." + path.filename().native() + L".new-";
}

// Removes what a replace() killed midway left: temporary files are only made
// under the vault's lock, so under the lock every one there is left over.
void remove_leftovers(const std::filesystem::path& path) {
  const std::wstring prefix = temp_prefix(path);
  std::error_code error;
  std::filesystem::directory_iterator item(folder_of(path), error);
  for (; !error && item != std::filesystem::directory_iterator(); item.increment(error)) {
    if (item->path().filename().native().starts_with(prefix)) {
      // One that can't go stays until the next save.
      DeleteFileW(item->path().c_str());
    }
  }
}

// A flushed, owner-only temporary file beside `path` holding `content`,
// removed unless it got its final name; a write that fails removes it at
// once.
class TempFile {
 public:
  TempFile(const std::filesystem::path& path, std::string_view content, const char* where) {
    std::array<unsigned char, 8> random{};
    crypt::primitives::random_bytes(random);
    std::wstring name = temp_prefix(path);
    for (const unsigned char byte : random) {
      name += L"0123456789abcdef"[byte >> 4];
      name += L"0123456789abcdef"[byte & 15];
    }
    const std::filesystem::path made = folder_of(path) / name;
    make_file(made, content, where, "write a new file beside", path);
    name_ = made;
  }
  ~TempFile() {
    if (!name_.empty()) {
      DeleteFileW(name_.c_str());
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& name() const { return name_; }
  // The file has its final name: nothing to remove.
  void release() { name_.clear(); }

 private:
  std::filesystem::path name_;
};

// Makes `backup` a whole copy of `source`, through a temporary name so that
// it is never half written: a hard link, or where the file system has none
// (FAT, some network shares), a copy of `content` or of the file.
void keep_backup(const std::filesystem::path& path, const TempFile& temp,
                 const std::filesystem::path& source, std::string_view content, const char* where) {
  const std::filesystem::path backup = beside(path, ".bak");
  const std::filesystem::path linked = beside(temp.name(), ".bak");
  std::optional<TempFile> copy;
  const std::filesystem::path* name = &linked;
  if (!CreateHardLinkW(linked.c_str(), source.c_str(), nullptr)) {
    SecretText read;
    if (content.data() == nullptr) {
      read = read_whole(source, std::uintmax_t{1} << 32, where);
      content = read;
    }
    copy.emplace(path, content, where);
    name = &copy->name();
  }
  if (!move_over(*name, backup)) {
    const DWORD error = GetLastError();
    DeleteFileW(linked.c_str());
    fail(where, "keep the previous vault as", backup, error);
  }
  if (copy) {
    copy->release();
  }
  // Where an interrupted save left the backup as a second name of the
  // source, a rename between the two names may keep both.
  DeleteFileW(linked.c_str());
}

// `path` as the system finally opens it, every link and junction followed,
// without the "\\?\" that marks a name the system does not parse; none when
// it can't be opened.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  // No access asked: only the name is wanted. Folders open only with
  // FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE opened =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  const win32::Handle file(opened);
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      return std::nullopt;
    }
    const bool fits = length < name.size();
    name.resize(length);  // when it did not fit, the size it needs
    if (fits) {
      break;
    }
  }
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  if (name.starts_with(kUnc)) {
    name.replace(0, kUnc.size(), L"\\\\");
  } else if (name.starts_with(kLocal)) {
    name.erase(0, kLocal.size());
  }
  return std::filesystem::path(name);
}

}  // namespace

std::filesystem::path default_vault_path() {
  std::filesystem::path base;
  std::wstring value(GetEnvironmentVariableW(L"APPDATA", nullptr, 0), L'\0');
  if (!value.empty()) {
    value.resize(
        GetEnvironmentVariableW(L"APPDATA", value.data(), static_cast<DWORD>(value.size())));
    base = value;
  }
  if (!base.is_absolute()) {
    // SHGetFolderPathW asks for the same known folder as
    // SHGetKnownFolderPath, whose result would need ole32.dll to be freed.
    std::array<wchar_t, MAX_PATH> folder{};
    const HRESULT result = SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_DONT_VERIFY,
                                            nullptr, SHGFP_TYPE_CURRENT, folder.data());
    if (FAILED(result)) {
      throw VaultFileError("storage::default_vault_path",
                           "neither APPDATA nor the application data folder is known (" +
                               win32::system_message(HRESULT_CODE(result)) +
                               "): name the vault file");
    }
    base = folder.data();
  }
  return base / "Vorlask" / "vault.json";
}

void make_folder(const std::filesystem::path& folder, const char* where) {
  std::error_code error;
  if (std::filesystem::exists(folder, error)) {
    return;
  }
  // A folder above that can't be made shows as the failure to make `folder`.
  std::filesystem::create_directories(folder.parent_path(), error);
  const win32::LocalMemory rules = private_rules(where, "create the folder", folder, true);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), rules.get(), FALSE};
  if (!CreateDirectoryW(folder.c_str(), &security)) {
    const DWORD failure = GetLastError();
    if (failure != ERROR_ALREADY_EXISTS) {
      fail(where, "create the folder", folder, failure);
    }
  }
}

std::filesystem::path real_path(const std::filesystem::path& path) {
  const std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
  // The longest part of it that exists is resolved, and the rest added.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path existing = absolute;; existing = existing.parent_path()) {
    if (std::optional<std::filesystem::path> resolved = final_path(existing)) {
      for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        *resolved /= *name;
      }
      return *resolved;
    }
    if (!existing.has_relative_path()) {
      return absolute;  // not even the drive: nothing to resolve
    }
    missing.push_back(existing.filename());
  }
}

std::filesystem::path beside(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

InputFile::InputFile(const std::filesystem::path& path, std::uintmax_t max_size, const char* where)
    : path_(path), max_size_(max_size), where_(where) {
  // Others may read, write, rename or delete it meanwhile, as on POSIX: a
  // reader never holds up a save. FILE_FLAG_BACKUP_SEMANTICS opens a folder
  // too, so that it is told apart from a file that can't be read.
  const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    fail(where, "read", path, GetLastError());
  }
  win32::Handle file(opened);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) {
    fail(where, "read", path, GetLastError());
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      GetFileType(file.get()) != FILE_TYPE_DISK) {
    throw VaultFileError(where, "cannot read '" + shown(path) + "': not a file");
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    fail(where, "read", path, GetLastError());
  }
  size_ = static_cast<std::uintmax_t>(size.QuadPart);
  if (size_ > max_size) {
    too_large();
  }
  handle_ = file.release();
}

InputFile::~InputFile() { CloseHandle(handle_); }

std::size_t InputFile::read_some(std::span<char> out) {
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1U << 30));
  DWORD got = 0;
  if (!ReadFile(handle_, out.data(), chunk, &got, nullptr)) {
    fail(where_, "read", path_, GetLastError());
  }
  return got;
}

void InputFile::too_large() const {
  throw VaultFileError(
      where_, "'" + shown(path_) + "' is larger than " + std::to_string(max_size_ >> 20) + " MiB");
}

void write_new(const std::filesystem::path& path, std::string_view text, const char* where) {
  make_file(path, text, where, "write", path);
}

void replace(const std::filesystem::path& path, std::string_view text, Backup backup,
             const char* where) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw VaultFileError(where, "'" + shown(path) +
                                    "' is read-only: nothing was changed (clear its read-only "
                                    "attribute to change it)");
  }
  remove_leftovers(path);
  TempFile temp(path, text, where);
  if (backup == Backup::previous) {
    keep_backup(path, temp, path, {}, where);
  } else if (backup == Backup::same) {
    keep_backup(path, temp, temp.name(), text, where);
  }
  if (!move_over(temp.name(), path)) {
    fail(where, "replace", path, GetLastError());
  }
  temp.release();
}

void create(const std::filesystem::path& path, std::string_view text, const char* where) {
  TempFile temp(path, text, where);
  // Without MOVEFILE_REPLACE_EXISTING the rename fails when the name is
  // taken: an existing file is never replaced.
  if (!MoveFileExW(temp.name().c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    fail(where, "create", path, GetLastError());
  }
  temp.release();
}

Lock::Lock(const std::filesystem::path& path, const char* where) : file_(beside(path, ".lock")) {
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  // Others open it too, to wait for the lock; it may be deleted while open.
  constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A reparse point (a symbolic link, a junction) is opened itself, not the
  // file it names, and then refused.
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE opened = INVALID_HANDLE_VALUE;
  // Two programs making the lock file at once: the one that loses opens it.
  for (int attempt = 0; attempt < 2 && opened == INVALID_HANDLE_VALUE; ++attempt) {
    opened = CreateFileW(file_.c_str(), kAccess, kSharing, nullptr, OPEN_EXISTING, kFlags, nullptr);
    if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
      const win32::LocalMemory rules = private_rules(where, "open the lock", file_);
      SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), rules.get(), FALSE};
      opened =
          CreateFileW(file_.c_str(), kAccess, kSharing, &security, CREATE_NEW, kFlags, nullptr);
      made_file_ = opened != INVALID_HANDLE_VALUE;
      if (!made_file_ && GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
    }
    break;
  }
  if (opened == INVALID_HANDLE_VALUE) {
    fail(where, "open the lock", file_, GetLastError());
  }
  win32::Handle file(opened);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) {
    fail(where, "open the lock", file_, GetLastError());
  }
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
      0) {
    throw VaultFileError(
        where, "cannot open the lock '" + shown(file_) + "': it is a link or a folder, not a file");
  }
  OVERLAPPED first_byte{};
  wait_for_lock(file_, [&] {
    if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &first_byte)) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      fail(where, "lock", file_, error);
    }
    return false;
  });
  handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

Lock::~Lock() {
  const auto file = reinterpret_cast<HANDLE>(handle_);
  // Unlocked at once: a lock left to the close may be freed only later.
  OVERLAPPED first_byte{};
  UnlockFileEx(file, 0, 1, 0, &first_byte);
  CloseHandle(file);
}

void Lock::remove_file() const { DeleteFileW(file_.c_str()); }

}  // namespace vorlask::storage::files
