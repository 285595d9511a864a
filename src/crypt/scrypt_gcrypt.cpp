// scrypt on Windows: CNG has no scrypt, so libgcrypt derives it. A file of
// its own, so that only the programs that derive a vault key need
// libgcrypt's DLLs beside them.
#include <gcrypt.h>

#include <climits>
#include <string>

#include "common/error.h"
#include "crypt/primitives.h"

namespace vorlask::crypt::primitives {
namespace {

constexpr const char* kWhere = "crypt::primitives::scrypt";

// libgcrypt's scrypt fixes the block size: its interface has no r.
constexpr std::uint32_t kGcryptBlockSize = 8;

// libgcrypt wants its version checked once before any other call.
void start_gcrypt() {
  static const bool started = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
      throw PlatformError(kWhere, std::string("libgcrypt is older than ") + GCRYPT_VERSION);
    }
    // Nothing here asks for libgcrypt's secure memory: the key is wiped by
    // the caller.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  static_cast<void>(started);
}

}  // namespace

bool scrypt_supports_block_size(std::uint32_t r) { return r == kGcryptBlockSize; }

void scrypt(std::span<const unsigned char> password, std::span<const unsigned char> salt,
            std::uint64_t n, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out) {
  if (!scrypt_supports_block_size(r)) {
    throw PlatformError(
        kWhere, "scrypt with r = " + std::to_string(r) + ": libgcrypt's scrypt takes r = 8 only");
  }
  // libgcrypt takes n as an int.
  if (n > static_cast<std::uint64_t>(INT_MAX)) {
    throw PlatformError(kWhere,
                        "scrypt with n = " + std::to_string(n) + ": too large for libgcrypt");
  }
  start_gcrypt();
  // libgcrypt refuses a null pointer even for an empty text.
  static constexpr unsigned char kNothing = 0;
  const gpg_error_t error =
      gcry_kdf_derive(password.empty() ? &kNothing : password.data(), password.size(),
                      GCRY_KDF_SCRYPT, static_cast<int>(n), salt.empty() ? &kNothing : salt.data(),
                      salt.size(), p, out.size(), out.data());
  if (error != 0) {
    throw PlatformError(kWhere, std::string("gcry_kdf_derive failed: ") + gcry_strerror(error));
  }
}

}  // namespace vorlask::crypt::primitives
