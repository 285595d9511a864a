// The vault window's list of a 10,000-entry vault: opening it once the
// master password's key is derived (reading the vault and filling and
// painting the table), and narrowing it by one typed character. Run with
// QT_QPA_PLATFORM=offscreen; the goal is at most 50 ms for each.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <filesystem>
#include <string>

#include "app/qt/entry_table.h"
#include "common/trace.h"
#include "storage/vault.h"

namespace {

using namespace vorlask;

constexpr int kEntries = 10'000;
constexpr char kPassword[] = "bench master password";

// A vault of kEntries entries on disk, its key derived once: scrypt is not
// what is measured.
struct BigVault {
  std::filesystem::path folder;
  std::filesystem::path path;
  storage::Sealed sealed;
  storage::Secret key;

  BigVault() {
    folder =
        std::filesystem::temp_directory_path() / ("vorlask-bench-" + std::to_string(::getpid()));
    path = folder / "vault.json";
    storage::Vault vault =
        storage::create(path, kPassword, storage::ScryptParams{std::uint64_t{1} << 14, 8, 1});
    storage::change(vault, [](storage::Document& document, std::int64_t now) {
      static const char* const kWords[] = {"mail", "bank",  "shop", "forum",  "cloud",
                                           "news", "games", "work", "school", "travel"};
      storage::Entries entries;
      entries.reserve(kEntries);
      for (int i = 0; i < kEntries; ++i) {
        const std::string word = kWords[i % 10];
        storage::Entry& entry = entries.emplace_back();
        entry.title = word + " account " + std::to_string(i);
        entry.username = "user" + std::to_string(i * 7919 % kEntries) + "@" + word + ".example";
        entry.password = "Pw-" + std::to_string(i * 104729);
        entry.url = "https://" + word + std::to_string(i % 97) + ".example/login";
        entry.notes = "kept since " + std::to_string(2000 + i % 25);
      }
      // One sort for them all, rather than an insertion each.
      return storage::add_all(document, std::move(entries), now).count > 0;
    });
    sealed = storage::read_sealed(path);
    key = storage::derive_password_key(kPassword, sealed);
  }
  ~BigVault() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  BigVault(const BigVault&) = delete;
  BigVault& operator=(const BigVault&) = delete;
};

BigVault& big_vault() {
  static BigVault vault;
  return vault;
}

// The list as the vault window shows it.
struct List {
  app::EntryTable table;
  QTableView view;

  List() {
    view.setModel(&table);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view.setSortingEnabled(true);
    view.sortByColumn(0, Qt::AscendingOrder);
    view.resize(700, 480);
    view.show();
    QCoreApplication::processEvents();
  }

  // Draws the list now, as the next paint event would.
  void paint() {
    view.selectRow(0);
    view.viewport()->repaint();
  }
};

void BM_OpenList(benchmark::State& state) {
  BigVault& vault = big_vault();
  List list;
  for (auto _ : state) {
    storage::Vault unlocked = storage::open(vault.path, vault.sealed, vault.key);
    list.table.show_entries(&unlocked.entries());
    list.paint();
    state.PauseTiming();
    list.table.show_entries(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenList)->Unit(benchmark::kMillisecond);

// The table's share of BM_OpenList: the entries are read already.
void BM_FillList(benchmark::State& state) {
  BigVault& vault = big_vault();
  const storage::Vault unlocked = storage::open(vault.path, vault.sealed, vault.key);
  List list;
  for (auto _ : state) {
    list.table.show_entries(&unlocked.entries());
    list.paint();
    state.PauseTiming();
    list.table.show_entries(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FillList)->Unit(benchmark::kMillisecond);

void BM_NarrowByOneCharacter(benchmark::State& state) {
  BigVault& vault = big_vault();
  const storage::Vault unlocked = storage::open(vault.path, vault.sealed, vault.key);
  List list;
  list.table.show_entries(&unlocked.entries());
  for (auto _ : state) {
    list.table.set_filter(&unlocked.entries(), "s");
    list.paint();
    state.PauseTiming();
    list.table.set_filter(&unlocked.entries(), "");
    list.paint();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NarrowByOneCharacter)->Unit(benchmark::kMillisecond);

void BM_NarrowFurther(benchmark::State& state) {
  BigVault& vault = big_vault();
  const storage::Vault unlocked = storage::open(vault.path, vault.sealed, vault.key);
  List list;
  list.table.show_entries(&unlocked.entries());
  for (auto _ : state) {
    list.table.set_filter(&unlocked.entries(), "sh");
    list.paint();
    state.PauseTiming();
    list.table.set_filter(&unlocked.entries(), "s");
    list.paint();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NarrowFurther)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const trace::Redirect quiet(nullptr);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
