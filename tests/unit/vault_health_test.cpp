// The health report, on a fixed clock: shared, weak and old passwords and
// addresses on http://, and the strength estimate itself.
#include "storage/health.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "crypt/primitives.h"

namespace vorlask::storage::health {
namespace {

// Builds small documents through add() and update() at times given by the tests, passes their
// entries to check() or password_set(), and compares the titles and times that come back. The
// current time is an argument as well, so an age is a plain difference between two constants. The
// strength tests first ask estimates_strength(): a build without an estimator must answer with no
// value, and the report must then list nothing as weak.
constexpr std::int64_t kNow = 1'800'000'000;
// Times are in seconds, so the one-year limit tested below is 365 * 86400 = 31,536,000.
constexpr std::int64_t kDay = 86400;

// Long, random and each used once: strong by any estimate.
constexpr const char* kStrong[] = {"vT8#qL2!mZ9@wX4$rB6", "Kp3&nQ7*dF1^hJ5%sW0",
                                   "yE4@cR8!tU2#gI6$oP9", "aS5^lD9&fG3*jK7!zX1",
                                   "bN2$mV6#cX0@qW4^eR8"};

// One row of a test document. The tables fill it by position, so reordering the fields would
// silently swap a title with a password.
struct Added {
  const char* title;
  const char* password;
  const char* url;
  std::int64_t when;
};

Document document_of(const std::vector<Added>& entries) {
  Document document;
  for (const Added& added : entries) {
    Entry entry;
    entry.title = added.title;
    entry.password = added.password;
    entry.url = added.url;
    add(document, entry, added.when);
  }
  return document;
}

// The reference points into `document` and lasts only until its entries change. A title nobody
// holds makes at(0) throw instead of reading past the end.
const Entry& titled_one(const Document& document, std::string_view title) {
  return *titled(document.entries, title).at(0);
}

// The entry's texts changed by `change` at `when`.
template <typename Change>
void edit(Document& document, std::string_view title, std::int64_t when, Change change) {
  const Entry& entry = titled_one(document, title);
  // Copies just the Version part of the entry, so `change` works on texts apart from the document
  // until update() takes them.
  Version texts = entry;
  change(texts);
  // The id is copied into a string of its own because `entry` refers into the very document that
  // update() changes.
  ASSERT_TRUE(update(document, std::string(entry.id), texts, when));
}

// A plain function is preferred to an equally good template, so a vector<Named> lands here and
// reads the title directly; findings that wrap the name in `entry` take the template.
std::vector<std::string> titles_of(const std::vector<Named>& named) {
  std::vector<std::string> titles;
  for (const Named& entry : named) {
    titles.push_back(entry.title);
  }
  return titles;
}

template <typename Finding>
std::vector<std::string> titles_of(const std::vector<Finding>& findings) {
  std::vector<std::string> titles;
  for (const Finding& finding : findings) {
    titles.push_back(finding.entry.title);
  }
  return titles;
}

using Titles = std::vector<std::string>;

TEST(HealthCheck, FindsEachProblemAndNamesItsEntries) {
  Document document = document_of({
      {"bank", kStrong[0], "https://bank.example", kNow - 10 * kDay},
      {"forum", "qwerty123", "https://forum.example", kNow - 10 * kDay},
      {"mail", kStrong[1], "https://mail.example", kNow - 10 * kDay},
      {"notes", "", "http://notes.example", kNow - 900 * kDay},
      {"other notes", "", "", kNow - 10 * kDay},
      {"router", kStrong[2], "HTTP://192.168.1.1", kNow - 700 * kDay},
      {"shop", kStrong[1], " http://shop.example/", kNow - 10 * kDay},
      {"wiki", kStrong[3], "https://wiki.example", kNow - 900 * kDay},
      {"work", kStrong[4], "https://work.example", kNow - 500 * kDay},
  });
  // A new title keeps the password of long ago; a new password is new.
  edit(document, "work", kNow - 20 * kDay, [](Version& v) { v.title = "job"; });
  // One edit with two effects: wiki's password is now 30 days old instead of 900, and it joins
  // router's group.
  edit(document, "wiki", kNow - 30 * kDay, [](Version& v) { v.password = kStrong[2]; });

  const Report report = check(document.entries, kNow);
  EXPECT_FALSE(report.empty());
  // Two groups, not three: notes and other notes both have an empty password, and that does not
  // count as shared.
  ASSERT_EQ(report.reused.size(), 2U);
  EXPECT_EQ(titles_of(report.reused[0]), (Titles{"mail", "shop"}));
  EXPECT_EQ(titles_of(report.reused[1]), (Titles{"router", "wiki"}));
  EXPECT_EQ(report.reused[0][0].id, titled_one(document, "mail").id);
  EXPECT_EQ(report.strength_estimated, estimates_strength());
  // Without an estimator the expected list is empty and the loop below runs zero times.
  EXPECT_EQ(titles_of(report.weak), estimates_strength() ? Titles{"forum"} : Titles{});
  for (const Weak& weak : report.weak) {
    EXPECT_LT(weak.log10_guesses, kStrongLog10Guesses);
  }
  // In title order, not by age: router's password is 200 days older than job's yet comes second.
  // The empty password of notes is 900 days old and is not listed.
  EXPECT_EQ(titles_of(report.old), (Titles{"job", "router"}));
  EXPECT_EQ(report.old.at(0).since, kNow - 500 * kDay);
  EXPECT_EQ(report.old.at(1).since, kNow - 700 * kDay);
  // An entry without a password counts too (notes), as do a scheme in capitals (router) and an
  // address with a space before it (shop).
  EXPECT_EQ(titles_of(report.http), (Titles{"notes", "router", "shop"}));
}

TEST(HealthCheck, FindsNothingInAHealthyVault) {
  const Document document = document_of({
      {"bank", kStrong[0], "https://bank.example", kNow - 364 * kDay},
      {"mail", kStrong[1], "https://mail.example/http://", kNow},
      {"notes", "", "", kNow - 900 * kDay},
      {"shop", kStrong[2], "", kNow - 10 * kDay},
  });
  const Report report = check(document.entries, kNow);
  EXPECT_TRUE(report.empty());
  EXPECT_TRUE(report.reused.empty());
  EXPECT_TRUE(report.weak.empty());
  EXPECT_TRUE(report.old.empty());
  EXPECT_TRUE(report.http.empty());
}

TEST(HealthCheck, FindsNothingInNoEntries) { EXPECT_TRUE(check(Entries{}, kNow).empty()); }

TEST(HealthCheck, CountsAYearAsThreeHundredSixtyFiveDays) {
  const Document document = document_of({
      {"a year ago", kStrong[0], "", kNow - 365 * kDay},
      {"a second more", kStrong[1], "", kNow - 365 * kDay - 1},
  });
  EXPECT_EQ(titles_of(check(document.entries, kNow).old), (Titles{"a second more"}));
}

TEST(HealthCheck, TimesAtTheEndsOfTheRangeAreComparedWithoutOverflow) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kYear = 365 * kDay;
  struct Case {
    std::int64_t set;
    std::int64_t now;
    bool old;
  };
  // A plain `now - set` would overflow here: from kMin to kMax is 2^64 - 1 seconds. The last four
  // rows stand on both sides of the limit, exactly 365 days (not old) and one second more (old). A
  // password set after `now` is not old.
  const Case cases[] = {
      {kMin, kNow, true},
      {kMax, kNow, false},
      {kMin, kMax, true},
      {kMax, kMin, false},
      {kMin, kMin, false},
      {kMax, kMax, false},
      {kMin, kMin + kYear, false},
      {kMin, kMin + kYear + 1, true},
      {kMax - kYear - 1, kMax, true},
      {kMax - kYear, kMax, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.set) + " at " + std::to_string(c.now));
    const Document document = document_of({{"edge", kStrong[0], "", c.set}});
    const Report report = check(document.entries, c.now);
    // Stops the test on a wrong count, so that old[0] below is not read from an empty list.
    ASSERT_EQ(report.old.size(), c.old ? 1U : 0U);
    if (c.old) {
      EXPECT_EQ(report.old[0].since, c.set);
    }
  }
}

// The versions run: "one" at 100, 200 and 300, "two" at 400 and 500, "one" again at 600. The
// answers are 100, then 400, then 600.
TEST(HealthPasswordSet, IsTheOldestUnbrokenVersionWithThePassword) {
  Document document = document_of({{"mail", "one", "", 100}});
  EXPECT_EQ(password_set(titled_one(document, "mail")), 100);
  edit(document, "mail", 200, [](Version& v) { v.username = "ann"; });
  edit(document, "mail", 300, [](Version& v) { v.url = "https://mail.example"; });
  EXPECT_EQ(password_set(titled_one(document, "mail")), 100);
  edit(document, "mail", 400, [](Version& v) { v.password = "two"; });
  EXPECT_EQ(password_set(titled_one(document, "mail")), 400);
  edit(document, "mail", 500, [](Version& v) { v.notes = "n"; });
  EXPECT_EQ(password_set(titled_one(document, "mail")), 400);
  // Back to the first: set anew then, not at 100.
  edit(document, "mail", 600, [](Version& v) { v.password = "one"; });
  EXPECT_EQ(password_set(titled_one(document, "mail")), 600);
}

TEST(HealthStrength, CallsWellKnownPasswordsWeakAndLongRandomOnesStrong) {
  if (!estimates_strength()) {
    EXPECT_FALSE(log10_guesses(SecretText("password"), {}).has_value());
    return;
  }
  for (const char* weak : {"password", "123456", "qwerty123", "letmein", "iloveyou1"}) {
    const std::optional<double> guesses = log10_guesses(SecretText(weak), {});
    ASSERT_TRUE(guesses.has_value());
    EXPECT_LT(*guesses, kStrongLog10Guesses) << weak;
  }
  std::vector<unsigned char> random(32);
  crypt::primitives::random_bytes(random);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#";
  SecretText generated;
  for (const unsigned char byte : random) {
    // The alphabet has 26 + 26 + 10 + 2 = 64 characters and 256 is a multiple of 64, so the
    // remainder favours no character.
    generated += kAlphabet[byte % kAlphabet.size()];
  }
  for (const SecretText& strong : {generated, SecretText(kStrong[0])}) {
    const std::optional<double> guesses = log10_guesses(strong, {});
    ASSERT_TRUE(guesses.has_value());
    // The password is printed because the generated one differs from run to run and could not be
    // found again otherwise.
    EXPECT_GE(*guesses, kStrongLog10Guesses) << strong;
  }
}

TEST(HealthStrength, CountsTheEntrysOwnWordsAgainstIt) {
  if (!estimates_strength()) {
    EXPECT_FALSE(log10_guesses(SecretText("alice2024"), {"alice"}).has_value());
    return;
  }
  const double alone = log10_guesses(SecretText("zebediah7413"), {}).value();
  // Only "zebediah" occurs in the password; "Mail" is there to show that a word without a match
  // does no harm. The test compares the two estimates and fixes neither value.
  const double known = log10_guesses(SecretText("zebediah7413"), {"Mail", "zebediah"}).value();
  EXPECT_LT(known, alone);
}

}  // namespace
}  // namespace vorlask::storage::health
