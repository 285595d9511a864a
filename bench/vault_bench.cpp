// Costs of the vault: unlocking a vault of 1,000 entries beside bare OpenSSL
// scrypt at the same parameters (the derivation is nearly all of it), sealing
// 10,000 entries with 3 earlier versions each for a save (serialising and
// encrypting, without the file and its sync), a whole change of a
// 10,000-entry vault on a RAM-backed folder, finding entries by a filter over
// 10,000, importing a CSV of 100,000 rows given in title order and in
// reverse (the two should cost about the same), importing one row whose
// notes are 1 MB and 8 MB (the second should cost about 8 times the first),
// merging two copies of 10,000 entries that differ in every entry, and
// unlocking with and without a sync conflict copy under the same key to
// merge.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "common/trace.h"
#include "crypt/fernet.h"
#include "crypt/openssl.h"
#include "storage/csv.h"
#include "storage/document.h"
#include "storage/durable_files.h"
#include "storage/merge.h"
#include "storage/sync.h"
#include "storage/vault.h"

namespace {

using namespace vorlask;

constexpr std::string_view kPassword = "a master password of some length";
constexpr std::string_view kVaultKey = "JsEvaACXJgxELKMObwD1ZQDjC1dHWy87V35Y3e16RuA=";
const storage::ScryptParams kParams{std::uint64_t{1} << 14, 8, 1};

storage::Entries make_entries(int count, int history = 0) {
  storage::Entries entries;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    storage::Entry entry;
    entry.id = storage::new_id();
    entry.title = "Entry " + n + " of the bench";
    entry.username = "user" + n + "@mail.example";
    entry.password = "Pw" + n + "-x9!Q#zR4$k";
    entry.url = "https://site" + n + ".example.com/login";
    entry.notes = "notes about account " + n;
    entry.created = entry.modified = 1'700'000'000;
    for (int k = 0; k < history; ++k) {
      storage::Version earlier = entry;
      earlier.password += std::to_string(k);
      earlier.modified -= k + 1;
      entry.history.push_back(std::move(earlier));
    }
    entries.push_back(std::move(entry));
  }
  storage::sort_by_title(entries);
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
  storage::change(vault, [&](storage::Document& document, std::int64_t) {
    document.entries = entries;
    return true;
  });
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
  storage::Document document;
  document.entries = make_entries(10'000, 3);
  const crypt::fernet::Key key = crypt::fernet::decode_key(kVaultKey, "bench");
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage::seal_document(key, document));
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
    storage::change(vault, [&](storage::Document& document, std::int64_t) {
      document.entries[0].notes = std::to_string(++round);
      return true;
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

// Imports a CSV of 100,000 rows into a vault that holds 1,000 of the same
// titles, so that a hundredth of them are renamed: reading the CSV and adding
// its entries, as `vault import` does before its save. state.range(0) is 1
// for rows in title order and 0 for the reverse.
void BM_VaultImport100000(benchmark::State& state) {
  const storage::Entries existing = make_entries(1'000);
  storage::Entries rows = make_entries(100'000);
  if (state.range(0) == 0) {
    std::reverse(rows.begin(), rows.end());
  }
  const SecretText csv = storage::to_csv(rows);
  for (auto _ : state) {
    state.PauseTiming();
    storage::Document document;
    document.entries = existing;
    state.ResumeTiming();
    storage::CsvEntries read = storage::from_csv(csv);
    benchmark::DoNotOptimize(storage::add_all(document, std::move(read.entries), 1'700'000'000));
  }
}
BENCHMARK(BM_VaultImport100000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Imports one row whose notes cell holds state.range(0) MB of lines, quoted
// as exports quote a text with line breaks: the parser's field buffer grows
// to the cell's size.
void BM_VaultImportLargeNotes(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  SecretText csv = "title,notes\r\nLarge,\"";
  csv.reserve(size + 64);
  while (csv.size() < size) {
    csv += "a line of notes, of some length\n";
  }
  csv += "\"\r\n";
  for (auto _ : state) {
    storage::Document document;
    storage::CsvEntries read = storage::from_csv(csv);
    benchmark::DoNotOptimize(storage::add_all(document, std::move(read.entries), 1'700'000'000));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(csv.size()));
}
BENCHMARK(BM_VaultImportLargeNotes)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Merges two copies of 10,000 entries with 3 earlier versions each, changed
// apart in every entry: on the other side each entry has a newer password,
// its version before joined the front of its history as update() does, with
// the counters update() gives them.
void BM_VaultMerge10000(benchmark::State& state) {
  storage::Document mine;
  mine.entries = make_entries(10'000, 3);
  for (storage::Entry& entry : mine.entries) {
    entry.clock = 4;
    for (std::size_t k = 0; k < entry.history.size(); ++k) {
      entry.history[k].clock = 3 - k;
      entry.history[k].replaced = 4 - k;
    }
  }
  storage::Document theirs = mine;
  for (storage::Entry& entry : theirs.entries) {
    storage::Version earlier = entry;
    earlier.unknown.clear();
    earlier.replaced = 5;
    entry.history.pop_back();
    entry.history.insert(entry.history.begin(), std::move(earlier));
    entry.password += "-changed";
    entry.modified += 60;
    entry.clock = 5;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage::merge(mine, theirs));
  }
}
BENCHMARK(BM_VaultMerge10000)->Unit(benchmark::kMillisecond);

// Unlocking a vault of 1,000 entries as the command line does, then merging
// the sync conflict copies beside it: none (0), or one under the same key
// that changed one entry (1), put back before each run.
void BM_VaultUnlockMergingCopies(benchmark::State& state) {
  const trace::Redirect quiet(nullptr);
  const Folder folder;
  const std::filesystem::path path = make_vault(folder, 1000);
  const std::filesystem::path copy =
      folder.path() / "vault.sync-conflict-20261215-163048-3NYKZMH.json";
  const std::filesystem::path changed = folder.path() / "changed";
  std::filesystem::copy_file(path, changed);
  {
    storage::Vault other = storage::unlock(changed, kPassword);
    storage::change(other, [](storage::Document& document, std::int64_t now) {
      storage::Version texts = document.entries.front();
      texts.password += " changed elsewhere";
      return storage::update(document, document.entries.front().id, texts, now);
    });
  }
  const storage::SecretText original =
      storage::files::read_whole(path, storage::kMaxVaultFileSize, "bench");
  for (auto _ : state) {
    state.PauseTiming();
    storage::files::replace(path, original, storage::files::Backup::none, "bench");
    if (state.range(0) == 1) {
      std::filesystem::copy_file(changed, copy, std::filesystem::copy_options::overwrite_existing);
    }
    state.ResumeTiming();
    const storage::Sealed sealed = storage::read_sealed(path);
    const storage::Secret key = storage::derive_password_key(kPassword, sealed);
    storage::Vault vault = storage::open(path, sealed, key);
    benchmark::DoNotOptimize(storage::merge_conflict_copies(vault, key));
  }
}
BENCHMARK(BM_VaultUnlockMergingCopies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
