// A fresh folder for each test, removed afterwards, with the file-creation
// mask cleared so that the modes seen are the ones the code asks for.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace vorlask::testing {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlask-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_mask_ = umask(0);
  }
  void TearDown() override {
    umask(old_mask_);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;

 private:
  mode_t old_mask_ = 0;
};

}  // namespace vorlask::testing
