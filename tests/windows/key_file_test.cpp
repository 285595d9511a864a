// Key files on Windows: written whole or not at all, never over another
// file, and readable by the user who made them alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access_rules.h"
#include "common/trace.h"
#include "crypt/crypt.h"
#include "crypt/errors.h"

namespace vorlask::crypt {
namespace {

namespace fs = std::filesystem;
using testing::allowed_access;
using testing::user_sid;

// Stores keys with _storeKey in a fresh temporary folder and checks the bytes, the folder's
// entries, the access rules and, where storing must fail, the path in the FileError. The fixture
// makes and removes the folder around each test and holds a trace redirect as long as it lives.
// This fixed key serves where a test needs no new one.
constexpr std::string_view kKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WindowsKeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorlask-keys-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // The order is left as it comes, which is enough while the tests expect one entry at most.
    return names;
  }

  fs::path dir_;
  const trace::Redirect quiet_{nullptr};
};

TEST_F(WindowsKeyFileTest, StoredKeyIsWholeAndForItsOwnerAlone) {
  const std::string key = _createKey();
  _storeKey(key, path("new.key"));
  EXPECT_EQ(content_of(path("new.key")), key);
  EXPECT_EQ(entries(), std::vector<std::string>{"new.key"});
  // All access for the user, and none for anyone else but the system itself
  // (which Wine lists beside the user, as it reads the rules back from the
  // file's POSIX mode).
  std::map<std::wstring, ACCESS_MASK> allowed = allowed_access(path("new.key"));
  // A user missing from the map reads as 0 and fails here. The mask drops other bits, so the check
  // asks that every FILE_ALL_ACCESS bit is set.
  EXPECT_EQ(allowed[user_sid()] & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
  // The accepted accounts are taken out, so whatever remains is an access that shouldn't be there.
  allowed.erase(user_sid());
  allowed.erase(L"S-1-5-18");  // LocalSystem
  for (const auto& [sid, mask] : allowed) {
    ADD_FAILURE() << "also allowed: " << std::string(sid.begin(), sid.end()) << " " << mask;
  }
  EXPECT_EQ(_readKey(path("new.key")), key);
}

TEST_F(WindowsKeyFileTest, NeverReplacesAnExistingFile) {
  for (const std::string& old_content : {std::string(kKey), std::string(), std::string("data\n")}) {
    std::ofstream(path("taken.key"), std::ios::binary | std::ios::trunc) << old_content;
    try {
      // The key stored always differs from the old content, so a replacement would show in the
      // comparison below: a new key when the file holds kKey, otherwise kKey.
      _storeKey(kKey == old_content ? _createKey() : std::string(kKey), path("taken.key"));
      ADD_FAILURE() << "replaced an existing file";
    } catch (const FileError& e) {
      EXPECT_NE(e.reason().find(path("taken.key")), std::string::npos) << e.what();
    }
    EXPECT_EQ(content_of(path("taken.key")), old_content);
    EXPECT_EQ(entries(), std::vector<std::string>{"taken.key"}) << "a temporary file stayed";
  }
}

TEST_F(WindowsKeyFileTest, StoreIntoMissingFolderFailsNamingPath) {
  try {
    _storeKey(kKey, path("missing\\new.key"));
    ADD_FAILURE() << "stored into a missing folder";
  } catch (const FileError& e) {
    // The error must name the path the caller asked for, not just a temporary name.
    EXPECT_NE(e.reason().find(path("missing\\new.key")), std::string::npos) << e.what();
  }
  // The failed store neither made the missing folder nor left a file above it.
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace vorlask::crypt
