// The cryptographic primitives under the token format and the one-time
// codes: AES-128-CBC, HMAC (SHA-1, SHA-256, SHA-512), constant-time
// comparison, secure random bytes, scrypt and wiping.
// OpenSSL 3 supplies them on Linux (primitives_openssl.cpp), Windows' CNG
// on Windows (primitives_cng.cpp, with scrypt from libgcrypt in
// scrypt_gcrypt.cpp); nothing else in the module calls either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorlask::crypt::primitives {

// Encrypts `in`, whole 16-byte blocks, with AES-128 in CBC mode under `key`
// and `iv` into `out`, which has the same size; no padding is added. `in`
// and `out` may be the same bytes. Throws PlatformError when the system's
// cipher fails or `in` is not whole blocks.
void aes_128_cbc_encrypt(std::span<const unsigned char, 16> key,
                         std::span<const unsigned char, 16> iv, std::span<const unsigned char> in,
                         std::span<unsigned char> out);

// The inverse of aes_128_cbc_encrypt: decrypts whole blocks, removes no
// padding. Same sizes and failures.
void aes_128_cbc_decrypt(std::span<const unsigned char, 16> key,
                         std::span<const unsigned char, 16> iv, std::span<const unsigned char> in,
                         std::span<unsigned char> out);

// The hashes HMAC is computed with.
enum class Hash { sha1, sha256, sha512 };

// The size of `hash`'s digest, and so of its MAC, in bytes.
constexpr std::size_t digest_size(Hash hash) {
  switch (hash) {
    case Hash::sha1:
      return 20;
    case Hash::sha256:
      return 32;
    case Hash::sha512:
      return 64;
  }
  return 0;
}

// Computes HMAC with `hash` of `data` under `key`, of any size, into `out`,
// which holds digest_size(hash) bytes. Throws PlatformError when the
// system's hash fails or `out` has another size.
void hmac(Hash hash, std::span<const unsigned char> key, std::span<const unsigned char> data,
          std::span<unsigned char> out);

// HMAC-SHA256 of `data` under a token's 16-byte signing `key`, as hmac().
inline void hmac_sha256(std::span<const unsigned char, 16> key, std::span<const unsigned char> data,
                        std::span<unsigned char, 32> out) {
  hmac(Hash::sha256, key, data, out);
}

// Returns whether the MACs `a` and `b` hold the same bytes, taking the same
// time wherever they differ.
bool equal_in_constant_time(std::span<const unsigned char, 32> a,
                            std::span<const unsigned char, 32> b);

// Fills `out` from the system's secure generator. Throws PlatformError when
// it fails.
void random_bytes(std::span<unsigned char> out);

// Derives `out` from `password` and `salt` with scrypt (RFC 7914) at cost
// n (a power of two), r and p, allowing it the memory those take. The
// caller bounds the cost: nothing here refuses a large one. Throws
// PlatformError when the system's implementation fails or can't take r
// (see scrypt_supports_block_size). OpenSSL derives it on Linux, libgcrypt
// on Windows (scrypt_gcrypt.cpp), as CNG has no scrypt.
void scrypt(std::span<const unsigned char> password, std::span<const unsigned char> salt,
            std::uint64_t n, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out);

// Whether scrypt() takes the block size `r`: any on OpenSSL, 8 alone on
// Windows, whose libgcrypt fixes it.
bool scrypt_supports_block_size(std::uint32_t r);

}  // namespace vorlask::crypt::primitives
