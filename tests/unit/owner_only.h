// Fails unless only its owner may use the file or folder at `path`: mode 0600
// (a folder 0700) on POSIX, access rules for the owner alone on Windows.
#pragma once

#ifdef _WIN32
#include "access_rules.h"  // tests/windows
#else
#include <gtest/gtest.h>

#include <filesystem>

namespace vorlask::testing {

inline void expect_owner_only(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const fs::file_status status = fs::status(path);
  EXPECT_EQ(status.permissions(), fs::is_directory(status)
                                      ? fs::perms::owner_all
                                      : fs::perms::owner_read | fs::perms::owner_write)
      << path;
}

}  // namespace vorlask::testing
#endif
