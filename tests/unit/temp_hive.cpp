/*
 * Gives a test a new folder and points the hive at a path inside it until the object is destroyed.
 */
#include "temp_hive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vorlask::testing {

TempHive::TempHive() {
  std::string pattern = ::testing::TempDir() + "vorlask-hive-XXXXXX";
  // mkdtemp() fills in the name in place, so it gets a writable, terminated copy and `pattern`
  // stays whole for the error message.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  folder_ = name.data();
  ::chmod(folder_.c_str(), 0755);
  file_ = folder_ + "/hive.sqlite";
  override_.emplace(file_);
}

TempHive::~TempHive() {
  // The override ends first, while the folder it points into still exists.
  override_.reset();
  if (!folder_.empty()) {
    // With an error code, remove_all() reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

}  // namespace vorlask::testing
