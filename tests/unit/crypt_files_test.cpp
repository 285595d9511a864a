/*
 * Checks storing a key in a file and reading it back, on real files in a temporary folder. The
 * tests store with _storeKey() or write the file directly, then compare the bytes, the errors and
 * the folder's entries. Storing must create a new file or leave the folder as it was, so failures
 * are followed by a look at what is there. Reading must return the bytes as they are, up to a
 * limit, without judging whether they form a key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "case_name.h"
#include "common/trace.h"
#include "crypt/crypt.h"
#include "temp_folder.h"

namespace vorlask::crypt {
namespace {

using vorlask::testing::PrintTo;

namespace fs = std::filesystem;

constexpr std::string_view kKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";

// A file that can't be opened gives an empty text, so an empty result alone doesn't show that the
// file exists.
std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view content) {
  // The stream is a temporary that closes at the end of the statement, so the content is in the
  // file when this returns.
  std::ofstream(path, std::ios::binary) << content;
}

class KeyFileTest : public testing::TempFolderTest {
 protected:
  std::string path(const char* name) const { return (dir_ / name).string(); }

  // The folder's entries, to see that no temporary file stays behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // A folder is listed in no fixed order; sorting lets the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Silences the traces while a test runs; a test that wants to see them sets its own Redirect on
  // top.
  const trace::Redirect quiet_{nullptr};
};

TEST_F(KeyFileTest, StoredKeyReadsBackExactlyAndWorks) {
  const std::string key = _createKey();
  _storeKey(key, path("new.key"));

  EXPECT_EQ(content_of(path("new.key")), key) << "the key alone, no line break";
  EXPECT_EQ(entries(), std::vector<std::string>{"new.key"});
  struct stat info {};
  ASSERT_EQ(stat(path("new.key").c_str(), &info), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so exactly owner read and
  // write must be set.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  const std::string read = _readKey(path("new.key"));
  EXPECT_EQ(read, key);
  EXPECT_EQ(_decryptThis(read, "new.key", _encryptThis(read, "new.key", "text")), "text");
}

TEST_F(KeyFileTest, RelativeNameIsTakenFromWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  _storeKey(kKey, "relative.key");
  const std::string read = _readKey("relative.key");
  // The working folder belongs to the whole process, so it is put back before the checks.
  fs::current_path(before);
  EXPECT_EQ(read, kKey);
  EXPECT_EQ(entries(), std::vector<std::string>{"relative.key"});
}

struct ExistingCase {
  const char* name;
  std::string old_content;
};

class StoreOverExistingTest : public KeyFileTest,
                              public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(StoreOverExistingTest, FailsNamingPathAndLeavesFileAsItWas) {
  const std::string& old_content = GetParam().old_content;
  write_file(path("taken.key"), old_content);
  try {
    _storeKey(kKey, path("taken.key"));
    // Doesn't end the test, so the checks after the catch still show what became of the file.
    ADD_FAILURE() << "replaced an existing file";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(path("taken.key")), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("File exists"), std::string::npos) << e.what();
    // The message may end up in a log or on a screen, so it must not hold the key.
    EXPECT_EQ(std::string(e.what()).find(kKey), std::string::npos) << e.what();
  }
  EXPECT_EQ(content_of(path("taken.key")), old_content);
  EXPECT_EQ(entries(), std::vector<std::string>{"taken.key"});
}

// An empty file counts as taken, and so does one that already holds the same key: what the file
// contains makes no difference.
INSTANTIATE_TEST_SUITE_P(Cases, StoreOverExistingTest,
                         ::testing::Values(ExistingCase{"other_key", std::string(43, 'B') + "="},
                                           ExistingCase{"same_key", std::string(kKey)},
                                           ExistingCase{"empty_file", ""},
                                           ExistingCase{"other_data", "not a key\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The link points to nothing, so a plain create would follow it and make target.key, a file the
// caller didn't name.
TEST_F(KeyFileTest, StoreDoesNotFollowALinkToAMissingFile) {
  ASSERT_EQ(symlink(path("target.key").c_str(), path("link.key").c_str()), 0);
  EXPECT_THROW(_storeKey(kKey, path("link.key")), FileError);
  EXPECT_FALSE(fs::exists(path("target.key")));
  EXPECT_EQ(entries(), std::vector<std::string>{"link.key"});
}

TEST_F(KeyFileTest, StoreIntoMissingFolderFailsNamingPath) {
  try {
    _storeKey(kKey, path("missing/new.key"));
    ADD_FAILURE() << "stored into a missing folder";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(path("missing/new.key")), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
  // The missing folder wasn't made on the way either.
  EXPECT_TRUE(entries().empty());
}

// A line break after a good key is enough to be refused. With no entries left, the refusal leaves
// not even an empty file behind.
TEST_F(KeyFileTest, StoreRefusesSomethingThatIsNotAKey) {
  EXPECT_THROW(_storeKey(std::string(kKey) + "\n", path("bad.key")), InvalidKeyError);
  EXPECT_THROW(_storeKey("", path("bad.key")), InvalidKeyError);
  EXPECT_TRUE(entries().empty());
}

struct ReadFailCase {
  const char* name;
  const char* file;  // under the test's folder
  const char* reason;
};

class ReadFailTest : public KeyFileTest, public ::testing::WithParamInterface<ReadFailCase> {};

TEST_P(ReadFailTest, FailsNamingPathAndReason) {
  const ReadFailCase& c = GetParam();
  // Made for every case, though only "folder" reads it; the two missing paths stay missing.
  fs::create_directory(dir_ / "folder.key");
  try {
    _readKey(path(c.file));
    ADD_FAILURE() << "read " << c.file;
  } catch (const FileError& e) {
    EXPECT_EQ(e.where(), "crypt::_readKey");
    EXPECT_NE(e.reason().find("'" + path(c.file) + "'"), std::string::npos) << e.what();
    EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailTest,
    ::testing::Values(ReadFailCase{"missing", "missing.key", "No such file or directory"},
                      ReadFailCase{"missing_folder", "nowhere/k.key", "No such file or directory"},
                      ReadFailCase{"folder", "folder.key", "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is inclusive: 1048576 bytes are read, one more is refused.
TEST_F(KeyFileTest, ReadStopsAtOneMebibyte) {
  write_file(path("whole.key"), std::string(std::size_t{1} << 20, 'k'));
  EXPECT_EQ(_readKey(path("whole.key")).size(), std::size_t{1} << 20);
  write_file(path("large.key"), std::string((std::size_t{1} << 20) + 1, 'k'));
  try {
    _readKey(path("large.key"));
    ADD_FAILURE() << "read a file larger than 1 MiB";
  } catch (const FileError& e) {
    EXPECT_NE(e.reason().find(path("large.key")), std::string::npos) << e.what();
  }
}

// The device reports a size of 0 but never ends, so the limit has to hold for the bytes read, not
// for the size the system tells.
TEST_F(KeyFileTest, ReadOfAnEndlessDeviceStops) { EXPECT_THROW(_readKey("/dev/zero"), FileError); }

struct ContentCase {
  const char* name;
  std::string content;
};

class ReadContentTest : public KeyFileTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ReadContentTest, ReturnsTheBytesUnchanged) {
  write_file(path("k"), GetParam().content);
  EXPECT_EQ(_readKey(path("k")), GetParam().content);
}

// The explicit length 4 keeps the zero bytes, as a string made from the literal alone would stop
// after "a". The long case ends in "end", so that a lost or repeated piece at the tail shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadContentTest,
    ::testing::Values(ContentCase{"empty", ""},
                      ContentCase{"key_and_line_break", std::string(kKey) + "\r\n"},
                      ContentCase{"zero_bytes", std::string("a\0b\0", 4)},
                      ContentCase{"larger_than_a_read", std::string(10000, 'x') + "end"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyFileTest, TracesNameTheFileNeverTheKey) {
  std::ostringstream out;
  // Takes over from the fixture's quiet_ until the test ends.
  const trace::Redirect to(&out);
  _storeKey(kKey, path("traced.key"));
  EXPECT_EQ(out.str(), "Storing key to file:" + path("traced.key") + "\n");
  // Emptied so that the next comparison sees the trace of the read alone. Both compare the whole
  // output, which leaves no room for the key.
  out.str("");
  EXPECT_EQ(_readKey(path("traced.key")), kKey);
  EXPECT_EQ(out.str(), "\nKey-Name:" + path("traced.key") + "\n \n");
}

}  // namespace
}  // namespace vorlask::crypt
