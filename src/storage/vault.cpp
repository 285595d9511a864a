/*
 * Creates, opens and saves vaults sealed in two steps: scrypt turns the password into a key that
 * opens the key token, and the vault key inside that token opens the entries. unlock() goes
 * through read_sealed(), derive_password_key() and open(). change() and change_password() take the
 * lock, read the file again, and work on the entries saved last. Both end in save(), which updates
 * the Vault in memory only once the new file is in place, so that the two tokens it holds can be
 * compared with the file's to detect changes by others.
 */
#include "storage/vault.h"

#include <chrono>
#include <utility>

#include "crypt/crypt.h"
#include "crypt/errors.h"
#include "crypt/fernet.h"
#include "storage/document.h"
#include "storage/durable_files.h"
#include "storage/vault_access.h"

namespace vorlask::storage {

namespace fernet = crypt::fernet;

namespace {

// Names both causes, because a token that fails its check doesn't show which one it was.
constexpr const char* kWrongPassword = "wrong master password, or the vault file was changed";

fernet::Key decode_vault_key(const Secret& vault_key, const std::filesystem::path& path) {
  try {
    return fernet::decode_key(vault_key.text(), "storage::open");
  } catch (const crypt::InvalidKeyError&) {
    throw VaultFormatError("storage::open", "'" + path.string() + "' holds no vault key");
  }
}

// The key token of `vault_key` under the password key for `password`, with
// `sealed`'s salt and parameters.
std::string wrap_key(std::string_view password, const Sealed& sealed, const Secret& vault_key) {
  // Reads only the salt and parameters of `sealed`, which must be set before the call; the key
  // token is what the caller fills in from the result.
  const Secret password_key = derive_password_key(password, sealed);
  return seal(fernet::decode_key(password_key.text(), "storage::create"), vault_key.text());
}

// Re-reads the vault under the lock and checks that its key token is still
// the one `vault` was unlocked with.
Sealed reread_locked(Vault& vault, const char* where) {
  Sealed sealed = read_sealed(vault.path());
  // Ordinary saves carry the key token over unchanged, while change_password() seals a new one, so
  // comparing tokens detects a new password without deriving a key. The answer holds only while
  // the caller keeps the lock.
  if (sealed.key_token != VaultAccess::sealed(vault).key_token) {
    throw PasswordChangedError(where, "the master password of '" + vault.path().string() +
                                          "' changed since it was unlocked: unlock it again");
  }
  return sealed;
}

// The file's text for `sealed`, refused when readers would refuse it.
std::string checked_text(const Sealed& sealed, const char* where) {
  std::string text = sealed_text(sealed);
  // A text of exactly kMaxVaultFileSize bytes still passes.
  if (text.size() > kMaxVaultFileSize) {
    throw EntryError(where,
                     "the vault would grow past 64 MiB, which no reader opens: nothing was saved");
  }
  return text;
}

// Puts `sealed` in place as `vault`'s file and makes it what `vault` holds,
// with `document` (and `vault_key`, when it is a new one); when only the
// last sync failed, `vault` holds it all the same before the failure goes on.
void save(Vault& vault, Sealed sealed, Document document, files::Backup backup, const char* where,
          Secret* vault_key = nullptr) {
  // Built before anything is written, so a vault that is too large leaves both file and memory
  // untouched; it must also precede keep(), which moves `sealed` away.
  const std::string text = checked_text(sealed, where);
  const auto keep = [&] {
    VaultAccess::sealed(vault) = std::move(sealed);
    VaultAccess::document(vault) = std::move(document);
    if (vault_key != nullptr) {
      VaultAccess::vault_key(vault) = std::move(*vault_key);
    }
  };
  try {
    files::replace(vault.path(), text, backup, where);
  } catch (const FolderSyncError&) {
    // The new file is in place here, so memory must follow it. After a password change, a Vault
    // still holding the old key token would be refused by the next change().
    keep();
    throw;
  }
  keep();
}

}  // namespace

std::filesystem::path default_vault_path() { return files::default_vault_path(); }

void save_document(Vault& vault, Sealed sealed, Document document, files::Backup backup,
                   const char* where) {
  // open_document() is given this number to read the entries by, so it is set together with the
  // newly sealed token. Salt, parameters and key token stay as passed in, and the password keeps
  // working.
  sealed.version = kVaultVersion;
  sealed.entries_token =
      seal_document(decode_vault_key(VaultAccess::vault_key(vault), vault.path()), document);
  save(vault, std::move(sealed), std::move(document), backup, where);
}

Secret derive_password_key(std::string_view password, const Sealed& sealed) {
  return derive_password_key(password, sealed.salt, sealed.kdf);
}

Vault::Vault(std::filesystem::path file, Secret vault_key, Sealed sealed, Document document)
    : file_(std::move(file)),
      vault_key_(std::move(vault_key)),
      sealed_(std::move(sealed)),
      document_(std::move(document)) {}

Vault create(const std::filesystem::path& path, std::string_view password,
             const ScryptParams& params) {
  constexpr const char* kWhere = "storage::create";
  // Checked before scrypt runs and before a folder is made.
  if (!within_bounds(params)) {
    throw VaultFormatError(kWhere,
                           std::string("scrypt parameters out of bounds (") + kBoundsText + ")");
  }
  const std::filesystem::path file = files::real_path(path);
  const std::filesystem::path folder = file.parent_path();
  files::make_folder(folder, kWhere);

  Sealed sealed;
  // Salt and parameters come first because wrap_key() derives the password key from them.
  sealed.salt = new_salt();
  sealed.kdf = params;
  Secret vault_key(crypt::_createKey());
  sealed.key_token = wrap_key(password, sealed, vault_key);
  Document document;
  sealed.entries_token = seal_document(decode_vault_key(vault_key, file), document);

  // Taken after the slow key derivation, so that the lock is held only while the file is made.
  const files::Lock lock(file, kWhere);
  try {
    files::create(file, sealed_text(sealed), kWhere);
  } catch (const FolderSyncError&) {
    throw;  // the vault is there
  } catch (...) {
    // A lock file that existed before this call is not ours to remove.
    if (lock.made_file()) {
      lock.remove_file();  // nothing of this vault stays behind
    }
    throw;
  }
  return {file, std::move(vault_key), std::move(sealed), std::move(document)};
}

Vault open(const std::filesystem::path& path, const Sealed& sealed, const Secret& password_key) {
  constexpr const char* kWhere = "storage::open";
  const std::filesystem::path file = files::real_path(path);
  const fernet::Key password_key_bytes = fernet::decode_key(password_key.text(), kWhere);
  Secret vault_key;
  try {
    // This is the password check itself: only the right key passes the token's authentication, and
    // no password hash is stored.
    vault_key = Secret(fernet::decrypt(password_key_bytes, sealed.key_token));
  } catch (const crypt::InvalidTokenError&) {
    throw WrongPasswordError(kWhere, kWrongPassword);
  }
  // Past this point the password is known to be right, so a failure here is not reported as
  // WrongPasswordError; merge_copy() relies on that to tell a wrong password from a damaged copy.
  Document document =
      open_document(decode_vault_key(vault_key, file), sealed.entries_token, sealed.version);
  return {file, std::move(vault_key), sealed, std::move(document)};
}

// The password key is dropped on return. A caller that needs it for merge_conflict_copies()
// derives it itself and calls open().
Vault unlock(const std::filesystem::path& path, std::string_view password) {
  const Sealed sealed = read_sealed(path);
  const Secret password_key = derive_password_key(password, sealed);
  return open(path, sealed, password_key);
}

// The token opens only under the same vault key, and change_password() replaces that key: tokens
// made before it then fail in open_aside().
std::string seal_aside(const Vault& vault, std::string_view text) {
  return seal(decode_vault_key(VaultAccess::vault_key(vault), vault.path()), text);
}

Secret open_aside(const Vault& vault, std::string_view token) {
  try {
    return Secret(crypt::fernet::decrypt(
        decode_vault_key(VaultAccess::vault_key(vault), vault.path()), token));
  } catch (const crypt::InvalidTokenError&) {
    throw VaultFormatError("storage::open_aside", "it was sealed under another vault key");
  }
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Takes no lock and never writes. When the password changed, `vault` stays as it was.
Refreshed refresh(Vault& vault) {
  Sealed sealed = read_sealed(vault.path());
  Sealed& held = VaultAccess::sealed(vault);
  if (sealed.key_token != held.key_token) {
    return Refreshed::password_changed;
  }
  // Fernet puts a random IV into each token, so even a save of the same entries gives another
  // token and leads to a reload.
  if (sealed.entries_token == held.entries_token) {
    return Refreshed::unchanged;
  }
  // Decoded before anything in `vault` is touched, so a failure leaves it whole.
  Document document = open_document(decode_vault_key(VaultAccess::vault_key(vault), vault.path()),
                                    sealed.entries_token, sealed.version);
  held = std::move(sealed);
  VaultAccess::document(vault) = std::move(document);
  return Refreshed::reloaded;
}

bool change(Vault& vault, const Edit& edit) {
  constexpr const char* kWhere = "storage::change";
  const files::Lock lock(vault.path(), kWhere);
  Sealed sealed = reread_locked(vault, kWhere);
  const fernet::Key key = decode_vault_key(VaultAccess::vault_key(vault), vault.path());
  // Equal tokens mean that the entries in memory are those of the file, which spares decrypting
  // them. The edit works on a copy either way.
  Document document = sealed.entries_token == VaultAccess::sealed(vault).entries_token
                          ? VaultAccess::document(vault)
                          : open_document(key, sealed.entries_token, sealed.version);
  const std::int64_t now = now_seconds();
  // A refused edit drops the copy: nothing is written, no trash expires, and `vault` doesn't take
  // over newer entries that were read from the file.
  if (!edit(document, now)) {
    return false;
  }
  expire_trash(document, now);
  // Edits may leave the entries in any order, so they are sorted again before they are sealed.
  sort_by_title(document.entries);
  save_document(vault, std::move(sealed), std::move(document), files::Backup::previous, kWhere);
  return true;
}

// Replaces the vault key along with the password, so the entries are sealed anew and neither the
// old password nor the old vault key opens the new file.
Secret change_password(Vault& vault, std::string_view new_password, const ScryptParams& params) {
  constexpr const char* kWhere = "storage::change_password";
  Sealed rewrapped;
  rewrapped.salt = new_salt();
  rewrapped.kdf = params;
  // Derived before the lock is taken: scrypt is slow, and needs nothing of the file.
  Secret vault_key(crypt::_createKey());
  Secret password_key = derive_password_key(new_password, rewrapped);
  rewrapped.key_token = seal(fernet::decode_key(password_key.text(), kWhere), vault_key.text());

  const files::Lock lock(vault.path(), kWhere);
  const Sealed sealed = reread_locked(vault, kWhere);
  Document document =
      sealed.entries_token == VaultAccess::sealed(vault).entries_token
          ? VaultAccess::document(vault)
          : open_document(decode_vault_key(VaultAccess::vault_key(vault), vault.path()),
                          sealed.entries_token, sealed.version);
  // Fields of the file that this program doesn't know are carried over; `rewrapped` started empty
  // and would lose them.
  rewrapped.unknown = sealed.unknown;
  rewrapped.kdf_unknown = sealed.kdf_unknown;
  rewrapped.entries_token = seal_document(decode_vault_key(vault_key, vault.path()), document);
  // The new vault key is handed over by pointer, so that `vault` takes it only together with the
  // file it belongs to.
  save(vault, std::move(rewrapped), std::move(document), files::Backup::same, kWhere, &vault_key);
  // Returned so that the caller can go on using the key without running scrypt again.
  return password_key;
}

}  // namespace vorlask::storage
