// The primitives on OpenSSL 3.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/error.h"
#include "crypt/openssl.h"
#include "crypt/primitives.h"

namespace vorlask::crypt::primitives {
namespace {

// EVP_*Update take an int length; a longer input goes through in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// HMAC with `digest` chosen and no key.
openssl::MacCtx unkeyed_hmac(const char* digest) {
  // The context keeps its own reference to the shared EVP_MAC, so freeing the context leaves the
  // MAC fetched.
  openssl::MacCtx ctx(EVP_MAC_CTX_new(openssl::hmac()));
  openssl::check(ctx != nullptr, "EVP_MAC_CTX_new");
  // A length of 0 makes OpenSSL measure the digest's name itself. It reads the list up to the end
  // marker, so that element must stay last.
  const std::array<OSSL_PARAM, 2> params = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_end()};
  openssl::check(EVP_MAC_CTX_set_params(ctx.get(), params.data()) == 1, "EVP_MAC_CTX_set_params");
  return ctx;
}

// HMAC with `hash` chosen and no key: each MAC starts as a copy of it, which
// spares looking the hash up by name on every call. It holds no secret.
const EVP_MAC_CTX* unkeyed(Hash hash) {
  // The order must follow Hash, whose value is the index: sha512 is 2 and finds the third context.
  // If building one throws, the array stays unset and the next call builds it again.
  static const std::array<openssl::MacCtx, 3> contexts = {
      unkeyed_hmac("SHA1"), unkeyed_hmac("SHA256"), unkeyed_hmac("SHA512")};
  return contexts.at(static_cast<std::size_t>(hash)).get();
}

void aes_128_cbc(bool encrypt, std::span<const unsigned char, 16> key,
                 std::span<const unsigned char, 16> iv, std::span<const unsigned char> in,
                 std::span<unsigned char> out) {
  // Tested before any output is written: 20 bytes leave a remainder of 4 and throw, while empty
  // input passes and writes nothing.
  if (in.size() % 16 != 0 || out.size() != in.size()) {
    throw PlatformError("crypt::primitives", "AES-128-CBC takes whole blocks");
  }
  const openssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  openssl::check(ctx != nullptr, "EVP_CIPHER_CTX_new");
  openssl::check(EVP_CipherInit_ex2(ctx.get(), openssl::aes_128_cbc(), key.data(), iv.data(),
                                    encrypt ? 1 : 0, nullptr) == 1,
                 "EVP_CipherInit_ex2");
  // OpenSSL pads by default. Encrypting 32 bytes would then give 48 and run past `out`, and
  // decrypting would try to strip padding that the caller expects to keep.
  openssl::check(EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1, "EVP_CIPHER_CTX_set_padding");
  unsigned char* to = out.data();
  for (std::size_t done = 0; done < in.size();) {
    // A full piece of 2^30 bytes fits an int and is a multiple of 16, so no block is split between
    // calls. The context carries the chaining value on: 2^30 + 32 bytes go through as 2^30, then
    // 32, with the result of a single pass.
    const std::size_t piece = std::min(in.size() - done, kMaxPiece);
    int written = 0;
    openssl::check(
        EVP_CipherUpdate(ctx.get(), to, &written, in.data() + done, static_cast<int>(piece)) == 1,
        "EVP_CipherUpdate");
    done += piece;
    to += written;
  }
  int written = 0;
  // With whole blocks and no padding, nothing is held back for the final call. Any byte it wrote
  // would land beyond `out`, hence the test for 0.
  openssl::check(EVP_CipherFinal_ex(ctx.get(), to, &written) == 1 && written == 0,
                 "EVP_CipherFinal_ex");
}

}  // namespace

void aes_128_cbc_encrypt(std::span<const unsigned char, 16> key,
                         std::span<const unsigned char, 16> iv, std::span<const unsigned char> in,
                         std::span<unsigned char> out) {
  aes_128_cbc(true, key, iv, in, out);
}

void aes_128_cbc_decrypt(std::span<const unsigned char, 16> key,
                         std::span<const unsigned char, 16> iv, std::span<const unsigned char> in,
                         std::span<unsigned char> out) {
  aes_128_cbc(false, key, iv, in, out);
}

void hmac(Hash hash, std::span<const unsigned char> key, std::span<const unsigned char> data,
          std::span<unsigned char> out) {
  if (out.size() != digest_size(hash)) {
    throw PlatformError("crypt::primitives", "an HMAC's room is not its digest's size");
  }
  // The key goes into this copy, never into the shared context, which must stay unkeyed for later
  // calls.
  const openssl::MacCtx ctx(EVP_MAC_CTX_dup(unkeyed(hash)));
  openssl::check(ctx != nullptr, "EVP_MAC_CTX_dup");
  // A null key would mean the context's previous one, which it has none of.
  constexpr unsigned char kNoKey = 0;
  // For an empty key the length is still 0, so kNoKey only supplies a pointer that isn't null. The
  // null parameter list keeps the digest that unkeyed_hmac chose.
  openssl::check(
      EVP_MAC_init(ctx.get(), key.empty() ? &kNoKey : key.data(), key.size(), nullptr) == 1,
      "EVP_MAC_init");
  openssl::check(EVP_MAC_update(ctx.get(), data.data(), data.size()) == 1, "EVP_MAC_update");
  std::size_t written = 0;
  openssl::check(
      EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) == 1 && written == out.size(),
      "EVP_MAC_final");
}

bool equal_in_constant_time(std::span<const unsigned char, 32> a,
                            std::span<const unsigned char, 32> b) {
  // The time depends on the length alone, which the span types fix at 32. Unlike memcmp, a result
  // other than 0 gives no order.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Keys and IVs come from OpenSSL's generator, which reseeds after a fork.
void random_bytes(std::span<unsigned char> out) {
  // Failure can be 0 or -1, so only a result of exactly 1 counts as success.
  openssl::check(RAND_bytes(out.data(), static_cast<int>(out.size())) == 1, "RAND_bytes");
}

void scrypt(std::span<const unsigned char> password, std::span<const unsigned char> salt,
            std::uint64_t n, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out) {
  using Kdf = std::unique_ptr<EVP_KDF, openssl::Deleter<&EVP_KDF_free>>;
  using KdfCtx = std::unique_ptr<EVP_KDF_CTX, openssl::Deleter<&EVP_KDF_CTX_free>>;
  // Fetched on the first call and kept for the process; if the fetch throws, the next call tries
  // again.
  static const Kdf kdf = [] {
    Kdf fetched(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_SCRYPT, nullptr));
    openssl::check(fetched != nullptr, "EVP_KDF_fetch");
    return fetched;
  }();
  const KdfCtx context(EVP_KDF_CTX_new(kdf.get()));
  openssl::check(context != nullptr, "EVP_KDF_CTX_new");
  // What scrypt takes: 128 r (n + 2) bytes for its table, 128 r p for its
  // blocks; OpenSSL's default cap of 32 MiB is below the table of n = 2^17.
  std::uint64_t max_memory = 128 * std::uint64_t{r} * (n + 2 + p) + (std::uint64_t{1} << 20);
  // The list points at the arguments and at max_memory instead of copying them, so they must
  // outlive the derive call. With n = 2^17, r = 8 and p = 1, max_memory is 1024 * 131,075 +
  // 1,048,576 = 135,269,376 bytes.
  const std::array<OSSL_PARAM, 7> params = {
      OSSL_PARAM_construct_octet_string(
          OSSL_KDF_PARAM_PASSWORD, const_cast<unsigned char*>(password.data()), password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                        const_cast<unsigned char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &max_memory),
      OSSL_PARAM_construct_end()};
  openssl::check(EVP_KDF_derive(context.get(), out.data(), out.size(), params.data()) == 1,
                 "EVP_KDF_derive");
}

// Only 0 is refused: scrypt's blocks are 128 r bytes long, so r = 0 would leave them empty.
bool scrypt_supports_block_size(std::uint32_t r) { return r >= 1; }

}  // namespace vorlask::crypt::primitives
