// Password storage: the user's entries in one vault file, readable only with
// the master password. The file format is documented in docs/vault-format.md.
//
// Reading is in two steps so that a window can run the slow one off its
// event-loop thread: read_sealed() checks the file and its key derivation
// parameters without running the derivation, derive_password_key() runs
// scrypt and touches nothing shared, and open() finishes quickly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "storage/entries.h"
#include "storage/errors.h"
#include "storage/kdf.h"
#include "storage/vault_file.h"

namespace vorlask::storage {

// The vault file used when none is named: $XDG_DATA_HOME/vorlask/vault.json,
// or ~/.local/share/vorlask/vault.json when XDG_DATA_HOME is unset, empty or
// relative (which the XDG rules say to ignore). Throws VaultFileError when
// neither that nor HOME is set. On Windows %APPDATA%\Vorlask\vault.json, the
// roaming application data folder's when APPDATA is unset or relative.
std::filesystem::path default_vault_path();

// The password key of `password` under `sealed`'s salt and parameters, as
// derive_password_key() in kdf.h.
Secret derive_password_key(std::string_view password, const Sealed& sealed);

// An unlocked vault: its file, its vault key and its entries as last read.
// The key and the entries are wiped when it is destroyed. Made by open(),
// unlock() and create(); the tokens are those of the file they read, so
// that refresh() knows what changed.
class Vault {
 public:
  Vault(std::filesystem::path file, Secret vault_key, Sealed sealed, Document document);
  Vault(Vault&&) noexcept = default;
  Vault& operator=(Vault&&) noexcept = default;

  // The vault file itself, every symbolic link to it resolved when it was
  // opened: saves, its lock and its backup go there.
  const std::filesystem::path& path() const { return file_; }
  const Document& document() const { return document_; }
  // In title order (title_before).
  const Entries& entries() const { return document_.entries; }

 private:
  friend struct VaultAccess;  // the implementation's own access
  std::filesystem::path file_;
  Secret vault_key_;
  Sealed sealed_;
  Document document_;
};

// Makes a new vault at `path` with no entries, a new random vault key and a
// new salt, the folder created (mode 0700) when missing and the file mode
// 0600, and returns it unlocked. Throws VaultFileError when the file exists
// already (it stays as it was) or can't be written (nothing is left behind),
// VaultFormatError when `params` are outside within_bounds(), PlatformError
// when a primitive fails.
Vault create(const std::filesystem::path& path, std::string_view password,
             const ScryptParams& params = {});

// Finishes unlocking `sealed`, read from `path`, with the password key of
// derive_password_key(). Throws WrongPasswordError when the key token fails
// its check, VaultFormatError when the entries can't be read.
Vault open(const std::filesystem::path& path, const Sealed& sealed, const Secret& password_key);

// read_sealed(), derive_password_key() and open() in one.
Vault unlock(const std::filesystem::path& path, std::string_view password);

// What refresh() found.
enum class Refreshed {
  unchanged,         // the file is as last read
  reloaded,          // other entries were saved since: `vault` now holds them
  password_changed,  // the master password changed: unlock again
};

// Re-reads the vault file with the vault key held, without scrypt. Throws as
// read_sealed() and open() do; `vault` is unchanged then, and when the
// password changed.
Refreshed refresh(Vault& vault);

// The system clock's time in Unix seconds, the time change() passes on.
std::int64_t now_seconds();

// A change to a vault's contents: gets the document as saved last and the
// current time, and returns whether it changed anything.
using Edit = std::function<bool(Document& document, std::int64_t now)>;

// Seals `text` under `vault`'s key, for what is kept in memory only while
// the vault is locked (the window's unsaved typing): only the vault key
// opens it again.
std::string seal_aside(const Vault& vault, std::string_view text);
// Opens what seal_aside() sealed under `vault`'s key. Throws
// VaultFormatError when another key sealed it (the master password changed
// since) or it is damaged.
Secret open_aside(const Vault& vault, std::string_view token);

// Applies one change: under the vault's lock, re-reads the vault (so that
// changes saved meanwhile by another process are kept), calls `edit`, and
// when it changed something, drops the entries that have been in the trash
// for more than kTrashSeconds and saves the result whole, the previous file
// kept as "<vault>.bak"; a vault of format 1 is saved as the current
// format. `vault` then holds what was saved. Returns what `edit` returned.
// Throws what `edit` throws (nothing is saved then), EntryError when the
// result would be larger than kMaxVaultFileSize (nothing is saved),
// PasswordChangedError when the master password changed since `vault` was
// unlocked, VaultFileError when the lock or the save fails (the vault file
// stays as it was), FolderSyncError when only the last sync failed
// (`vault` holds what was saved), and what refresh() throws.
bool change(Vault& vault, const Edit& edit);

// Gives the vault a new master password and a new vault key: every entry is
// sealed again, with a new salt and `params`, under the lock as change()
// does, and "<vault>.bak" becomes a copy of the new file, so that neither
// file opens with the old password. Returns the new master password's
// password key (sync::merge_conflict_copies() takes it). Throws as change().
Secret change_password(Vault& vault, std::string_view new_password,
                       const ScryptParams& params = {});

}  // namespace vorlask::storage
