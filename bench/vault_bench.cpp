// Costs of the vault: unlocking a vault of 1,000 entries beside bare OpenSSL
// scrypt at the same parameters (the derivation is nearly all of it), sealing
// 10,000 entries for a save (serialising and encrypting, without the file and
// its sync), a whole change of a 10,000-entry vault on a RAM-backed folder,
// and finding entries by a filter over 10,000.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>

#include "common/trace.h"
#include "crypt/fernet.h"
#include "crypt/openssl.h"
#include "storage/sealing.h"
#include "storage/vault.h"

namespace {

using namespace vorlask;

constexpr std::string_view kPassword = "a master password of some length";
constexpr std::string_view kVaultKey = "JsEvaACXJgxELKMObwD1ZQDjC1dHWy87V35Y3e16RuA=";
const storage::ScryptParams kParams{std::uint64_t{1} << 14, 8, 1};

storage::Entries make_entries(int count) {
  storage::Entries entries;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back({"Entry " + n + " of the bench", "user" + n + "@mail.example",
                       "Pw" + n + "-x9!Q#zR4$k", "https://site" + n + ".example.com/login",
                       "notes about account " + n, 1'700'000'000, 1'700'000'000});
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.title < b.title; });
  return entries;
}

// A folder for the bench's vaults, removed afterwards. /dev/shm keeps the
// file system's sync out of the figures where it exists.
class Folder {
 public:
  Folder() {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "vorlask-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A vault file of `count` entries at kParams.
std::filesystem::path make_vault(const Folder& folder, int count) {
  const std::filesystem::path path = folder.path() / "vault.json";
  storage::create(path, kPassword, kParams);
  storage::Vault vault = storage::unlock(path, kPassword);
  storage::Entries entries = make_entries(count);
  storage::change(vault, [&](storage::Entries& into, std::int64_t) { into = entries; });
  return path;
}

void BM_VaultUnlock1000(benchmark::State& state) {
  const trace::Redirect quiet(nullptr);
  const Folder folder;
  const std::filesystem::path path = make_vault(folder, 1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage::unlock(path, kPassword));
  }
}
BENCHMARK(BM_VaultUnlock1000)->Unit(benchmark::kMillisecond);

void BM_BareScrypt(benchmark::State& state) {
  const std::array<unsigned char, 16> salt{};
  std::array<unsigned char, 32> key{};
  for (auto _ : state) {
    crypt::openssl::check(
        EVP_PBE_scrypt(kPassword.data(), kPassword.size(), salt.data(), salt.size(), kParams.n,
                       kParams.r, kParams.p, std::uint64_t{64} << 20, key.data(), key.size()) == 1,
        "EVP_PBE_scrypt");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_BareScrypt)->Unit(benchmark::kMillisecond);

void BM_VaultSeal10000(benchmark::State& state) {
  const storage::Entries entries = make_entries(10'000);
  const crypt::fernet::Key key = crypt::fernet::decode_key(kVaultKey, "bench");
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage::encrypt_entries(key, entries));
  }
}
BENCHMARK(BM_VaultSeal10000)->Unit(benchmark::kMillisecond);

void BM_VaultChange10000(benchmark::State& state) {
  const trace::Redirect quiet(nullptr);
  const Folder folder;
  const std::filesystem::path path = make_vault(folder, 10'000);
  storage::Vault vault = storage::unlock(path, kPassword);
  int round = 0;
  for (auto _ : state) {
    storage::change(vault, [&](storage::Entries& entries, std::int64_t) {
      entries[0].notes = std::to_string(++round);
    });
  }
}
BENCHMARK(BM_VaultChange10000)->Unit(benchmark::kMillisecond);

void BM_VaultMatching10000(benchmark::State& state) {
  const storage::Entries entries = make_entries(10'000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage::matching(entries, "SITE123"));
  }
}
BENCHMARK(BM_VaultMatching10000)->Unit(benchmark::kMicrosecond);

}  // namespace
