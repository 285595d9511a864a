// A stand-in hive of its own for one test: a fresh folder, readable by all,
// that the hive file goes into; removed with its contents afterwards.
#pragma once

#include <optional>
#include <string>

#include "settings/registry.h"

namespace vorlask::testing {

class TempHive {
 public:
  // Points the hive at file() in a new folder; the file does not exist yet.
  TempHive();
  ~TempHive();
  TempHive(const TempHive&) = delete;
  TempHive& operator=(const TempHive&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& file() const { return file_; }

 private:
  std::string folder_;
  std::string file_;
  std::optional<registry::HiveOverride> override_;
};

}  // namespace vorlask::testing
