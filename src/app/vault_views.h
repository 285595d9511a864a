// What the vault windows show of entries beyond their texts, without a
// toolkit: an entry's current one-time code, and the health report as rows
// of a table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/entries.h"
#include "storage/health.h"

namespace vorlask::app::vault_views {

// The line the list shows for the selected `entry` at `now` (Unix seconds):
// its one-time code and the seconds the code has left; "" when it has
// none; what is wrong when its code can't be read (never the secret).
// Throws PlatformError when the system's HMAC fails.
std::string code_line(const storage::Entry& entry, std::int64_t now);

// One row of the health report.
struct Finding {
  const char* problem;
  std::string id;  // the entry's, to open it
  std::string title;
  std::string detail;
};

// The rows of `report`, problem by problem in the order check() looks for
// them, with `local_time` for the times that passwords were set.
std::vector<Finding> findings(const storage::health::Report& report,
                              const std::function<std::string(std::int64_t)>& local_time);

// The line under the report: what was found, or that nothing was; and, where
// the build has no strength estimate, that weak passwords were not looked for.
std::string summary(const storage::health::Report& report);

}  // namespace vorlask::app::vault_views
