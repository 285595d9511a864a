// Costs of encrypting and decrypting a short text, beside the bare OpenSSL
// work a token needs (AES-128-CBC of the padded text, HMAC-SHA256 of the
// signed fields) with contexts kept across iterations, which no per-call
// operation can beat, and beside the draw of a fresh IV. VORLASK_BENCH_TEXT replaces the 32-byte
// text, so that bench/compare_fernet.sh can time the same text in Python.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>

#include <array>
#include <cstdlib>
#include <string>

#include "common/rng.h"
#include "common/trace.h"
#include "crypt/crypt.h"
#include "crypt/fernet.h"
#include "crypt/openssl.h"

namespace {

using namespace vorlask;

constexpr std::string_view kKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";

std::string bench_text() {
  const char* text = std::getenv("VORLASK_BENCH_TEXT");
  return text != nullptr ? text : "a text of exactly thirty-two B..";
}

void BM_CryptEncrypt(benchmark::State& state) {
  const trace::Redirect quiet(nullptr);
  const std::string text = bench_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypt::_encryptThis(kKey, "bench.key", text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CryptEncrypt);

void BM_CryptDecrypt(benchmark::State& state) {
  const trace::Redirect quiet(nullptr);
  const std::string text = bench_text();
  const std::string token = crypt::_encryptThis(kKey, "bench.key", text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypt::_decryptThis(kKey, "bench.key", token));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CryptDecrypt);

void BM_CryptBarePrimitives(benchmark::State& state) {
  using crypt::openssl::check;
  const std::string text = bench_text();
  const crypt::fernet::Key key = crypt::fernet::decode_key(kKey, "bench");
  const crypt::fernet::Iv iv{};
  const std::size_t cipher_size = (text.size() / 16 + 1) * 16;
  std::string raw(crypt::fernet::kHeaderSize + cipher_size + crypt::fernet::kMacSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());

  const crypt::openssl::CipherCtx cipher(EVP_CIPHER_CTX_new());
  const crypt::openssl::MacCtx mac(EVP_MAC_CTX_new(crypt::openssl::hmac()));
  check(cipher && mac, "EVP_*_CTX_new");
  char digest[] = "SHA256";
  const std::array<OSSL_PARAM, 2> params = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end()};
  check(EVP_MAC_CTX_set_params(mac.get(), params.data()) == 1, "EVP_MAC_CTX_set_params");

  for (auto _ : state) {
    int written = 0;
    int last = 0;
    check(EVP_EncryptInit_ex2(cipher.get(), crypt::openssl::aes_128_cbc(), key.encryption().data(),
                              iv.data(), nullptr) == 1 &&
              EVP_EncryptUpdate(cipher.get(), out + crypt::fernet::kHeaderSize, &written,
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size())) == 1 &&
              EVP_EncryptFinal_ex(cipher.get(), out + crypt::fernet::kHeaderSize + written,
                                  &last) == 1,
          "AES-128-CBC");
    std::size_t mac_size = 0;
    check(EVP_MAC_init(mac.get(), key.signing().data(), key.signing().size(), nullptr) == 1 &&
              EVP_MAC_update(mac.get(), out, crypt::fernet::kHeaderSize + cipher_size) == 1 &&
              EVP_MAC_final(mac.get(), out + crypt::fernet::kHeaderSize + cipher_size, &mac_size,
                            crypt::fernet::kMacSize) == 1,
          "HMAC-SHA256");
    benchmark::DoNotOptimize(raw.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CryptBarePrimitives);

// The fresh IV every token needs, from the random source's buffer, as
// encryption draws it.
void BM_CryptIvDraw(benchmark::State& state) {
  crypt::fernet::Iv iv{};
  for (auto _ : state) {
    rng::buffered_bytes(iv);
    benchmark::DoNotOptimize(iv.data());
  }
}
BENCHMARK(BM_CryptIvDraw);

}  // namespace
