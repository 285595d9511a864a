/*
 * Turns a master password and salt into the text of a Fernet key by way of scrypt. Parameters are
 * checked before any derivation starts, first against the general bounds and then against what
 * this build's scrypt accepts, so refused ones cost no memory or time.
 */
#include "storage/kdf.h"

#include <array>
#include <span>
#include <string>

#include "common/secret.h"
#include "crypt/fernet.h"
#include "crypt/primitives.h"
#include "storage/errors.h"

namespace vorlask::storage {

bool within_bounds(const ScryptParams& params) {
  constexpr ScryptParams kDefaults;
  constexpr std::uint64_t kMaxMemory = std::uint64_t{1} << 30;
  // The limits bind together, not just one by one: n = 2^20, r = 8, p = 4 meets both exactly (2^30
  // bytes, 2^25 work), while r = 16 with that n needs 2^31 bytes and is refused.
  constexpr std::uint64_t kMaxWork = 32 * kDefaults.n * kDefaults.r * kDefaults.p;
  const bool n_ok = params.n >= (std::uint64_t{1} << 14) && params.n <= (std::uint64_t{1} << 20) &&
                    (params.n & (params.n - 1)) == 0;
  if (!n_ok || params.r < 1 || params.r > 16 || params.p < 1 || params.p > 4) {
    return false;
  }
  // Within these ranges the products below can't overflow.
  return std::uint64_t{128} * params.r * params.n <= kMaxMemory &&
         params.n * params.r * params.p <= kMaxWork;
}

std::string new_salt() {
  std::array<unsigned char, 16> salt{};
  crypt::primitives::random_bytes(salt);
  // Raw bytes, zeros possibly among them, so the salt's length must travel with it.
  return {salt.begin(), salt.end()};
}

Secret derive_password_key(std::string_view password, std::string_view salt,
                           const ScryptParams& params) {
  if (!within_bounds(params)) {
    throw VaultFormatError("storage::derive_password_key",
                           std::string("scrypt parameters out of bounds (") + kBoundsText + ")");
  }
  if (!crypt::primitives::scrypt_supports_block_size(params.r)) {
    std::string reason = "the vault's scrypt block size r = ";
    reason += std::to_string(params.r);
    reason +=
        " can't be derived here: this build's scrypt takes r = 8 only (the default); "
        "open the vault with the Linux build";
    throw VaultFormatError("storage::derive_password_key", reason);
  }
  std::array<unsigned char, crypt::fernet::kKeySize> key{};
  const auto as_bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  };
  try {
    crypt::primitives::scrypt(as_bytes(password), as_bytes(salt), params.n, params.r, params.p,
                              key);
  } catch (...) {
    // Unwinding doesn't clear the stack array, which may already hold key bytes.
    wipe(key.data(), key.size());
    throw;
  }
  Secret text(crypt::fernet::encode_base64url(key));
  wipe(key.data(), key.size());
  return text;
}

}  // namespace vorlask::storage
