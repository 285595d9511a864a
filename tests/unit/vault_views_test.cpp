// What the vault windows show beyond an entry's texts: the line of its
// one-time code, which both windows take from code_line(), and the rows and
// texts of the trash.
#include "app/vault_views.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/vault_design.h"
#include "case_name.h"
#include "storage/entries.h"

namespace vorlask::app::vault_views {
namespace {

using vorlask::testing::PrintTo;

// An entry's code, a time, and the line shown then.
struct CodeLine {
  // Becomes the suffix of the test's name through the lambda below, so it must be unique in the
  // list and hold only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // Either a bare base32 secret or a URI, or empty for an entry without a code. The text is kept
  // as typed: in "JBSW Y3D1" the space counts too, which makes the 1 character 9.
  const char* otp;
  // Seconds since the Unix epoch. The seconds left in the line follow from it, as 30 - now % 30:
  // 1111111109 % 30 is 29, so 1 s is left, and 1700000019 % 30 is 9, so 21 s are left.
  std::int64_t now;
  const char* line;
};

class CodeLineTest : public ::testing::TestWithParam<CodeLine> {};

TEST_P(CodeLineTest, ShowsTheCodeOrWhyNoneCanBeMade) {
  storage::Entry entry;
  entry.title = "Mail";
  entry.otp = GetParam().otp;
  // The time is passed in rather than read from a clock, so the code and its seconds left are the
  // same on every run.
  EXPECT_EQ(code_line(entry, GetParam().now), GetParam().line);
}

// The codes are RFC 6238's (SHA-1, at 1111111109: 07081804) and Steam's for
// the same secret as vault_otp_test.cpp has them.
INSTANTIATE_TEST_SUITE_P(
    Entries, CodeLineTest,
    ::testing::Values(
        CodeLine{"none", "", 1111111109, ""},
        CodeLine{"decimal", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 1111111109,
                 "One-time code of \"Mail\": 081804 (1 s left)"},
        CodeLine{"steam_uri", "steam://JBFHX9CSUMMI2IFV", 1700000019,
                 "One-time code of \"Mail\": 3D7YK (21 s left)"},
        CodeLine{"steam_encoder",
                 "otpauth://totp/Steam:alice?secret=JBFHX9CSUMMI2IFV&digits=5&encoder=steam",
                 1700000009, "One-time code of \"Mail\": 2KM2P (1 s left)"},
        CodeLine{"counters", "otpauth://hotp/x?secret=JBSWY3DP&counter=1", 1700000000,
                 "One-time code of \"Mail\" can't be made: counter-based codes (hotp) are not "
                 "supported, only time-based ones (totp)."},
        CodeLine{"not_base32", "JBSW Y3D1", 1700000000,
                 "One-time code of \"Mail\" can't be made: character 9 of the secret is not "
                 "base32 (the letters A to Z and the digits 2 to 7)."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlask::app::vault_views

namespace vorlask::app {
namespace {

// The time at which add() creates the entries; the deletions below are offsets from it, so that
// their order is explicit.
constexpr std::int64_t kThen = 1'700'000'000;

// A stand-in for the desktop's clock text, so that a row shows which time it
// was given.
std::string at(std::int64_t seconds) { return "at " + std::to_string(seconds); }

// Returns the new entry's id, which remove() and purge() take to name the entry.
std::string add(storage::Document& document, const std::string& title,
                const std::string& username) {
  storage::Entry entry;
  entry.title = title;
  entry.username = username;
  entry.password = "pw";
  return storage::add(document, std::move(entry), kThen).id;
}

TEST(TrashRows, TheMostRecentlyDeletedFirstWithTitleUserNameAndTime) {
  storage::Document document;
  const std::string bank = add(document, "Bank", "bob");
  const std::string mail = add(document, "Mail", "ann");
  const std::string shop = add(document, "Shop", "cat");
  const std::string gone = add(document, "Gone", "dan");
  // Never removed, so it must not get a row; its id isn't needed.
  add(document, "Live", "eve");
  // The times make the expected order (Bank +30, Shop +20, Mail +10) differ from the order of
  // adding, of these calls and of the titles, so sorting by any of those would fail.
  storage::remove(document, mail, kThen + 10);
  storage::remove(document, bank, kThen + 30);
  storage::remove(document, shop, kThen + 20);
  // The latest deletion of all: if the purge below left the entry in the trash, it would be the
  // first row.
  storage::remove(document, gone, kThen + 40);
  storage::purge(document, gone, kThen + 50);  // out of the trash: no row

  const std::vector<vault_views::Trashed> rows = vault_views::trashed(document, at);
  // Has to stop the test on a mismatch, since the loop indexes the three expected rows by the
  // position in rows.
  ASSERT_EQ(rows.size(), 3U);
  const std::vector<std::vector<std::string>> expected = {
      {bank, "Bank", "bob", at(kThen + 30)},
      {shop, "Shop", "cat", at(kThen + 20)},
      {mail, "Mail", "ann", at(kThen + 10)},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // The outer parentheses keep the preprocessor from splitting the braced list into macro
    // arguments at its commas.
    EXPECT_EQ(
        (std::vector<std::string>{rows[i].id, rows[i].title, rows[i].username, rows[i].removed}),
        expected[i]);
  }
  EXPECT_TRUE(vault_views::trashed(storage::Document(), at).empty());
}

TEST(TrashTexts, SayWhatGoesWhereAndForHowLong) {
  struct Case {
    std::string text;
    const char* expected;
  };
  // Counts of 0, 1 and more each have their own wording. The first argument of trash_line() is a
  // message put before the trash's state; when it is empty, the line starts with the state,
  // without a leading space.
  for (const Case& c : {
           Case{vault_design::delete_question("Mail"),
                "Delete the entry \"Mail\"? It goes to the trash, where Restore brings it back "
                "for 30 days."},
           Case{vault_design::deleted("Mail"), "Moved \"Mail\" to the trash."},
           Case{vault_design::undeleted("Mail"),
                "Restored \"Mail\" from the trash, with its earlier versions."},
           Case{vault_design::purge_question("Mail"),
                "Delete \"Mail\" for good? It can't be brought back."},
           Case{vault_design::purged("Mail"), "Deleted \"Mail\" for good."},
           Case{vault_design::empty_trash_question(1),
                "Delete the entry in the trash for good? It can't be brought back."},
           Case{vault_design::empty_trash_question(3),
                "Delete the 3 entries in the trash for good? They can't be brought back."},
           Case{vault_design::emptied(1), "Deleted 1 entry for good."},
           Case{vault_design::emptied(2), "Deleted 2 entries for good."},
           Case{vault_design::emptied(0), "Nothing was left in the trash to delete."},
           Case{vault_design::trash_line("", 0), "The trash is empty."},
           Case{vault_design::trash_line("", 1),
                "The trash holds 1 entry; it keeps each for 30 days after its deletion."},
           Case{vault_design::trash_line("Deleted \"Mail\" for good.", 2),
                "Deleted \"Mail\" for good. The trash holds 2 entries; it keeps each for 30 days "
                "after its deletion."},
           Case{vault_design::trash_line("Deleted 2 entries for good.", 0),
                "Deleted 2 entries for good. The trash is empty."},
       }) {
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(WaitingTexts, NameTheLockFileAnotherProgramHoldsElseTheWork) {
  struct Case {
    std::string text;
    const char* expected;
  };
  // With a lock file's path, the text names that path and leaves out the work ("Save"); with an
  // empty one, it names the work ("Check").
  for (const Case& c : {
           Case{vault_design::waiting("Save", "/home/ann/.local/share/vorlask/vault.json.lock"),
                "Waiting for another program to let go of the vault "
                "(/home/ann/.local/share/vorlask/vault.json.lock)..."},
           Case{vault_design::waiting("Check", {}), "Check: still working, this takes a moment..."},
       }) {
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
}  // namespace vorlask::app
