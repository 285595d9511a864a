#include "crypt/openssl.h"

#include <openssl/core_names.h>
#include <openssl/err.h>

#include <array>
#include <string>

#include "common/error.h"

namespace vorlask::crypt::openssl {

void check(bool ok, const char* call) {
  if (ok) {
    return;
  }
  std::string reason = "OpenSSL failed";
  if (const unsigned long code = ERR_get_error(); code != 0) {
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    reason = reason + ": " + text.data();
  }
  ERR_clear_error();
  throw PlatformError(call, reason);
}

const EVP_CIPHER* aes_128_cbc() {
  static const Cipher cipher = [] {
    Cipher fetched(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr));
    check(fetched != nullptr, "EVP_CIPHER_fetch");
    return fetched;
  }();
  return cipher.get();
}

EVP_MAC* hmac() {
  static const Mac mac = [] {
    Mac fetched(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
    check(fetched != nullptr, "EVP_MAC_fetch");
    return fetched;
  }();
  return mac.get();
}

namespace {

// HMAC with SHA-256 chosen and no key: each MAC starts as a copy of it, which
// spares looking SHA-256 up by name on every call. It holds no secret.
const EVP_MAC_CTX* hmac_sha256_unkeyed() {
  static const MacCtx unkeyed = [] {
    MacCtx ctx(EVP_MAC_CTX_new(hmac()));
    check(ctx != nullptr, "EVP_MAC_CTX_new");
    char digest[] = "SHA256";
    const std::array<OSSL_PARAM, 2> params = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    check(EVP_MAC_CTX_set_params(ctx.get(), params.data()) == 1, "EVP_MAC_CTX_set_params");
    return ctx;
  }();
  return unkeyed.get();
}

}  // namespace

void hmac_sha256(std::span<const unsigned char, 16> key, std::span<const unsigned char> data,
                 std::span<unsigned char, 32> out) {
  const MacCtx ctx(EVP_MAC_CTX_dup(hmac_sha256_unkeyed()));
  check(ctx != nullptr, "EVP_MAC_CTX_dup");
  check(EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr) == 1, "EVP_MAC_init");
  check(EVP_MAC_update(ctx.get(), data.data(), data.size()) == 1, "EVP_MAC_update");
  std::size_t written = 0;
  check(EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) == 1 && written == out.size(),
        "EVP_MAC_final");
}

}  // namespace vorlask::crypt::openssl
