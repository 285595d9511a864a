/*
 * Turns OpenSSL failures into PlatformError and hands out the two algorithm objects, each fetched
 * on first use and kept in a function-local static.
 */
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
  // Entries left in the queue would be reported as the reason for a later, unrelated failure.
  ERR_clear_error();
  throw PlatformError(call, reason);
}

const EVP_CIPHER* aes_128_cbc() {
  // Initialised once even with concurrent first calls; if check throws, the next call fetches
  // again.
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

}  // namespace vorlask::crypt::openssl
