// The password key: scrypt over the master password, within bounds that a
// hostile vault file can't push past.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/secret.h"

namespace vorlask::storage {

// scrypt's cost parameters; the defaults are those of new vaults.
struct ScryptParams {
  std::uint64_t n = std::uint64_t{1} << 17;
  std::uint32_t r = 8;
  std::uint32_t p = 1;
};

// Whether a vault's parameters may be derived with: n a power of two from
// 2^14 to 2^20, r from 1 to 16, p from 1 to 4, at most 1 GiB of memory
// (128 r n bytes) and at most 32 times the defaults' work (n r p).
bool within_bounds(const ScryptParams& params);

// within_bounds() in words, for messages.
inline constexpr const char* kBoundsText =
    "n a power of two from 2^14 to 2^20, r from 1 to 16, p from 1 to 4, at most 1 GiB of "
    "memory (128 r n bytes) and at most 32 times the work of n = 2^17, r = 8, p = 1";

// A new salt: 16 bytes from the system's secure generator. Throws
// PlatformError when it fails.
std::string new_salt();

// The password key of `password` (a Fernet key's text): scrypt under `salt`
// and `params`, 32 bytes, URL-safe base64. Slow by design; it keeps no state
// and may run on any thread. Throws VaultFormatError when `params` are
// outside within_bounds() or have an r that this build's scrypt can't take
// (Windows takes r = 8 alone; nothing is derived then), PlatformError when
// the primitive fails.
Secret derive_password_key(std::string_view password, std::string_view salt,
                           const ScryptParams& params);

}  // namespace vorlask::storage
