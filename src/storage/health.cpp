#include "storage/health.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <unordered_map>

#include "storage/ascii.h"

#ifdef VORLASK_ZXCVBN
#include <zxcvbn.h>
#endif

namespace vorlask::storage::health {
namespace {

Named named(const Entry& entry) { return {entry.id, std::string(entry.title)}; }

bool uses_http(std::string_view url) {
  constexpr std::string_view kHttp = "http://";
  return ascii::lower(ascii::trimmed(url).substr(0, kHttp.size())) == kHttp;
}

// Whether a password set at `since` was set more than kOldAfter before
// `now`. Any two times the file may hold are compared without overflow: a
// time far in the past (as low as INT64_MIN) is old, not a damaged vault,
// since a clock set wrong or another program may have written it and the
// rest of the report still helps; one in the future is not old.
bool set_long_ago(std::int64_t since, std::int64_t now) {
  // Unsigned, the difference of two times in order is exact.
  return since<now&& static_cast<std::uint64_t>(now) -
               static_cast<std::uint64_t>(since)> static_cast<std::uint64_t>(kOldAfter);
}

}  // namespace

bool Report::empty() const { return reused.empty() && weak.empty() && old.empty() && http.empty(); }

std::string guesses_text(double log10_guesses) {
  std::ostringstream text;
  // Below 10^6 the number is written out: 2 gives "about 100 guesses" and 0 gives "about 1 guess".
  // From 6 on only the exponent is shown, which also keeps llround() away from values too large
  // for a long long.
  if (log10_guesses < 6) {
    const long long guesses = std::llround(std::pow(10.0, log10_guesses));
    text << "about " << guesses << (guesses == 1 ? " guess" : " guesses");
  } else {
    text << "about 10^" << std::fixed << std::setprecision(1) << log10_guesses << " guesses";
  }
  return text.str();
}

std::string counts(const Report& report) {
  std::string text;
  const auto count = [&text](std::size_t found, const char* one, const char* many) {
    if (found > 0) {
      text += text.empty() ? "" : ", ";
      text += std::to_string(found);
      text += ' ';
      text += found == 1 ? one : many;
    }
  };
  count(report.reused.size(), "password used more than once", "passwords used more than once");
  count(report.weak.size(), "weak password", "weak passwords");
  count(report.old.size(), "old password", "old passwords");
  count(report.http.size(), "http:// address", "http:// addresses");
  return text;
}

#ifdef VORLASK_ZXCVBN

bool estimates_strength() { return true; }

std::optional<double> log10_guesses(const SecretText& password,
                                    const std::vector<std::string_view>& words) {
  // zxcvbn takes texts ending in a null, and a list of them ending in null.
  std::vector<std::string> owned(words.begin(), words.end());
  std::vector<const char*> dictionary;
  dictionary.reserve(owned.size() + 1);
  // The pointers lead into the strings of `owned`, which must stay unchanged and alive until
  // ZxcvbnMatch() returns.
  for (const std::string& word : owned) {
    dictionary.push_back(word.c_str());
  }
  dictionary.push_back(nullptr);
  // It returns log2 of the guesses.
  return ZxcvbnMatch(password.c_str(), dictionary.data(), nullptr) * std::log10(2.0);
}

#else

bool estimates_strength() { return false; }

std::optional<double> log10_guesses(const SecretText& /*password*/,
                                    const std::vector<std::string_view>& /*words*/) {
  return std::nullopt;
}

#endif

std::int64_t password_set(const Entry& entry) {
  std::int64_t since = entry.modified;
  // The walk needs the history newest first and stops at the first different password. With the
  // entry at time 300 and versions at 200 (same password) and 100 (another), the result is 200. A
  // password that was dropped and later taken up again therefore counts from its latest return.
  for (const Version& earlier : entry.history) {
    if (earlier.password != entry.password) {
      break;
    }
    since = earlier.modified;
  }
  return since;
}

Report check(const Entries& entries, std::int64_t now) {
  Report report;
  report.strength_estimated = estimates_strength();
  // Each password's entries, by their positions; the views point into
  // `entries`, so that no password is copied.
  std::unordered_map<std::string_view, std::vector<std::size_t>> users;
  std::vector<std::string_view> first_seen;  // the passwords in order of their first entry
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (uses_http(entry.url)) {
      report.http.push_back(named(entry));
    }
    if (entry.password.empty()) {
      continue;
    }
    std::vector<std::size_t>& same = users[entry.password];
    if (same.empty()) {
      first_seen.emplace_back(entry.password);
    }
    same.push_back(i);
    if (const std::optional<double> guesses =
            log10_guesses(entry.password, {entry.title, entry.username});
        guesses && *guesses < kStrongLog10Guesses) {
      report.weak.push_back({named(entry), *guesses});
    }
    if (const std::int64_t since = password_set(entry); set_long_ago(since, now)) {
      report.old.push_back({named(entry), since});
    }
  }
  for (const std::string_view password : first_seen) {
    const std::vector<std::size_t>& same = users[password];
    if (same.size() > 1) {
      std::vector<Named>& group = report.reused.emplace_back();
      for (const std::size_t i : same) {
        group.push_back(named(entries[i]));
      }
    }
  }
  return report;
}

}  // namespace vorlask::storage::health
