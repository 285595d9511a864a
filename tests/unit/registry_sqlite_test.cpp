// The stand-in hive as a file: where keys land in it, what it leaves alone,
// and the modes it gives what it creates. The file is read here with SQLite
// directly, past the registry layer.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/trace.h"
#include "settings/registry.h"
#include "settings/regset.h"
#include "temp_hive.h"

namespace vorlask::registry {
namespace {

constexpr long kBadPathname = 161;  // ERROR_BAD_PATHNAME
constexpr long kBadDb = 1009;       // ERROR_BADDB

struct CloseDb {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

using Rows = std::vector<std::vector<std::string>>;

// Rows of `sql`, run on `file` opened for reading; each row's columns as text.
Rows rows(const std::string& file, const std::string& sql) {
  sqlite3* raw_db = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw_db, SQLITE_OPEN_READONLY, nullptr);
  // SQLite usually hands back a handle even when opening fails, and it must be closed, so it gets
  // its owner before the result is checked.
  const std::unique_ptr<sqlite3, CloseDb> db(raw_db);
  if (opened != SQLITE_OK) {
    ADD_FAILURE() << file << ": " << sqlite3_errstr(opened);
    return {};
  }
  sqlite3_stmt* raw_statement = nullptr;
  const int prepared = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw_statement, nullptr);
  // Declared after the connection, so it is finalized before the connection closes.
  const std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(raw_statement);
  if (prepared != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db.get());
    return {};
  }
  Rows result;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    std::vector<std::string>& row = result.emplace_back();
    for (int column = 0; column < sqlite3_column_count(statement.get()); ++column) {
      const auto* text = sqlite3_column_text(statement.get(), column);
      // Columns are converted to text, so an integer type reads as "1"; NULL becomes an empty
      // string and looks the same as empty text.
      row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
  }
  return result;
}

std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so the result
  // compares with values such as 0755.
  return status.st_mode & 07777;
}

// The code of the RegistryError that `call` throws.
template <typename Call>
long error_of(Call call) {
  try {
    call();
  } catch (const RegistryError& e) {
    return e.code();
  }
  ADD_FAILURE() << "no RegistryError";
  // Reached if nothing is thrown; the failure is already recorded, and 0 matches none of the
  // expected codes.
  return 0;
}

class HiveFile : public ::testing::Test {
 protected:
  vorlask::testing::TempHive hive_;
};

struct Placement {
  std::string path;    // as the 32-bit view names the key
  std::string stored;  // where the file keeps it
};

void PrintTo(const Placement& placement, std::ostream* out) {
  *out << placement.path << " -> " << placement.stored;
}

// TestWithParam would bring in a second Test base beside HiveFile's, so the parameter interface is
// added alone.
class HivePlacement : public HiveFile, public ::testing::WithParamInterface<Placement> {};

TEST_P(HivePlacement, KeyAndStringValueLandWhereTheViewKeepsThem) {
  create_key(GetParam().path);
  open_key(GetParam().path, Access::kAllAccess).set_string("Name", "text");

  EXPECT_EQ(rows(hive_.file(),
                 "SELECT k.path, v.name, v.type, v.data"
                 " FROM reg_values v JOIN reg_keys k ON k.id = v.key_id"),
            (Rows{{GetParam().stored, "Name", "1", "text"}}));
  // Creating a key makes its parents too, so the longest path is the one of the key just created.
  EXPECT_EQ(rows(hive_.file(), "SELECT path FROM reg_keys ORDER BY length(path) DESC LIMIT 1"),
            (Rows{{GetParam().stored}}));
}

// The node is inserted when the first part of the path is exactly SOFTWARE, whatever its case, and
// the next part is not already the node. SOFTWARE further down, or SOFTWAREX, leaves the path as
// it is. The spelling the caller used is kept.
INSTANTIATE_TEST_SUITE_P(
    StandInHive, HivePlacement,
    ::testing::Values(Placement{"SOFTWARE\\KALLENDRY\\SETTINGS",
                                "SOFTWARE\\Wow6432Node\\KALLENDRY\\SETTINGS"},
                      Placement{"software\\Kallendry", "software\\Wow6432Node\\Kallendry"},
                      Placement{"SOFTWARE", "SOFTWARE\\Wow6432Node"},
                      Placement{"SOFTWARE\\wow6432node\\X", "SOFTWARE\\wow6432node\\X"},
                      Placement{"SYSTEM\\SOFTWARE\\X", "SYSTEM\\SOFTWARE\\X"},
                      Placement{"SOFTWAREX\\Y", "SOFTWAREX\\Y"}),
    [](const ::testing::TestParamInfo<Placement>& info) {
      std::string name = info.param.path;
      std::ranges::replace_if(
          name, [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

// Opening, even for full access, must not create the file or its folder. Checking the folder
// covers both.
TEST_F(HiveFile, MissingHiveIsNotCreated) {
  const std::string folder = hive_.folder() + "/machine";
  const HiveOverride missing(folder + "/hive.sqlite");

  EXPECT_EQ(error_of([] { open_key("SOFTWARE", Access::kAllAccess); }), kNotFound);
  EXPECT_EQ(error_of([] { open_key("SOFTWARE", Access::kRead); }), kNotFound);
  const trace::Redirect quiet(nullptr);
  EXPECT_FALSE(regset::store_settings("Editor", "Theme", "dark"));

  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(HiveFile, StoreWithoutTheKeyLeavesTheFileUntouched) {
  create_key("SOFTWARE\\KALLENDRY");
  // The parent key gives the file real content, while the settings key below it is still missing,
  // so the store has something to open and still fails.
  const std::string before = contents(hive_.file());
  ASSERT_FALSE(before.empty());

  const trace::Redirect quiet(nullptr);
  EXPECT_FALSE(regset::store_settings("Editor", "Theme", "dark"));

  EXPECT_EQ(contents(hive_.file()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(hive_.folder()),
                          std::filesystem::directory_iterator()),
            1)
      << "a journal or another file was left beside the hive";
}

TEST_F(HiveFile, CreatedFoldersAndFileAreReadableByAllWhateverTheUmask) {
  const std::string top = hive_.folder() + "/lib";
  const HiveOverride nested(top + "/vorlask/hive.sqlite");
  // The mask 077 would cut 0755 to 0700 and 0644 to 0600, so modes passed at creation are not
  // enough to meet the checks below. It applies to the whole process and is put back before them.
  const mode_t previous = ::umask(077);

  create_key(regset::kSettingsKey);

  ::umask(previous);
  EXPECT_EQ(mode_of(top), 0755u);
  EXPECT_EQ(mode_of(top + "/vorlask"), 0755u);
  EXPECT_EQ(mode_of(top + "/vorlask/hive.sqlite"), 0644u);
}

TEST_F(HiveFile, KeepsARollbackJournalSoThatReadersNeedNoWriteAccess) {
  create_key(regset::kSettingsKey);
  open_key(regset::kSettingsKey, Access::kAllAccess).set_string("n", "x");

  // WAL readers need a shared-memory file beside the database; delete mode removes the journal at
  // each commit and leaves a single file.
  EXPECT_EQ(rows(hive_.file(), "PRAGMA journal_mode"), (Rows{{"delete"}}));
}

TEST_F(HiveFile, ConvertsAHiveLeftInWalModeBackOnWriting) {
  create_key(regset::kSettingsKey);
  {
    // WAL mode is stored in the file and outlasts this connection. The block closes it before the
    // registry writes, because SQLite can't leave WAL mode while another connection is open.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(hive_.file().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    const std::unique_ptr<sqlite3, CloseDb> db(raw);
    ASSERT_EQ(sqlite3_exec(db.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }

  open_key(regset::kSettingsKey, Access::kAllAccess).set_string("n", "x");

  EXPECT_EQ(rows(hive_.file(), "PRAGMA journal_mode"), (Rows{{"delete"}}));
  EXPECT_EQ(open_key(regset::kSettingsKey, Access::kRead).query("n").data, "x");
}

TEST_F(HiveFile, ReaderRollsBackWhatADeadWriterLeftHalfDone) {
  create_key(regset::kSettingsKey);
  open_key(regset::kSettingsKey, Access::kAllAccess).set_string("n", "whole");

  // A writer that dies in the middle of a transaction too big for its cache
  // leaves the file half changed and the journal that undoes it.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(hive_.file().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // A one-page cache pushes changed pages into the file before commit. The 5000 rows, each with
    // 400 hex digits from 200 random bytes, come to about 2 MB. With no COMMIT, and with _exit
    // skipping cleanup, neither SQLite nor the fixture tidies up in the child.
    sqlite3_exec(db,
                 "PRAGMA cache_size = 1; BEGIN IMMEDIATE;"
                 " UPDATE reg_values SET data = 'half';"
                 " WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
                 " INSERT INTO reg_keys (path) SELECT 'filler' || i || hex(randomblob(200)) FROM n",
                 nullptr, nullptr, nullptr);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // Without a journal the child's change was not left half done, and the reader would find the old
  // text with nothing to roll back.
  ASSERT_TRUE(std::filesystem::exists(hive_.file() + "-journal"));

  // Opening for reading still has to undo the change, which writes to the file and then deletes
  // the journal.
  EXPECT_EQ(open_key(regset::kSettingsKey, Access::kRead).query("n").data, "whole");
  EXPECT_FALSE(std::filesystem::exists(hive_.file() + "-journal"));
}

TEST_F(HiveFile, EmptyFileHoldsNoKeyUntilOneIsCreated) {
  std::ofstream(hive_.file()).close();

  // SQLite takes a file of zero bytes as an empty database, so this is a missing key and not a bad
  // hive.
  EXPECT_EQ(error_of([] { open_key("SOFTWARE", Access::kRead); }), kNotFound);
  create_key("SOFTWARE\\X");
  EXPECT_NO_THROW(open_key("SOFTWARE\\X", Access::kRead));
}

TEST_F(HiveFile, FileThatIsNoHiveIsABadDatabase) {
  std::ofstream(hive_.file()) << std::string(4096, '#');
  const std::string before = contents(hive_.file());

  EXPECT_EQ(error_of([] { open_key("SOFTWARE", Access::kRead); }), kBadDb);
  EXPECT_EQ(error_of([] { open_key("SOFTWARE", Access::kAllAccess); }), kBadDb);
  EXPECT_EQ(error_of([] { create_key("SOFTWARE"); }), kBadDb);
  EXPECT_EQ(contents(hive_.file()), before);
}

class BadKeyPaths : public HiveFile, public ::testing::WithParamInterface<std::string> {};

// Each path has an empty part, at the start, the end or in the middle. The code is 161 and not 2
// although no hive exists, so the path is checked before the file is looked for.
TEST_P(BadKeyPaths, AreRefusedAndCreateNothing) {
  const std::string& path = GetParam();
  EXPECT_EQ(error_of([&] { create_key(path); }), kBadPathname);
  EXPECT_EQ(error_of([&] { open_key(path, Access::kRead); }), kBadPathname);
  EXPECT_FALSE(std::filesystem::exists(hive_.file()));
}

INSTANTIATE_TEST_SUITE_P(StandInHive, BadKeyPaths,
                         ::testing::Values("", "\\SOFTWARE", "SOFTWARE\\", "SOFTWARE\\\\X"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return "Path" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace vorlask::registry
