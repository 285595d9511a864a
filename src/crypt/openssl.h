// Owners for the OpenSSL objects the primitives use on Linux, and the check
// every OpenSSL call's result goes through.
#pragma once

#include <openssl/evp.h>

#include <memory>

namespace vorlask::crypt::openssl {

// Calls the OpenSSL function `Free` on the owned pointer.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};

using Cipher = std::unique_ptr<EVP_CIPHER, Deleter<&EVP_CIPHER_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<&EVP_CIPHER_CTX_free>>;
using Mac = std::unique_ptr<EVP_MAC, Deleter<&EVP_MAC_free>>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, Deleter<&EVP_MAC_CTX_free>>;

// Throws PlatformError naming `call` and OpenSSL's first queued error when
// `ok` is false, for OpenSSL calls that return 1 on success, and for the
// pointers of calls that return null on failure. Clears the error queue
// either way.
void check(bool ok, const char* call);

// AES-128-CBC, fetched once for the process: the fetched object is immutable
// and shared by every call. Throws PlatformError if the provider lacks it.
const EVP_CIPHER* aes_128_cbc();

// HMAC, fetched once for the process like aes_128_cbc().
EVP_MAC* hmac();

}  // namespace vorlask::crypt::openssl
