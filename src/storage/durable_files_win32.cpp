// Durable files' system calls on the Win32 API, and what only this system
// decides: where the vault lives and how a path is resolved. Paths go to the
// system as UTF-16 and appear in messages as UTF-8.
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
// rename itself is flushed, so the folder's sync has nothing left to do and
// a save never throws FolderSyncError here.
#include <windows.h>
// windows.h first: shlobj.h relies on its types.
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/win32.h"
#include "storage/durable_files.h"
#include "storage/errors.h"

namespace vorlask::storage::files {
namespace {

Status failed(DWORD error, Outcome outcome = Outcome::failed) {
  return {outcome, win32::system_message(error)};
}

// The failure of the call that just set the last error.
Status last_failure() { return failed(GetLastError()); }

Status done_if(bool succeeded) { return succeeded ? Status{} : last_failure(); }

HANDLE handle_of(Handle file) { return reinterpret_cast<HANDLE>(file); }

Handle held(HANDLE file) { return reinterpret_cast<Handle>(file); }

// Access rules for the owner alone, for a new file or folder.
Status private_rules(bool folder, win32::LocalMemory& rules) {
  DWORD error = 0;
  rules = win32::owner_only(error, folder);
  return rules ? Status{} : failed(error);
}

// Makes the file `path`, owner only, opened with `access`, `sharing` and
// `flags`; exists when the name is taken.
Status create_private(const std::filesystem::path& path, DWORD access, DWORD sharing, DWORD flags,
                      Handle& file) {
  win32::LocalMemory rules;
  if (Status made = private_rules(false, rules); !made.ok()) {
    return made;
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), rules.get(), FALSE};
  const HANDLE opened =
      CreateFileW(path.c_str(), access, sharing, &security, CREATE_NEW, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return failed(error, error == ERROR_FILE_EXISTS ? Outcome::exists : Outcome::failed);
  }
  file = held(opened);
  return {};
}

// The lock file's access and sharing: others open it too, to wait for the
// lock; it may be deleted while open. A reparse point (a symbolic link, a
// junction) is opened itself, not the file it names, and then refused.
constexpr DWORD kLockAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kLockSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLockFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

class Win32FileSystem final : public FileSystem {
 public:
  Status make_folder(const std::filesystem::path& path) override {
    win32::LocalMemory rules;
    if (Status made = private_rules(true, rules); !made.ok()) {
      return made;
    }
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), rules.get(), FALSE};
    if (CreateDirectoryW(path.c_str(), &security)) {
      return {};
    }
    const DWORD error = GetLastError();
    return failed(error, error == ERROR_ALREADY_EXISTS ? Outcome::exists : Outcome::failed);
  }

  Status create_new(const std::filesystem::path& path, Handle& file) override {
    return create_private(path, GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL, file);
  }

  Status write(Handle file, std::string_view text) override {
    for (std::size_t done = 0; done < text.size();) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1U << 30));
      DWORD written = 0;
      if (!WriteFile(handle_of(file), text.data() + done, chunk, &written, nullptr)) {
        return last_failure();
      }
      done += written;
    }
    return {};
  }

  Status sync(Handle file) override { return done_if(FlushFileBuffers(handle_of(file))); }

  Status close(Handle file) override { return done_if(CloseHandle(handle_of(file))); }

  Status open_for_reading(const std::filesystem::path& path, Handle& file,
                          FileFacts& facts) override {
    // Others may read, write, rename or delete it meanwhile, as on POSIX: a
    // reader never holds up a save. FILE_FLAG_BACKUP_SEMANTICS opens a folder
    // too, so that it is told apart from a file that can't be read.
    const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return failed(error, error == ERROR_FILE_NOT_FOUND ? Outcome::missing : Outcome::failed);
    }
    win32::Handle owned(opened);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(owned.get(), &information)) {
      return last_failure();
    }
    facts.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                    GetFileType(owned.get()) == FILE_TYPE_DISK;
    if (facts.regular) {
      LARGE_INTEGER size{};
      if (!GetFileSizeEx(owned.get(), &size)) {
        return last_failure();
      }
      facts.size = static_cast<std::uintmax_t>(size.QuadPart);
    }
    file = held(owned.release());
    return {};
  }

  Status read(Handle file, std::span<char> out, std::size_t& got) override {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1U << 30));
    DWORD read = 0;
    if (!ReadFile(handle_of(file), out.data(), chunk, &read, nullptr)) {
      return last_failure();
    }
    got = read;
    return {};
  }

  Status link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) {
      return {};
    }
    const DWORD error = GetLastError();
    return failed(error, error == ERROR_ALREADY_EXISTS ? Outcome::exists : Outcome::failed);
  }

  Status rename_to_new(const std::filesystem::path& from,
                       const std::filesystem::path& to) override {
    // Without MOVEFILE_REPLACE_EXISTING the rename fails when the name is
    // taken.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD error = GetLastError();
    return failed(error, error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                             ? Outcome::exists
                             : Outcome::failed);
  }

  // Another program that holds `to` open without letting it be deleted (a
  // reader, a virus scanner, a sync tool) makes the rename fail for a
  // moment: it is tried again for about a second.
  Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override {
    for (int attempt = 0;; ++attempt) {
      if (MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
      }
      const DWORD error = GetLastError();
      if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == 50) {
        return failed(error);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Nothing to do: every rename above was written through (see the top).
  Status sync_folder(const std::filesystem::path& /*folder*/) override { return {}; }

  Status remove(const std::filesystem::path& path) override {
    return done_if(DeleteFileW(path.c_str()));
  }

  std::optional<std::string> read_only(const std::filesystem::path& path) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return "clear its read-only attribute";
    }
    return std::nullopt;
  }

  Status open_lock(const std::filesystem::path& path, bool make, Handle& file) override {
    Handle opened = kNoHandle;
    if (make) {
      const Status made = create_private(path, kLockAccess, kLockSharing, kLockFlags, opened);
      if (!made.ok()) {
        return made;
      }
    } else {
      const HANDLE existing = CreateFileW(path.c_str(), kLockAccess, kLockSharing, nullptr,
                                          OPEN_EXISTING, kLockFlags, nullptr);
      if (existing == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return failed(error, error == ERROR_FILE_NOT_FOUND ? Outcome::missing : Outcome::failed);
      }
      opened = held(existing);
    }
    win32::Handle owned(handle_of(opened));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(owned.get(), &information)) {
      return last_failure();
    }
    if ((information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      return {Outcome::failed, "it is a link or a folder, not a file"};
    }
    file = held(owned.release());
    return {};
  }

  Status try_lock(Handle file) override {
    OVERLAPPED first_byte{};
    if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &first_byte)) {
      return {};
    }
    const DWORD error = GetLastError();
    return failed(error, error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                             ? Outcome::busy
                             : Outcome::failed);
  }

  void unlock(Handle file) override {
    OVERLAPPED first_byte{};
    UnlockFileEx(handle_of(file), 0, 1, 0, &first_byte);
  }
};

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

FileSystem& native_file_system() {
  static Win32FileSystem calls;
  return calls;
}

std::string shown(const std::filesystem::path& path) { return win32::to_utf8(path.native()); }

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

}  // namespace vorlask::storage::files
