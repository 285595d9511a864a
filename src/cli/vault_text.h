// Texts of the vault verbs that differ by system underneath: times and paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlask::cli {

// `seconds` since 1970 as "2026-12-15 16:30:48 UTC"; the number itself when
// the system can't break it down.
std::string utc_time(std::int64_t seconds);

// `seconds` in ISO 8601 in local time (as TZ sets it) with its offset from
// UTC, such as 2026-12-15T17:30:48+01:00.
std::string local_time(std::int64_t seconds);

// The path named by the UTF-8 text `text` (a command line's word). Windows
// would read a plain std::string in its ANSI code page.
std::filesystem::path utf8_path(std::string_view text);

}  // namespace vorlask::cli
