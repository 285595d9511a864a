// The primitives on Windows' Cryptography API: Next Generation (bcrypt.dll).
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/rng.h"
#include "crypt/primitives.h"

namespace vorlask::crypt::primitives {
namespace {

constexpr const char* kWhere = "crypt::primitives";

// Throws PlatformError naming `call` and its status unless it succeeded.
void check(NTSTATUS status, const char* call) {
  if (BCRYPT_SUCCESS(status)) {
    return;
  }
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "0x%08lX", static_cast<unsigned long>(status));
  throw PlatformError(kWhere, std::string(call) + " failed with status " + code.data());
}

struct CloseAlgorithm {
  void operator()(BCRYPT_ALG_HANDLE handle) const noexcept {
    BCryptCloseAlgorithmProvider(handle, 0);
  }
};
struct DestroyKey {
  void operator()(BCRYPT_KEY_HANDLE handle) const noexcept { BCryptDestroyKey(handle); }
};
struct DestroyHash {
  void operator()(BCRYPT_HASH_HANDLE handle) const noexcept { BCryptDestroyHash(handle); }
};
using Algorithm = std::unique_ptr<void, CloseAlgorithm>;
using Key = std::unique_ptr<void, DestroyKey>;
using HashObject = std::unique_ptr<void, DestroyHash>;

// Opens the algorithm `name` with `flags`; `setup` adjusts it once.
template <typename Setup>
Algorithm open_algorithm(const wchar_t* name, ULONG flags, Setup setup) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  check(BCryptOpenAlgorithmProvider(&handle, name, nullptr, flags), "BCryptOpenAlgorithmProvider");
  Algorithm algorithm(handle);
  setup(handle);
  return algorithm;
}

// AES in CBC mode, opened once for the process: a provider handle is shared
// by every call and holds no key.
BCRYPT_ALG_HANDLE aes_cbc() {
  static const Algorithm algorithm =
      open_algorithm(BCRYPT_AES_ALGORITHM, 0, [](BCRYPT_ALG_HANDLE handle) {
        // BCryptSetProperty takes the mode's name as bytes, with its final null.
        auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC));
        check(
            BCryptSetProperty(handle, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_CBC), 0),
            "BCryptSetProperty");
      });
  return algorithm.get();
}

// The hashes for HMAC, opened once for the process like aes_cbc().
BCRYPT_ALG_HANDLE hmac_algorithm(Hash hash) {
  const auto open = [](const wchar_t* name) {
    return open_algorithm(name, BCRYPT_ALG_HANDLE_HMAC_FLAG, [](BCRYPT_ALG_HANDLE) {});
  };
  static const std::array<Algorithm, 3> algorithms = {
      open(BCRYPT_SHA1_ALGORITHM), open(BCRYPT_SHA256_ALGORITHM), open(BCRYPT_SHA512_ALGORITHM)};
  return algorithms.at(static_cast<std::size_t>(hash)).get();
}

// CNG's functions take the bytes they only read through non-const pointers.
PUCHAR bytes(std::span<const unsigned char> in) { return const_cast<PUCHAR>(in.data()); }

void aes_128_cbc(bool encrypt, std::span<const unsigned char, 16> key,
                 std::span<const unsigned char, 16> iv, std::span<const unsigned char> in,
                 std::span<unsigned char> out) {
  if (in.size() % 16 != 0 || out.size() != in.size()) {
    throw PlatformError(kWhere, "AES-128-CBC takes whole blocks");
  }
  BCRYPT_KEY_HANDLE handle = nullptr;
  check(BCryptGenerateSymmetricKey(aes_cbc(), &handle, nullptr, 0, bytes(key), key.size(), 0),
        "BCryptGenerateSymmetricKey");
  const Key owned(handle);
  // CNG advances the IV it is given; the caller's stays as it was.
  std::array<unsigned char, 16> chain{};
  std::copy(iv.begin(), iv.end(), chain.begin());
  ULONG written = 0;
  const auto size = static_cast<ULONG>(in.size());
  if (encrypt) {
    check(BCryptEncrypt(handle, bytes(in), size, nullptr, chain.data(), chain.size(), out.data(),
                        size, &written, 0),
          "BCryptEncrypt");
  } else {
    check(BCryptDecrypt(handle, bytes(in), size, nullptr, chain.data(), chain.size(), out.data(),
                        size, &written, 0),
          "BCryptDecrypt");
  }
  if (written != size) {
    throw PlatformError(kWhere, "AES-128-CBC gave a short result");
  }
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
    throw PlatformError(kWhere, "an HMAC's room is not its digest's size");
  }
  BCRYPT_HASH_HANDLE handle = nullptr;
  check(BCryptCreateHash(hmac_algorithm(hash), &handle, nullptr, 0, bytes(key),
                         static_cast<ULONG>(key.size()), 0),
        "BCryptCreateHash");
  const HashObject owned(handle);
  check(BCryptHashData(handle, bytes(data), static_cast<ULONG>(data.size()), 0), "BCryptHashData");
  check(BCryptFinishHash(handle, out.data(), static_cast<ULONG>(out.size()), 0),
        "BCryptFinishHash");
}

bool equal_in_constant_time(std::span<const unsigned char, 32> a,
                            std::span<const unsigned char, 32> b) {
  // Every byte is looked at, and the compiler may not stop at the first
  // difference: the result is only read at the end.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | (a[i] ^ b[i]);
  }
  return difference == 0;
}

void random_bytes(std::span<unsigned char> out) { rng::secure_bytes(out); }

}  // namespace vorlask::crypt::primitives
