// The vault's health report: passwords that several entries share, weak
// ones (by zxcvbn's estimate of the guesses they take), ones unchanged for
// more than a year, and web addresses that still use http://. It names
// entries, never their passwords.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/entries.h"

namespace vorlask::storage::health {

// A password that takes fewer guesses than 10^kStrongLog10Guesses is weak:
// 10^10 is where zxcvbn's top score begins, a password that holds out
// against an offline attack on a slow hash.
inline constexpr double kStrongLog10Guesses = 10;

// A password set longer ago than this, in seconds (a year of 365 days), is
// old.
inline constexpr std::int64_t kOldAfter = std::int64_t{365} * 86400;

// An entry that a finding names.
struct Named {
  std::string id;
  std::string title;
};

struct Weak {
  Named entry;
  double log10_guesses = 0;  // zxcvbn's estimate
};

struct Old {
  Named entry;
  std::int64_t since = 0;  // when the password was set, Unix seconds
};

// What check() found. Each list is in the order of the entries given.
struct Report {
  // The entries that share a password, one group for each such password.
  std::vector<std::vector<Named>> reused;
  std::vector<Weak> weak;
  std::vector<Old> old;
  std::vector<Named> http;  // their URL starts with http://
  // False where the build has no strength estimate (Windows): `weak` is
  // empty then.
  bool strength_estimated = false;

  // Whether nothing was found.
  bool empty() const;
};

// zxcvbn's estimate `log10_guesses` for a person: "about 420 guesses" while
// the number is small, else "about 10^7.3 guesses".
std::string guesses_text(double log10_guesses);

// What `report` found, counted for a person ("2 passwords used more than
// once, 1 weak password"); "" when it found nothing.
std::string counts(const Report& report);

// Whether this build estimates passwords' strength: with libzxcvbn on
// Linux; the Windows build has none.
bool estimates_strength();

// log10 of the guesses zxcvbn estimates `password` takes when `words` (the
// entry's title and user name, say) are known to the attacker; nothing
// where estimates_strength() is false.
std::optional<double> log10_guesses(const SecretText& password,
                                    const std::vector<std::string_view>& words);

// When `entry`'s password was set: the time of its oldest version in an
// unbroken line, from the current one back through its history, that has
// the current password.
std::int64_t password_set(const Entry& entry);

// Checks `entries` at `now` (Unix seconds). Entries without a password are
// left out of the three checks of passwords: there is nothing to reuse,
// guess or change.
Report check(const Entries& entries, std::int64_t now);

}  // namespace vorlask::storage::health
