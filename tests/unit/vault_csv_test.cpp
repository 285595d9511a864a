/*
 * Checks how entries become CSV text and come back, and what an import tells the user. to_csv() is
 * compared byte for byte and its output read again, while from_csv() is fed other programs'
 * exports, odd headers, times, one-time codes and broken rows. Its result goes on to
 * import_entries(), which puts the rows into a Document and settles titles and times, and
 * import_summary() turns that into one line. The table-driven suites use a case's name as the
 * test's name, so it must be unique within its suite and hold just letters, digits and
 * underscores. No test depends on another's state.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "storage/ascii.h"
#include "storage/csv.h"
#include "storage/entries.h"
#include "storage/errors.h"

namespace vorlask::storage {
namespace {

using vorlask::testing::PrintTo;

// When the imports of these tests happen.
constexpr std::int64_t kImportTime = 1'800'000'000;

// An entry's six texts, as a case expects them.
struct Texts {
  const char* title;
  const char* username;
  const char* password;
  const char* url;
  const char* notes;
  // Has a default so that cases without a one-time code can list five texts.
  const char* otp = "";
};

// Sets the texts alone. The id and both times keep their defaults, so a test that needs times sets
// them itself.
Entry entry_of(const Texts& texts) {
  Entry entry;
  entry.title = texts.title;
  entry.username = texts.username;
  entry.password = texts.password;
  entry.url = texts.url;
  entry.notes = texts.notes;
  entry.otp = texts.otp;
  return entry;
}

// Uses EXPECT and not ASSERT, so one run shows all the texts that differ.
void expect_texts(const Entry& entry, const Texts& texts) {
  EXPECT_EQ(entry.title, texts.title);
  EXPECT_EQ(entry.username, texts.username);
  EXPECT_EQ(entry.password, texts.password);
  EXPECT_EQ(entry.url, texts.url);
  EXPECT_EQ(entry.notes, texts.notes);
  EXPECT_EQ(entry.otp, texts.otp);
}

TEST(Csv, RoundTripsCommasQuotesLineBreaksAndTextBeyondAscii) {
  // Commas, quotes and both kinds of line break are spread over the fields, beside outer spaces, a
  // field that is a single quote and a code typed in lower case with spaces. They must come back
  // unchanged, so neither direction may trim or normalize.
  const std::vector<Texts> written = {
      {"a, \"quoted\" tïtle\r\nline 2", "usér,\nname \"x\"", "p\"w,\r\nx ✓",
       "https://例え.jp/?a=1,2&b=\"c\"\n", "notes ✓\nsecond, \"line\"\r\n"},
      {"  spaced  ", "", "", "", "\"", "jbsw y3dp ehpk 3pxp"},
      {"plain", "u", "p", "https://plain.example", "n",
       "otpauth://totp/Plain:u?secret=JBFHX9CSUMMI2IFV&issuer=Plain&digits=8"},
  };
  Entries entries;
  for (const Texts& texts : written) {
    entries.push_back(entry_of(texts));
    // Times other than 0, so that the zeros after reading show that the export left them out.
    entries.back().created = 1;
    entries.back().modified = 2;
  }
  const SecretText csv = to_csv(entries);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "title,username,password,url,notes,totp");

  const CsvEntries read = from_csv(csv);
  EXPECT_TRUE(read.unmapped.empty());
  ASSERT_EQ(read.entries.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    expect_texts(read.entries[i], written[i]);
    // Our export has no times: add_all() gives them.
    EXPECT_EQ(read.entries[i].created, 0);
    EXPECT_EQ(read.entries[i].modified, 0);
  }
}

// A field is quoted only if it holds a comma, a quote, a CR or an LF, and quotes inside are
// doubled: say "hi" becomes "say ""hi""". A lone CR is enough, as in the second row. Empty fields
// are written as nothing between commas, so the first row ends in two commas, and the last row has
// its CRLF too.
TEST(Csv, WritesRfc4180) {
  Entries entries;
  entries.push_back(entry_of({"plain", "a,b", "say \"hi\"", "line\nbreak", ""}));
  entries.push_back(entry_of({"cr\r", "", "", "", "x", "otpauth://totp/a?secret=MZXQ&issuer=a,b"}));
  EXPECT_EQ(to_csv(entries),
            "title,username,password,url,notes,totp\r\n"
            "plain,\"a,b\",\"say \"\"hi\"\"\",\"line\nbreak\",,\r\n"
            "\"cr\r\",,,,x,\"otpauth://totp/a?secret=MZXQ&issuer=a,b\"\r\n");
}

// The header is what makes an empty export readable again: from_csv() accepts a header alone but
// refuses an empty text.
TEST(Csv, WritesAHeaderAloneForNoEntries) {
  EXPECT_EQ(to_csv(Entries{}), "title,username,password,url,notes,totp\r\n");
}

// Another program's export: its header, a row, what the row becomes, the
// columns kept in notes, and the times it gives (0 for none).
struct Export {
  const char* name;
  const char* text;
  Texts texts;
  // Names from the header in its order, including columns whose value added no line to the notes.
  std::vector<std::string> unmapped;
  std::int64_t created = 0;
  std::int64_t modified = 0;
};

class ExportTest : public ::testing::TestWithParam<Export> {};

TEST_P(ExportTest, FillsTheFieldsAndKeepsTheOtherColumnsInNotes) {
  const CsvEntries read = from_csv(GetParam().text);
  // Must stop the test here, since the lines below index entries[0].
  ASSERT_EQ(read.entries.size(), 1U);
  expect_texts(read.entries[0], GetParam().texts);
  EXPECT_EQ(read.entries[0].created, GetParam().created);
  EXPECT_EQ(read.entries[0].modified, GetParam().modified);
  EXPECT_EQ(read.unmapped, GetParam().unmapped);
  EXPECT_TRUE(read.unusable_codes.empty());
}

// In the bitwarden case, type "login", reprompt "0" and the empty fields column are listed as
// unmapped but add no line, so the notes gain just the folder and "favorite: 1". In the firefox
// case there is no title column, so the URL's host becomes the title without its port 8443. Its
// times are milliseconds: 1700000200000 / 1000 gives 1'700'000'200 as modified. timeLastUsed has
// no field of its own and goes into the notes, while the empty httpRealm is only listed.
INSTANTIATE_TEST_SUITE_P(
    Programs, ExportTest,
    ::testing::Values(
        Export{"ours",
               "title,username,password,url,notes\r\n"
               "Mail,alice,s3cret,https://mail.example,\"first\nsecond\"\r\n",
               {"Mail", "alice", "s3cret", "https://mail.example", "first\nsecond"},
               {}},
        Export{"ours_with_codes",
               "title,username,password,url,notes,totp\r\n"
               "Mail,alice,s3cret,https://mail.example,,JBFHX9CSUMMI2IFV\r\n",
               {"Mail", "alice", "s3cret", "https://mail.example", "", "JBFHX9CSUMMI2IFV"},
               {}},
        Export{"bitwarden",
               "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
               "login_password,login_totp\n"
               "Work,1,login,Mail,\"first\nsecond\",,0,https://mail.example/login,alice,s3cret,"
               "JBFHX9CSUMMI2IFV\n",
               {"Mail", "alice", "s3cret", "https://mail.example/login",
                "first\nsecond\nfolder: Work\nfavorite: 1", "JBFHX9CSUMMI2IFV"},
               {"folder", "favorite", "type", "fields", "reprompt"}},
        Export{"chrome",
               "name,url,username,password,note\r\n"
               "mail.example,https://mail.example/,alice,s3cret,a note\r\n",
               {"mail.example", "alice", "s3cret", "https://mail.example/", "a note"},
               {}},
        Export{
            "firefox",
            "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
            "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\r\n"
            "\"https://accounts.example.com:8443/login\",\"alice\",\"s3cret\",,"
            "\"https://accounts.example.com:8443\",\"{0c6f7b2e-1c44-4d5e-9a49-1bb0d38c9f14}\","
            "\"1700000000000\",\"1700000100000\",\"1700000200000\"\r\n",
            {"accounts.example.com", "alice", "s3cret", "https://accounts.example.com:8443/login",
             "formActionOrigin: https://accounts.example.com:8443\n"
             "guid: {0c6f7b2e-1c44-4d5e-9a49-1bb0d38c9f14}\ntimeLastUsed: 1700000100000"},
            {"httpRealm", "formActionOrigin", "guid", "timeLastUsed"},
            1'700'000'000,
            1'700'000'200},
        Export{
            "keepassxc",
            "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
            "\"Last Modified\",\"Created\"\n"
            "\"Root/Mail\",\"Mail\",\"alice\",\"s3cret\",\"https://mail.example\",\"a note\","
            "\"otpauth://totp/Mail:alice?secret=JBFHX9CSUMMI2IFV\",\"0\","
            "\"2024-01-02T03:04:05Z\",\"2023-01-02T03:04:05Z\"\n",
            {"Mail", "alice", "s3cret", "https://mail.example", "a note\nGroup: Root/Mail\nIcon: 0",
             "otpauth://totp/Mail:alice?secret=JBFHX9CSUMMI2IFV"},
            {"Group", "Icon"},
            1'672'628'645,    // 2023-01-02T03:04:05Z
            1'704'164'645}),  // 2024-01-02T03:04:05Z
    [](const auto& info) { return std::string(info.param.name); });

// A header naming the fields in other words, cases or spacing, and the row
// under it.
struct Header {
  const char* name;
  const char* text;
  Texts texts;
};

class HeaderTest : public ::testing::TestWithParam<Header> {};

// An unrecognized name would land in unmapped and its value in the notes, so the empty unmapped
// list matters as much as the texts.
TEST_P(HeaderTest, NamesTheFieldsWithoutRegardToCaseOrSpacesAround) {
  const CsvEntries read = from_csv(GetParam().text);
  ASSERT_EQ(read.entries.size(), 1U);
  expect_texts(read.entries[0], GetParam().texts);
  EXPECT_TRUE(read.unmapped.empty());
}

// Case is ignored, and spaces and tabs around a name are dropped, also inside quotes: "LOGIN_URI "
// names the URL. A space within a name is part of its spelling, and "User Name" is one of those
// known. The byte order mark is skipped before the first name, or "title" would not be found.
// Columns may come in any order, and a field without a column stays empty.
INSTANTIATE_TEST_SUITE_P(
    Names, HeaderTest,
    ::testing::Values(Header{"spaces_after_commas",
                             "title, username, password\nMail,alice,s3cret\n",
                             {"Mail", "alice", "s3cret", "", ""}},
                      Header{"capitals",
                             "TITLE,UserName,PassWord,URL,NOTES\nMail,alice,s3cret,https://m,n\n",
                             {"Mail", "alice", "s3cret", "https://m", "n"}},
                      Header{"tabs_and_spaces",
                             "\tName\t,  User Name  , Login_Password\t,\tWebsite,Note \n"
                             "Mail,alice,s3cret,https://m,n\n",
                             {"Mail", "alice", "s3cret", "https://m", "n"}},
                      Header{"quoted_with_spaces_inside",
                             "\" title \",\" login_username\",\"LOGIN_URI \"\n"
                             "Mail,alice,https://m\n",
                             {"Mail", "alice", "", "https://m", ""}},
                      Header{"byte_order_mark",
                             "\xEF\xBB\xBFtitle,password\r\nMail,s3cret\r\n",
                             {"Mail", "", "s3cret", "", ""}},
                      Header{"any_order",
                             "notes,url,password,username,title\nn,https://m,s3cret,alice,Mail\n",
                             {"Mail", "alice", "s3cret", "https://m", "n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Trimming stops at the header. Spaces and tabs can be part of a password, so " Mail " and the tab
// before s3cret stay.
TEST(Csv, KeepsValuesExactlyWhereHeaderNamesAreTrimmed) {
  const CsvEntries read = from_csv("title, password\n Mail ,\ts3cret \n");
  ASSERT_EQ(read.entries.size(), 1U);
  EXPECT_EQ(read.entries[0].title, " Mail ");
  EXPECT_EQ(read.entries[0].password, "\ts3cret ");
}

// Columns this program has no field for, and the notes one row gets.
struct Unmapped {
  const char* name;
  const char* text;
  const char* notes;
  std::vector<std::string> unmapped;
};

class UnmappedTest : public ::testing::TestWithParam<Unmapped> {};

TEST_P(UnmappedTest, AreKeptAsLinesOfNotes) {
  const CsvEntries read = from_csv(GetParam().text);
  ASSERT_EQ(read.entries.size(), 1U);
  EXPECT_EQ(read.entries[0].title, "Mail");
  EXPECT_EQ(read.entries[0].notes, GetParam().notes);
  EXPECT_EQ(read.unmapped, GetParam().unmapped);
}

// Lines of the form "name: value" follow the row's own notes in header order. An empty value adds
// no line, but a single space does and gives "Extra:" with two spaces after it. When two columns
// name the same field, the first fills it and the second is kept as a note. A column without a
// name is called by its position, counted from 1. The defaults that add no line must match exactly
// and apply to their own columns alone: "Login" and " 0" are kept, and so is a 0 under Extra.
INSTANTIATE_TEST_SUITE_P(
    Columns, UnmappedTest,
    ::testing::Values(
        Unmapped{"after_the_notes", "title,notes, Extra \nMail,n,x\n", "n\nExtra: x", {"Extra"}},
        Unmapped{"with_no_notes", "title,notes,Extra\nMail,,x\n", "Extra: x", {"Extra"}},
        Unmapped{"with_no_notes_column",
                 "Title,Extra,Other\nMail,x,y\n",
                 "Extra: x\nOther: y",
                 {"Extra", "Other"}},
        Unmapped{"in_header_order",
                 "Zeta,title,Alpha,notes\nz,Mail,a,n\n",
                 "n\nZeta: z\nAlpha: a",
                 {"Zeta", "Alpha"}},
        Unmapped{"empty_value_adds_no_line", "title,notes,Extra\nMail,n,\n", "n", {"Extra"}},
        Unmapped{"blank_value_is_kept", "title,Extra\nMail, \n", "Extra:  ", {"Extra"}},
        Unmapped{"value_with_line_breaks",
                 "title,Extra\nMail,\"a\r\nb, \"\"c\"\"\"\n",
                 "Extra: a\r\nb, \"c\"",
                 {"Extra"}},
        Unmapped{"non_ascii", "title,Dossier ✓\nMail,été\n", "Dossier ✓: été", {"Dossier ✓"}},
        Unmapped{"second_column_for_a_field",
                 "title,Name\nMail,Other name\n",
                 "Name: Other name",
                 {"Name"}},
        Unmapped{"unnamed_column", "title, ,notes\nMail,x,n\n", "n\ncolumn 2: x", {"column 2"}},
        Unmapped{"bitwarden_defaults_add_no_line",
                 "title,type,reprompt,favorite\nMail,login,0,0\n",
                 "",
                 {"type", "reprompt", "favorite"}},
        Unmapped{"bitwarden_other_values_are_kept",
                 "title,type,reprompt,favorite\nMail,note,1,1\n",
                 "type: note\nreprompt: 1\nfavorite: 1",
                 {"type", "reprompt", "favorite"}},
        Unmapped{"defaults_are_exact_and_only_bitwarden_columns",
                 "title, TYPE ,Extra,Reprompt\nMail,Login,0, 0\n",
                 "TYPE: Login\nExtra: 0\nReprompt:  0",
                 {"TYPE", "Extra", "Reprompt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second row's Extra is empty, so its notes stay "n2" and take nothing over from the first
// row. The column is listed once, not once for each row.
TEST(Csv, KeepsEachRowsOwnUnmappedValues) {
  const CsvEntries read = from_csv(
      "\xEF\xBB\xBFName,Extra,LOGIN_USERNAME,Login_Password,Website,Notes\n"
      "mail,kept,alice,pw1,https://mail.example,n1\n"
      "bank,,bob,pw2,https://bank.example,n2\n");
  ASSERT_EQ(read.entries.size(), 2U);
  expect_texts(read.entries[0],
               {"mail", "alice", "pw1", "https://mail.example", "n1\nExtra: kept"});
  expect_texts(read.entries[1], {"bank", "bob", "pw2", "https://bank.example", "n2"});
  EXPECT_EQ(read.unmapped, std::vector<std::string>{"Extra"});
}

// The list comes from the header, so it is filled even when no row follows.
TEST(Csv, AHeaderAloneHoldsNoEntriesButNamesItsUnmappedColumns) {
  const CsvEntries read = from_csv("title,password,Extra\r\n");
  EXPECT_TRUE(read.entries.empty());
  EXPECT_EQ(read.unmapped, std::vector<std::string>{"Extra"});
}

// A time column's value, and the time it gives: 0 for none, and then a text
// that can't be read goes into the notes.
struct TimeText {
  const char* name;
  const char* column;
  const char* value;
  // UTC seconds. Milliseconds lose their remainder: 1700000200999 gives 1'700'000'200. A zone
  // offset is taken off: 03:04:05+01:00 is 02:04:05Z, so 1'704'164'645 - 3600 = 1'704'161'045, and
  // -05:30 adds 19800 to give 1'704'184'445.
  std::int64_t seconds;
  // Tells the two kinds of 0 apart. An empty value, "0" or a time before 1970 counts as no time
  // and leaves no trace; a text that can't be read sets this and is kept.
  bool noted = false;
};

class TimeTextTest : public ::testing::TestWithParam<TimeText> {};

TEST_P(TimeTextTest, GivesTheEntrysTimeOrKeepsTheTextInTheNotes) {
  const TimeText& c = GetParam();
  const std::string column = c.column;
  const CsvEntries read = from_csv("title," + column + "\nMail,\"" + c.value + "\"\n");
  ASSERT_EQ(read.entries.size(), 1U);
  const Entry& entry = read.entries[0];
  // Tells which of the two times the column feeds: "timeCreated" and "Created" contain the word
  // once lowered, while "timePasswordChanged" and "Last Modified" don't and so mean modified. The
  // other time must stay 0.
  const bool created = ascii::lower(column).find("created") != std::string::npos;
  EXPECT_EQ(created ? entry.created : entry.modified, c.seconds);
  EXPECT_EQ(created ? entry.modified : entry.created, 0);
  // The note uses the column name and value as written, for example "timeCreated: soon".
  EXPECT_EQ(std::string(entry.notes), c.noted ? column + ": " + c.value : "");
  // A time column counts as mapped even when its text ended up in the notes.
  EXPECT_TRUE(read.unmapped.empty());
}

// The seconds were taken from Python's datetime.fromisoformat(...).timestamp().
INSTANTIATE_TEST_SUITE_P(
    Columns, TimeTextTest,
    ::testing::Values(
        // Firefox: milliseconds since 1970.
        TimeText{"firefox_created", "timeCreated", "1700000000123", 1'700'000'000},
        TimeText{"firefox_password_changed", "timePasswordChanged", "1700000200999", 1'700'000'200},
        TimeText{"firefox_none", "timeCreated", "0", 0},
        TimeText{"firefox_before_1970", "timePasswordChanged", "-5000", 0},
        TimeText{"firefox_empty", "timeCreated", "", 0},
        TimeText{"firefox_spaces_around", "timeCreated", " 1700000000000 ", 1'700'000'000},
        TimeText{"firefox_not_a_number", "timeCreated", "soon", 0, true},
        TimeText{"firefox_fraction", "timePasswordChanged", "1700000000000.5", 0, true},
        TimeText{"firefox_too_large", "timeCreated", "99999999999999999999", 0, true},
        // KeePassXC: ISO 8601 in UTC.
        TimeText{"keepassxc_created", "Created", "2023-01-02T03:04:05Z", 1'672'628'645},
        TimeText{"keepassxc_modified", "Last Modified", "2024-02-29T23:59:59Z", 1'709'251'199},
        TimeText{"name_in_capitals", "LAST MODIFIED", "2024-01-02T03:04:05Z", 1'704'164'645},
        TimeText{"fraction_dropped", "Created", "2024-01-02T03:04:05.250Z", 1'704'164'645},
        TimeText{"offset_east", "Created", "2024-01-02T03:04:05+01:00", 1'704'161'045},
        TimeText{"offset_west", "Last Modified", "2024-01-02T03:04:05-05:30", 1'704'184'445},
        TimeText{"iso_before_1970", "Created", "1969-12-31T23:59:59Z", 0},
        TimeText{"no_zone", "Created", "2024-01-02T03:04:05", 0, true},
        TimeText{"no_such_day", "Created", "2023-02-29T00:00:00Z", 0, true},
        TimeText{"hour_24", "Last Modified", "2024-01-02T24:00:00Z", 0, true},
        TimeText{"offset_hour_24", "Created", "2024-01-02T03:04:05+24:00", 0, true},
        TimeText{"space_for_t", "Created", "2024-01-02 03:04:05Z", 0, true},
        TimeText{"two_digit_year", "Created", "24-01-02T03:04:05Z", 0, true},
        TimeText{"fraction_without_digits", "Created", "2024-01-02T03:04:05.Z", 0, true},
        TimeText{"text_after_zone", "Created", "2024-01-02T03:04:05Zx", 0, true},
        TimeText{"date_alone", "Created", "2024-01-02", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Created and timeCreated both feed the created time. The one further left in the header wins, and
// the other is treated like a column without a field: listed and put into the notes. The modified
// time has a single column here and is unaffected.
TEST(Csv, TheFirstColumnOfATimeGivesItAndASecondIsKeptInTheNotes) {
  const CsvEntries read = from_csv(
      "title,Created,timeCreated,timePasswordChanged\n"
      "Mail,2023-01-02T03:04:05Z,1700000000000,1700000200000\n");
  ASSERT_EQ(read.entries.size(), 1U);
  EXPECT_EQ(read.entries[0].created, 1'672'628'645);
  EXPECT_EQ(read.entries[0].modified, 1'700'000'200);
  EXPECT_EQ(read.entries[0].notes, "timeCreated: 1700000000000");
  EXPECT_EQ(read.unmapped, std::vector<std::string>{"timeCreated"});
}

// The code is stored as written whether it can be used or not; unusable_codes only names the
// entries to warn about. "JBSW Y3D1" fails because base32 has no digit 1, the hotp link because it
// counts instead of using the time, and the last link because of its 9 digits. The steam code
// counts as usable, and an empty one is no code at all. The hotp row has no title, so it goes by
// its URL's host.
TEST(Csv, KeepsOneTimeCodesThatCantBeUsedAndNamesTheirEntries) {
  const CsvEntries read = from_csv(
      "title,url,totp\n"
      "usable,,JBSWY3DP\n"
      "not base32,,JBSW Y3D1\n"
      ",https://counters.example/login,otpauth://hotp/a?secret=MZXQ&counter=1\n"
      "steam,,steam://JBSWY3DP\n"
      "nine digits,,otpauth://totp/x?secret=MZXQ&digits=9\n"
      "none,,\n");
  ASSERT_EQ(read.entries.size(), 6U);
  const std::vector<std::string_view> codes = {"JBSWY3DP",
                                               "JBSW Y3D1",
                                               "otpauth://hotp/a?secret=MZXQ&counter=1",
                                               "steam://JBSWY3DP",
                                               "otpauth://totp/x?secret=MZXQ&digits=9",
                                               ""};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(read.entries[i].otp, codes[i]) << i;
  }
  EXPECT_EQ(read.unusable_codes,
            (std::vector<std::string>{"not base32", "counters.example", "nine digits"}));
}

TEST(CsvImport, AddsTheEntriesAndTellsWhatTheSummaryNeeds) {
  Document document;
  // Takes the title "Mail" in advance, so the imported one has to become "Mail (2)". renamed and
  // unusable_codes still give the title as the file had it.
  add(document, entry_of({"Mail", "", "pw", "", ""}), 100);
  Imported imported =
      import_entries(document,
                     from_csv("title,password,Extra,totp,timeCreated\n"
                              "Mail,pw2,x,otpauth://hotp/a?secret=MZXQ,1600000000000\n"
                              "Bank,pw3,,,\n"),
                     kImportTime);
  EXPECT_EQ(imported.added.count, 2U);
  EXPECT_EQ(imported.added.renamed, std::vector<std::string>{"Mail"});
  EXPECT_EQ(imported.unmapped, std::vector<std::string>{"Extra"});
  EXPECT_EQ(imported.unusable_codes, std::vector<std::string>{"Mail"});
  ASSERT_EQ(document.entries.size(), 3U);
  const Entry& renamed = *titled(document.entries, "Mail (2)").at(0);
  // From the row's own column: 1600000000000 ms / 1000. The file gives no modified time, so that
  // becomes the import's time, and Bank, whose time is empty, gets the import's time as created.
  EXPECT_EQ(renamed.created, 1'600'000'000);
  EXPECT_EQ(renamed.modified, kImportTime);
  EXPECT_EQ(renamed.otp, "otpauth://hotp/a?secret=MZXQ");
  EXPECT_EQ(titled(document.entries, "Bank").at(0)->created, kImportTime);
}

// What an import did, and its summary.
struct Summary {
  const char* name;
  // In the cases' braces: the number added and the titles that were taken, then the unmapped
  // columns, then the entries with unusable codes.
  Imported imported;
  const char* source;
  const char* text;
};

class SummaryTest : public ::testing::TestWithParam<Summary> {};

TEST_P(SummaryTest, SaysWhatWasImportedInOneLine) {
  EXPECT_EQ(import_summary(GetParam().imported, GetParam().source), GetParam().text);
}

// Each part after the count appears only if its list has something in it, joined by a semicolon
// and worded for one or for several. Taken titles and unusable codes show three names and count
// the rest: five titles give 'a', 'b', 'c' and 2 more. Control characters in titles, columns and
// the file name are written as escapes such as \n and \x01, which keeps the summary on one line.
INSTANTIATE_TEST_SUITE_P(
    Imports, SummaryTest,
    ::testing::Values(
        Summary{"one_entry", {{1, {}}, {}, {}}, "in.csv", "imported 1 entry from 'in.csv'"},
        Summary{"none", {{0, {}}, {}, {}}, "in.csv", "imported 0 entries from 'in.csv'"},
        Summary{"one_title_taken",
                {{2, {"Mail"}}, {}, {}},
                "in.csv",
                "imported 2 entries from 'in.csv'; 1 title was taken and got a number: 'Mail'"},
        Summary{"many_titles_taken",
                {{6, {"a", "b", "c", "d", "e"}}, {}, {}},
                "in.csv",
                "imported 6 entries from 'in.csv'; 5 titles were taken and got a number: 'a', "
                "'b', 'c' and 2 more"},
        Summary{"one_column",
                {{1, {}}, {"Extra"}, {}},
                "in.csv",
                "imported 1 entry from 'in.csv'; the column 'Extra' went into the notes"},
        Summary{"columns",
                {{1, {}}, {"Extra", "Shoe size"}, {}},
                "in.csv",
                "imported 1 entry from 'in.csv'; the columns 'Extra', 'Shoe size' went into the "
                "notes"},
        Summary{"one_code_unusable",
                {{3, {}}, {}, {"Bank"}},
                "in.csv",
                "imported 3 entries from 'in.csv'; the one-time code of 'Bank' can't be used and "
                "was kept as it was"},
        Summary{"codes_unusable",
                {{9, {}}, {}, {"a", "b", "c", "d"}},
                "in.csv",
                "imported 9 entries from 'in.csv'; the one-time codes of 'a', 'b', 'c' and 1 more "
                "can't be used and were kept as they were"},
        Summary{"everything_with_control_characters",
                {{4, {"Ma\nil"}}, {"Ex\ttra"}, {"Ba\x01nk"}},
                "/tmp/in\n.csv",
                "imported 4 entries from '/tmp/in\\n.csv'; 1 title was taken and got a number: "
                "'Ma\\nil'; the column 'Ex\\ttra' went into the notes; the one-time code of "
                "'Ba\\x01nk' can't be used and was kept as it was"}),
    [](const auto& info) { return std::string(info.param.name); });

// A URL and the title an entry without one gets from it.
struct UrlTitle {
  const char* name;
  const char* url;
  const char* title;
};

class UrlTitleTest : public ::testing::TestWithParam<UrlTitle> {};

TEST_P(UrlTitleTest, IsTheHostWhereThereIsNoTitle) {
  const std::string quoted = std::string("\"") + GetParam().url + "\"";
  // Covers both ways to lack a title: no title column at all, and a title column with an empty
  // value. The URL itself must stay whole in both.
  for (const std::string& text :
       {"url,username\n" + quoted + ",alice\n", "title,url,username\n," + quoted + ",alice\n"}) {
    SCOPED_TRACE(text);
    const CsvEntries read = from_csv(text);
    ASSERT_EQ(read.entries.size(), 1U);
    expect_texts(read.entries[0], {GetParam().title, "alice", "", GetParam().url, ""});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTitleTest,
    ::testing::Values(
        UrlTitle{"port_and_path", "https://accounts.example.com:8443/login",
                 "accounts.example.com"},
        UrlTitle{"host_alone", "http://example.com", "example.com"},
        UrlTitle{"query", "https://example.com?next=/a", "example.com"},
        UrlTitle{"fragment", "https://example.com#top", "example.com"},
        UrlTitle{"user_info", "https://alice:pw@example.com/", "example.com"},
        UrlTitle{"ipv6", "https://[2001:db8::1]:8080/", "[2001:db8::1]"},
        UrlTitle{"app", "android://c2VjcmV0@com.example.app/", "com.example.app"},
        UrlTitle{"beyond_ascii", "https://例え.jp/パス", "例え.jp"},
        UrlTitle{"no_host", "file:///home/alice/notes.txt", "file:///home/alice/notes.txt"},
        UrlTitle{"no_scheme", "example.com/login", "example.com/login"},
        UrlTitle{"no_slashes", "mailto:alice@example.com", "mailto:alice@example.com"},
        UrlTitle{"url_in_query", "login?next=https://example.com/",
                 "login?next=https://example.com/"}),
    [](const auto& info) { return std::string(info.param.name); });

// The host is used only for want of a title, so it must not replace "Mail".
TEST(Csv, KeepsATitleEvenWithAUrl) {
  const CsvEntries read = from_csv("title,url\nMail,https://mail.example/\n");
  ASSERT_EQ(read.entries.size(), 1U);
  EXPECT_EQ(read.entries[0].title, "Mail");
}

struct BadCsv {
  const char* name;
  std::string_view text;
  const char* reason;
};

class BadCsvTest : public ::testing::TestWithParam<BadCsv> {};

// The reasons name rows, never the values in them (they may be passwords).
TEST_P(BadCsvTest, IsRefusedNamingTheRow) {
  // Written out instead of EXPECT_THROW because where() and reason() of the exception are checked
  // too. FAIL() is reached only when from_csv() returned normally.
  try {
    from_csv(GetParam().text);
    FAIL() << "read";
  } catch (const EntryError& e) {
    EXPECT_EQ(e.where(), "storage::from_csv");
    // Compares the whole text, so a reason that quoted a value such as s3cret would fail.
    EXPECT_EQ(e.reason(), GetParam().reason);
  }
}

// Either column is enough, since a title can be made from a URL; just a header with neither is
// refused outright.
constexpr const char* kNoTitleColumn =
    "row 1 names no title column (title or name) and no URL column (url, website or login_uri)";

// Rows are counted with the header as row 1, so in "title,password\na,1\nb\n" the short row is row
// 3. Rows are judged in order: in the last case the bad bytes of row 2 are reported, not the
// missing field of row 3. UTF-8 is checked strictly, in the header and in unmapped columns too: ED
// A0 80 would encode a surrogate, and C0 AF is a slash in more bytes than it needs. A row with
// neither title nor URL is refused even when the row before it was complete.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadCsvTest,
    ::testing::Values(
        BadCsv{"empty", "", "no header row"},
        BadCsv{"byte_order_mark_alone", "\xEF\xBB\xBF", "no header row"},
        BadCsv{"no_title_column", "username,password\nu,s3cret\n", kNoTitleColumn},
        BadCsv{"no_title_column_unknown_names", "Account,Login Name\na,u\n", kNoTitleColumn},
        BadCsv{"missing_field", "title,password\na,1\nb\n",
               "row 3 has 1 fields where the header has 2"},
        BadCsv{"extra_field", "title,password\na,1,2\n",
               "row 2 has 3 fields where the header has 2"},
        BadCsv{"extra_field_in_firefox_row", "url,username,password\n\"https://a.example\",u,p,x\n",
               "row 2 has 4 fields where the header has 3"},
        BadCsv{"no_title_and_no_url_column", "title,password\na,1\n,s3cret\n",
               "row 3 has no title and no URL"},
        BadCsv{"no_title_and_no_url", "title,url,password\na,,1\n,,s3cret\n",
               "row 3 has no title and no URL"},
        BadCsv{"firefox_row_without_url", "url,username,password\n,alice,s3cret\n",
               "row 2 has no title and no URL"},
        BadCsv{"unclosed_quote", "title,password\na,1\nb,\"s3cret\n", "row 3 is not valid CSV"},
        BadCsv{"quote_in_field", "title,password\na,s3\"cret\n", "row 2 is not valid CSV"},
        BadCsv{"text_after_quote", "title,password\n\"a\"b,1\n", "row 2 is not valid CSV"},
        BadCsv{"bad_quote_in_header", "title,pass\"word\na,1\n", "row 1 is not valid CSV"},
        BadCsv{"not_utf8", "title,password\na,\xFF\xFE\n", "row 2 holds text that is not UTF-8"},
        BadCsv{"surrogate", "title,password\na,\xED\xA0\x80\n",
               "row 2 holds text that is not UTF-8"},
        BadCsv{"overlong_in_unmapped_column", "title,Extra\na,\xC0\xAF\n",
               "row 2 holds text that is not UTF-8"},
        BadCsv{"not_utf8_header", "title,Extr\xE9\na,b\n", "row 1 holds text that is not UTF-8"},
        BadCsv{"first_failure_is_named", "title,password\na,\xFF\nb\n",
               "row 2 holds text that is not UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlask::storage
