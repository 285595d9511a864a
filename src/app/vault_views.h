// What the vault windows show of entries, without a toolkit: their texts in
// the lists, an entry's current one-time code, and the health report and the
// trash as rows of a table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/entries.h"
#include "storage/health.h"

namespace vorlask::app::vault_views {

// The line the list shows for the selected `entry` at `now` (Unix seconds):
// its one-time code and the seconds the code has left; "" when it has
// none; what is wrong when its code can't be read (never the secret).
// Throws PlatformError when the system's HMAC fails.
std::string code_line(const storage::Entry& entry, std::int64_t now);

// An entry's text (a title, a user name, a URL) as the lists show it: escaped
// as storage::printable() escapes it, so that an override can't reorder the
// row nor a line break split it; in a wiping string, as it came.
storage::SecretText list_text(std::string_view text);

// One row of the health report; its texts escaped as list_text() escapes
// them.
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

// One row of the trash.
struct Trashed {
  std::string id;  // the entry's, to restore it
  std::string title;
  std::string username;
  std::string removed;  // when it was deleted
};

// The rows of the trash of `document`, the most recently deleted first, with
// `local_time` for the times they were deleted.
std::vector<Trashed> trashed(const storage::Document& document,
                             const std::function<std::string(std::int64_t)>& local_time);

}  // namespace vorlask::app::vault_views
