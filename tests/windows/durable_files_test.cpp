// Durable files on Windows: saves whole with their backup, read-only files
// refused, the lock, what an interrupted save left, the real path and the
// default vault path.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access_rules.h"
#include "storage/durable_files.h"
#include "storage/errors.h"

namespace vorlask::storage {
namespace {

namespace fs = std::filesystem;
using testing::expect_owner_only;

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A symbolic link, where this Windows lets the user make one (developer
// mode, an administrator); false where it doesn't. Wine 8 says it made one
// and makes nothing: the link is looked for.
bool make_link(const fs::path& link, const fs::path& target, bool folder) {
  const DWORD flags =
      (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Sets an environment variable for the test's time, as the process sees it
// through GetEnvironmentVariableW.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size > 0) {
      std::wstring old(size, L'\0');
      old.resize(GetEnvironmentVariableW(name, old.data(), size));
      old_ = old;
    }
    SetEnvironmentVariableW(name, value);
  }
  ~EnvironmentVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

class WindowsDurableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorlask-files-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
  void TearDown() override {
    for (const auto& item : fs::recursive_directory_iterator(dir_)) {
      SetFileAttributesW(item.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(dir_);
  }

  fs::path file() const { return dir_ / "vault.json"; }

  fs::path dir_;
};

TEST_F(WindowsDurableFilesTest, WriteNewAndCreateMakePrivateFilesAndNeverReplaceOne) {
  files::write_new(dir_ / "export.csv", "first", "test");
  EXPECT_EQ(content_of(dir_ / "export.csv"), "first");
  expect_owner_only(dir_ / "export.csv");
  EXPECT_THROW(files::write_new(dir_ / "export.csv", "second", "test"), VaultFileError);
  EXPECT_EQ(content_of(dir_ / "export.csv"), "first");

  files::create(file(), "first", "test");
  EXPECT_EQ(content_of(file()), "first");
  expect_owner_only(file());
  EXPECT_THROW(files::create(file(), "second", "test"), VaultFileError);
  EXPECT_EQ(content_of(file()), "first");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"export.csv", "vault.json"}));
}

TEST_F(WindowsDurableFilesTest, ReadWholeReadsUpToItsLimit) {
  write_file(file(), "twelve bytes");
  EXPECT_EQ(files::read_whole(file(), 12, "test"), "twelve bytes");
  EXPECT_THROW(files::read_whole(file(), 11, "test"), VaultFileError);
  EXPECT_THROW(files::read_whole(dir_ / "missing", 100, "test"), VaultFileError);
  try {
    files::read_whole(dir_, 100, "test");
    ADD_FAILURE() << "read a folder";
  } catch (const VaultFileError& e) {
    EXPECT_NE(e.reason().find("not a file"), std::string::npos) << e.what();
  }
  write_file(file(), "");
  EXPECT_EQ(files::read_whole(file(), 0, "test"), "");
}

TEST_F(WindowsDurableFilesTest, AnInputFileReadsNoFurtherThanItsLimit) {
  // Grown past its limit while read: refused, and no more than the limit and
  // a byte read. (Wine refuses to rename a file over one open for reading,
  // so a file replaced after it was opened is tested on Linux only.)
  write_file(file(), "twelve bytes");
  files::InputFile growing(file(), 20, "test");
  EXPECT_EQ(growing.size(), 12U);
  std::ofstream(file(), std::ios::binary | std::ios::app) << std::string(100, 'y');
  std::array<char, 64> bytes{};
  std::size_t read = 0;
  const auto read_to_the_end = [&] {
    for (std::size_t got = 1; got != 0; read += got) {
      got = growing.read(bytes);
    }
  };
  EXPECT_THROW(read_to_the_end(), VaultFileError);
  EXPECT_LE(read, 21U);
  EXPECT_THROW(files::InputFile(file(), 111, "test"), VaultFileError);
  EXPECT_EQ(files::InputFile(file(), 112, "test").size(), 112U);
}

TEST_F(WindowsDurableFilesTest, ReplaceKeepsAWholeFileAndTheBackupAsAsked) {
  write_file(file(), "one");
  files::replace(file(), "two", files::Backup::previous, "test");
  EXPECT_EQ(content_of(file()), "two");
  EXPECT_EQ(content_of(files::beside(file(), ".bak")), "one");

  files::replace(file(), "three", files::Backup::none, "test");
  EXPECT_EQ(content_of(file()), "three");
  EXPECT_EQ(content_of(files::beside(file(), ".bak")), "one");

  files::replace(file(), "four", files::Backup::same, "test");
  EXPECT_EQ(content_of(file()), "four");
  EXPECT_EQ(content_of(files::beside(file(), ".bak")), "four");
  // The backup is a file of its own: the next replace leaves it as it was.
  files::replace(file(), "five", files::Backup::none, "test");
  EXPECT_EQ(content_of(file()), "five");
  EXPECT_EQ(content_of(files::beside(file(), ".bak")), "four");

  // A large file arrives whole.
  std::string large(3 << 20, 'x');
  for (std::size_t i = 0; i < large.size(); i += 4093) {
    large[i] = static_cast<char>('a' + i % 26);
  }
  files::replace(file(), large, files::Backup::previous, "test");
  EXPECT_EQ(content_of(file()), large);
  EXPECT_EQ(content_of(files::beside(file(), ".bak")), "five");

  expect_owner_only(file());
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"vault.json", "vault.json.bak"}));
}

TEST_F(WindowsDurableFilesTest, AReadOnlyFileIsRefused) {
  write_file(file(), "one");
  ASSERT_TRUE(SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    files::replace(file(), "two", files::Backup::previous, "test");
    ADD_FAILURE() << "replaced a read-only file";
  } catch (const VaultFileError& e) {
    EXPECT_NE(e.reason().find("read-only"), std::string::npos) << e.what();
    EXPECT_NE(e.reason().find(file().string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(content_of(file()), "one");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"vault.json"});
}

TEST_F(WindowsDurableFilesTest, ReplaceRemovesWhatAnInterruptedOneLeft) {
  write_file(file(), "one");
  write_file(dir_ / ".vault.json.new-0123456789abcdef", "half");
  write_file(dir_ / ".vault.json.new-0123456789abcdef.bak", "half");
  write_file(dir_ / ".other.json.new-0123456789abcdef", "not ours");
  files::replace(file(), "two", files::Backup::previous, "test");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{".other.json.new-0123456789abcdef",
                                                      "vault.json", "vault.json.bak"}));
  EXPECT_EQ(content_of(file()), "two");
  EXPECT_EQ(content_of(files::beside(file(), ".bak")), "one");
}

TEST_F(WindowsDurableFilesTest, AFailedReplaceLeavesTheFileAndNothingElse) {
  write_file(file(), "one");
  // A folder where the backup goes: the backup can't be put in place.
  fs::create_directory(files::beside(file(), ".bak"));
  EXPECT_THROW(files::replace(file(), "two", files::Backup::previous, "test"), VaultFileError);
  EXPECT_EQ(content_of(file()), "one");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"vault.json", "vault.json.bak"}));
}

TEST_F(WindowsDurableFilesTest, RealPathIsAbsoluteAndHasNoPrefix) {
  fs::create_directory(dir_ / "real");
  const fs::path folder = files::real_path(dir_ / "real");
  EXPECT_TRUE(folder.is_absolute()) << folder.string();
  EXPECT_FALSE(folder.native().starts_with(L"\\\\?\\")) << folder.string();
  EXPECT_EQ(folder.filename(), "real");
  // A file not made yet, even in a folder not made yet: what exists is
  // resolved, the rest added.
  EXPECT_EQ(files::real_path(dir_ / "real" / "vault.json"), folder / "vault.json");
  EXPECT_EQ(files::real_path(dir_ / "real" / "new" / "vault.json"), folder / "new" / "vault.json");
  write_file(dir_ / "real" / "vault.json", "x");
  EXPECT_EQ(files::real_path(dir_ / "real" / "vault.json"), folder / "vault.json");
  EXPECT_EQ(files::real_path(dir_ / "real" / ".." / "real" / "vault.json"), folder / "vault.json");

  const fs::path previous = fs::current_path();
  fs::current_path(dir_ / "real");
  const fs::path relative = files::real_path("vault.json");
  fs::current_path(previous);
  EXPECT_EQ(relative, folder / "vault.json");
}

TEST_F(WindowsDurableFilesTest, RealPathFollowsLinks) {
  fs::create_directory(dir_ / "real");
  if (!make_link(dir_ / "link", dir_ / "real", true)) {
    GTEST_SKIP() << "this user can't make symbolic links";
  }
  const fs::path folder = files::real_path(dir_ / "real");
  EXPECT_EQ(files::real_path(dir_ / "link" / "vault.json"), folder / "vault.json");
  write_file(folder / "target.json", "x");
  ASSERT_TRUE(make_link(folder / "vault.json", folder / "target.json", false));
  EXPECT_EQ(files::real_path(dir_ / "link" / "vault.json"), folder / "target.json");
}

TEST_F(WindowsDurableFilesTest, ALockIsMadePrivateOnceAndCanBeTakenAway) {
  {
    const files::Lock lock(file(), "test");
    EXPECT_TRUE(lock.made_file());
    expect_owner_only(files::beside(file(), ".lock"));
  }
  {
    const files::Lock lock(file(), "test");
    EXPECT_FALSE(lock.made_file());
    lock.remove_file();
  }
  EXPECT_FALSE(fs::exists(files::beside(file(), ".lock")));
  EXPECT_THROW(files::Lock(dir_ / "missing" / "vault.json", "test"), VaultFileError);
}

TEST_F(WindowsDurableFilesTest, ALockThatIsALinkIsRefused) {
  write_file(dir_ / "elsewhere", "");
  if (!make_link(files::beside(file(), ".lock"), dir_ / "elsewhere", false)) {
    GTEST_SKIP() << "this user can't make symbolic links";
  }
  try {
    const files::Lock lock(file(), "test");
    ADD_FAILURE() << "locked through a link";
  } catch (const VaultFileError& e) {
    EXPECT_NE(e.reason().find("link"), std::string::npos) << e.what();
  }
}

TEST_F(WindowsDurableFilesTest, ASecondLockWaitsForTheFirstAndTellsOfTheWaitOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<fs::path> told;
  files::set_wait_notice([&](const fs::path& lock) {
    const std::lock_guard<std::mutex> guard(mutex);
    told.push_back(lock);
    changed.notify_all();
  });
  struct ResetNotice {
    ~ResetNotice() { files::set_wait_notice(nullptr); }
  } reset;

  std::optional<files::Lock> first(std::in_place, file(), "test");
  std::atomic<bool> second_held{false};
  std::string second_error;
  std::thread second([&] {
    try {
      const files::Lock lock(file(), "test");
      second_held = true;
    } catch (const VaultFileError& e) {
      second_error = e.what();
    }
  });
  {
    // The first is held until the second tells of its wait; the bound only
    // keeps a broken notice from hanging the test.
    std::unique_lock<std::mutex> guard(mutex);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return !told.empty(); }));
  }
  EXPECT_FALSE(second_held);
  first.reset();
  second.join();
  EXPECT_TRUE(second_held) << second_error;
  EXPECT_EQ(told, std::vector<fs::path>{files::beside(file(), ".lock")});

  // A lock that is free is taken without a word.
  told.clear();
  { const files::Lock again(file(), "test"); }
  EXPECT_TRUE(told.empty());
}

TEST_F(WindowsDurableFilesTest, MakeFolderMakesAPrivateFolderAndTheOnesAbove) {
  const fs::path folder = dir_ / "above" / "Vorlask";
  files::make_folder(folder, "test");
  EXPECT_TRUE(fs::is_directory(folder));
  expect_owner_only(folder);
  files::make_folder(folder, "test");  // one that exists is left as it is
  write_file(dir_ / "plain", "");
  EXPECT_THROW(files::make_folder(dir_ / "plain" / "Vorlask", "test"), VaultFileError);
}

TEST(WindowsDefaultVaultPath, IsInTheRoamingApplicationData) {
  {
    const EnvironmentVariable app_data(L"APPDATA", L"C:\\data\\here");
    EXPECT_EQ(files::default_vault_path(), fs::path(L"C:\\data\\here\\Vorlask\\vault.json"));
  }
  // Unset or relative: the known folder itself.
  for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L"relative"}) {
    const EnvironmentVariable app_data(L"APPDATA", value);
    const fs::path path = files::default_vault_path();
    EXPECT_TRUE(path.is_absolute()) << path.string();
    EXPECT_EQ(path.filename(), "vault.json");
    EXPECT_EQ(path.parent_path().filename(), "Vorlask");
    EXPECT_NE(path.parent_path().parent_path().filename(), "relative");
  }
}

}  // namespace
}  // namespace vorlask::storage
