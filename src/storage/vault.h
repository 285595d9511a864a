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
#include <vector>

#include "storage/errors.h"

namespace vorlask::storage {

// One stored password. Times are Unix seconds.
struct Entry {
  std::string title;  // unique within a vault, never empty
  std::string username;
  std::string password;
  std::string url;
  std::string notes;
  std::int64_t created = 0;
  std::int64_t modified = 0;
};

using Entries = std::vector<Entry>;

// Wipes every text of every entry, then empties `entries`.
void wipe(Entries& entries);

// A text holding a secret (a master password, a key's text): overwritten when
// destroyed or moved from.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const std::string& text() const { return text_; }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// scrypt's cost parameters.
struct ScryptParams {
  std::uint64_t n = std::uint64_t{1} << 17;
  std::uint32_t r = 8;
  std::uint32_t p = 1;
};

// The bounds a vault's parameters must keep before anything is derived:
// n a power of two in [2^14, 2^20], r in [1, 16], p in [1, 4].
bool within_bounds(const ScryptParams& params);

// The largest vault file read; anything bigger is refused unread.
inline constexpr std::uintmax_t kMaxVaultFileSize = std::uintmax_t{64} << 20;

// The vault file used when none is named: $XDG_DATA_HOME/vorlask/vault.json,
// or ~/.local/share/vorlask/vault.json when XDG_DATA_HOME is unset or empty.
// Throws VaultFileError when neither that nor HOME is set.
std::filesystem::path default_vault_path();

// A vault file as read and checked, not yet unlocked.
struct Sealed {
  std::string salt;  // the salt's bytes (16 in vaults made here)
  ScryptParams kdf;
  std::string key_token;      // the vault key, under the password key
  std::string entries_token;  // the entries document, under the vault key
};

// Parses a vault file's text. Unknown fields are ignored. Throws
// VaultFormatError, naming `path` only for the message, when the text is not
// a vault of format 1 (another "format", a higher "version", a missing or
// mistyped field, a salt that is not base64) or when its scrypt parameters are
// outside within_bounds().
Sealed parse_sealed(std::string_view text, const std::filesystem::path& path);

// Reads and parses the vault file at `path`. Throws VaultFileError when it
// can't be read or is larger than kMaxVaultFileSize, VaultFormatError as
// parse_sealed().
Sealed read_sealed(const std::filesystem::path& path);

// The password key (a Fernet key's text) of `password` under `sealed`'s salt
// and parameters: scrypt, 32 bytes, URL-safe base64. Slow by design; it keeps
// no state and may run on any thread. Throws PlatformError when OpenSSL fails.
Secret derive_password_key(std::string_view password, const Sealed& sealed);

// An unlocked vault: its file, its vault key and its entries as last read.
// The key and the entries are wiped when it is destroyed. Made by open() and
// unlock(); the tokens are those of the file they read, so that refresh()
// knows what changed.
class Vault {
 public:
  Vault(std::filesystem::path path, Secret vault_key, std::string key_token,
        std::string entries_token, Entries entries);
  ~Vault();
  Vault(Vault&&) noexcept = default;
  Vault& operator=(Vault&&) noexcept = default;

  const std::filesystem::path& path() const { return path_; }
  // Sorted by title.
  const Entries& entries() const { return entries_; }

 private:
  friend struct VaultAccess;  // the implementation's own access
  std::filesystem::path path_;
  Secret vault_key_;
  std::string key_token_;
  std::string entries_token_;
  Entries entries_;
};

// Makes a new vault at `path` with no entries, a new random vault key and a
// new salt, the folder created (mode 0700) when missing and the file mode
// 0600, and returns it unlocked. Throws VaultFileError when the file exists already (it stays as it
// was) or can't be written, VaultFormatError when `params` are outside
// within_bounds(), PlatformError when OpenSSL fails.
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

// Applies one change: under an exclusive lock on "<vault>.lock", re-reads the
// vault (so that changes saved meanwhile by another process are kept), calls
// `edit` on its entries with the current time, and saves the result: a new
// file in the same folder (mode 0600), synced, renamed over the vault, and the
// folder synced; the previous file stays as "<vault>.bak". `vault` then holds
// what was saved. Throws what `edit` throws (nothing is saved then),
// PasswordChangedError when the master password changed since `vault` was
// unlocked, VaultFileError when the lock, the write or the rename fails (the
// vault file stays whole), and what refresh() throws.
void change(Vault& vault, const std::function<void(Entries& entries, std::int64_t now)>& edit);

// Re-wraps the vault key under `new_password` with a new salt and
// `params`, under the lock as change() does; the entries token stays as it
// was. Throws as change().
void change_password(Vault& vault, std::string_view new_password, const ScryptParams& params = {});

// The entry titled `title` (compared exactly), or null.
const Entry* find(const Entries& entries, std::string_view title);
Entry* find(Entries& entries, std::string_view title);

// Adds `entry`, keeping `entries` sorted by title. Throws EntryError when
// its title is empty or taken.
void add(Entries& entries, Entry entry);

// Adds every entry of `incoming` to `entries` as add() does, except that a
// title already taken (by an entry of either) gets " (2)", " (3)"... Returns
// the titles so changed, as they were, in the order of `incoming`. Throws
// EntryError when a title is empty (nothing is added then).
std::vector<std::string> add_all(Entries& entries, Entries incoming);

// Removes the entry titled `title` (compared exactly) and wipes its texts.
// Throws EntryError when there is none; `entries` is unchanged then.
void remove(Entries& entries, std::string_view title);

// The positions of the entries whose title, user name, URL or notes hold
// `filter`, without regard to case (ASCII letters), in the order of
// `entries`; every position for an empty filter.
std::vector<std::size_t> matching(const Entries& entries, std::string_view filter);

// `title` between single quotes, its control characters written as \n, \r,
// \t or \xHH, so that a message naming it stays on one line.
std::string quote_title(std::string_view title);

// The entries as CSV (RFC 4180) with the header
// "title,username,password,url,notes".
std::string to_csv(const Entries& entries);

// Reads entries from CSV text with a header row (RFC 4180 quoting); columns
// are recognised by the names documented for `vault import`, others are
// ignored. Created and modified times are `now`. Throws EntryError naming the
// row (the header is row 1) when a row can't be read, has another number of
// fields than the header, has no title or holds text that is not UTF-8; and
// when no column is a title.
Entries from_csv(std::string_view text, std::int64_t now);

}  // namespace vorlask::storage
