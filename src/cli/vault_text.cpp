#include "cli/vault_text.h"

#include <array>
#include <ctime>

#include "cli/vault_platform.h"

namespace vorlask::cli {
namespace {

// Days from 1970-01-01 to the civil date `year`-`month`-`day` (Howard
// Hinnant's days_from_civil), for any year of std::tm.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// The local time `parts` stands for, counted as if it were UTC: less the
// moment itself, that is its offset. strftime's %z can't be used, as it
// gives the zone's name on Windows.
std::int64_t as_if_utc(const std::tm& parts) {
  const std::int64_t days =
      days_from_civil(std::int64_t{parts.tm_year} + 1900, static_cast<unsigned>(parts.tm_mon + 1),
                      static_cast<unsigned>(parts.tm_mday));
  return days * 86400 + std::int64_t{parts.tm_hour} * 3600 + std::int64_t{parts.tm_min} * 60 +
         parts.tm_sec;
}

}  // namespace

std::string utc_time(std::int64_t seconds) {
  std::tm parts{};
  std::array<char, 32> text{};
  if (!platform::utc_parts(seconds, parts) ||
      std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text.data();
}

std::string local_time(std::int64_t seconds) {
  std::tm parts{};
  std::array<char, 40> text{};
  if (!platform::local_parts(seconds, parts) ||
      std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &parts) == 0) {
    return std::to_string(seconds);
  }
  const std::int64_t offset_minutes = (as_if_utc(parts) - seconds) / 60;
  const std::int64_t minutes = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::array<char, 8> offset{};
  offset[0] = offset_minutes < 0 ? '-' : '+';
  offset[1] = static_cast<char>('0' + minutes / 600 % 10);
  offset[2] = static_cast<char>('0' + minutes / 60 % 10);
  offset[3] = ':';
  offset[4] = static_cast<char>('0' + minutes % 60 / 10);
  offset[5] = static_cast<char>('0' + minutes % 10);
  std::string result = text.data();
  result += offset.data();
  return result;
}

std::filesystem::path utf8_path(std::string_view text) {
  const std::u8string utf8(text.begin(), text.end());
  return {utf8};
}

}  // namespace vorlask::cli
