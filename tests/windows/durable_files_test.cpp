// Durable files on Windows alone: the real path, a lock that is a link, and
// the default vault path. What every system does is in
// tests/unit/durable_files_contract_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "file_contents.h"
#include "storage/durable_files.h"
#include "storage/errors.h"

namespace vorlask::storage {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

// A symbolic link, where this Windows lets the user make one (developer
// mode, an administrator); false where it doesn't. Wine 8 says it made one
// and makes nothing: the link is looked for.
bool make_link(const fs::path& link, const fs::path& target, bool folder) {
  // Windows keeps file and folder links apart, so the kind is given when the link is made. The
  // unprivileged flag lets developer mode make one without elevation.
  const DWORD flags =
      (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first comparison a link that isn't
  // there would pass the reparse point test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Sets an environment variable for the test's time, as the process sees it
// through GetEnvironmentVariableW.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    // With no buffer the call returns the size including the final null, and 0 for a variable that
    // isn't set. For a value of 4 characters it gives 5 here, and the second call gives 4, which
    // cuts the null off. A variable set to nothing gives 1, so it is kept as an empty string and
    // not taken for unset.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size > 0) {
      std::wstring old(size, L'\0');
      old.resize(GetEnvironmentVariableW(name, old.data(), size));
      old_ = old;
    }
    SetEnvironmentVariableW(name, value);
  }
  // A null value deletes the variable, which puts back the state where it wasn't set.
  ~EnvironmentVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

class WindowsDurableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs at the same time, and tests within a run, out
    // of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("vorlask-files-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are used again, so an old folder may have this name; its files would upset the
    // exact lists the tests compare.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
  void TearDown() override {
    // A read-only file can refuse deletion, so attributes are reset before the folder is removed.
    for (const auto& item : fs::recursive_directory_iterator(dir_)) {
      SetFileAttributesW(item.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(dir_);
  }

  fs::path file() const { return dir_ / "vault.json"; }

  fs::path dir_;
};

TEST_F(WindowsDurableFilesTest, RealPathIsAbsoluteAndHasNoPrefix) {
  fs::create_directory(dir_ / "real");
  // Expected paths are built on this result and not on dir_, because the temporary folder's own
  // path may hold links or short names that resolving changes.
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
  // The working directory belongs to the whole process, and Windows won't remove a folder in use
  // as one, so it is put back before TearDown.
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
  // Two links are followed here, the folder's and then the file's, so the result has the target's
  // name and not "vault.json".
  EXPECT_EQ(files::real_path(dir_ / "link" / "vault.json"), folder / "target.json");
}

TEST_F(WindowsDurableFilesTest, ALockThatIsALinkIsRefused) {
  // The target exists, so the refusal can't come from a link that leads nowhere.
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
    // The relative value must be dropped, not made absolute against the working directory, which
    // would leave "relative" as the folder above.
    EXPECT_NE(path.parent_path().parent_path().filename(), "relative");
  }
}

}  // namespace
}  // namespace vorlask::storage
