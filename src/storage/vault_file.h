// The vault file's outer document: its format and version, the key
// derivation's parameters and the two tokens, as read and checked before any
// key is derived.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/secret.h"
#include "storage/kdf.h"

namespace vorlask::storage {

// The format version this program writes; it reads this one and every
// earlier one.
inline constexpr int kVaultVersion = 2;

// The largest vault file read; anything bigger is refused unread, and no
// change makes a vault bigger.
inline constexpr std::uintmax_t kMaxVaultFileSize = std::uintmax_t{64} << 20;

// A vault file as read and checked, not yet unlocked.
struct Sealed {
  int version = kVaultVersion;
  std::string salt;  // the salt's bytes (16 in vaults made here)
  ScryptParams kdf;
  std::string key_token;      // the vault key, under the password key
  std::string entries_token;  // the entries document, under the vault key
  // Members this program doesn't know, as JSON text (see Version::unknown):
  // the document's own and those of "kdf".
  SecretText unknown;
  SecretText kdf_unknown;
};

// Parses a vault file's text. Throws VaultFormatError, naming `path` only
// for the message, when the text is not a vault this program reads (another
// "format", a higher "version", which it names, a missing or mistyped member,
// a salt that is not base64, nesting beyond the readers' limit) or when its
// scrypt parameters are outside within_bounds().
Sealed parse_sealed(std::string_view text, const std::filesystem::path& path);

// Reads and parses the vault file at `path` as it goes, so that a hostile
// file is refused without being held whole. Throws VaultFileError when it
// can't be read or is larger than kMaxVaultFileSize, VaultFormatError as
// parse_sealed().
Sealed read_sealed(const std::filesystem::path& path);

// The file's text for `sealed`, of version kVaultVersion whatever it was
// read as, members in the documented order and unknown ones after them.
std::string sealed_text(const Sealed& sealed);

}  // namespace vorlask::storage
