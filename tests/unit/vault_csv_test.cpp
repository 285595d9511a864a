#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "storage/vault.h"

namespace vorlask::storage {
namespace {

using vorlask::testing::PrintTo;

constexpr std::int64_t kNow = 1'700'000'000;

TEST(Csv, RoundTripsCommasQuotesLineBreaksAndTextBeyondAscii) {
  Entries entries(2);
  entries[0] = {"a, \"quoted\" title",
                "user,\nname",
                "p\"w,\r\nx",
                "https://é.example/?a=1,2",
                "notes ✓\nsecond line",
                1,
                2};
  entries[1] = {"  spaced  ", "", "", "", "\"", 3, 4};
  const std::string csv = to_csv(entries);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "title,username,password,url,notes");

  const Entries read = from_csv(csv, kNow);
  ASSERT_EQ(read.size(), 2U);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].title, entries[i].title);
    EXPECT_EQ(read[i].username, entries[i].username);
    EXPECT_EQ(read[i].password, entries[i].password);
    EXPECT_EQ(read[i].url, entries[i].url);
    EXPECT_EQ(read[i].notes, entries[i].notes);
    EXPECT_EQ(read[i].created, kNow);
    EXPECT_EQ(read[i].modified, kNow);
  }
}

TEST(Csv, WritesRfc4180) {
  Entries entries(1);
  entries[0] = {"plain", "a,b", "say \"hi\"", "line\nbreak", "", 0, 0};
  EXPECT_EQ(to_csv(entries),
            "title,username,password,url,notes\r\n"
            "plain,\"a,b\",\"say \"\"hi\"\"\",\"line\nbreak\",\r\n");
}

TEST(Csv, RecognisesColumnsOfOtherToolsWithoutRegardToCase) {
  const Entries read = from_csv(
      "\xEF\xBB\xBFName,Extra,LOGIN_USERNAME,Login_Password,Website,Notes\n"
      "mail,ignored,alice,pw1,https://mail.example,n1\n"
      "bank,ignored,bob,pw2,https://bank.example,n2\n",
      kNow);
  ASSERT_EQ(read.size(), 2U);
  EXPECT_EQ(read[1].title, "bank");
  EXPECT_EQ(read[1].username, "bob");
  EXPECT_EQ(read[1].password, "pw2");
  EXPECT_EQ(read[1].url, "https://bank.example");
  EXPECT_EQ(read[1].notes, "n2");

  const Entries other = from_csv("User Name,login_uri,title\r\nu,https://x,t\r\n", kNow);
  ASSERT_EQ(other.size(), 1U);
  EXPECT_EQ(other[0].username, "u");
  EXPECT_EQ(other[0].url, "https://x");
  EXPECT_EQ(other[0].title, "t");
  EXPECT_EQ(other[0].password, "");
}

TEST(Csv, AHeaderAloneHoldsNoEntries) { EXPECT_TRUE(from_csv("title,password\r\n", kNow).empty()); }

struct BadCsv {
  const char* name;
  const char* text;
  const char* reason;
};

class BadCsvTest : public ::testing::TestWithParam<BadCsv> {};

TEST_P(BadCsvTest, IsRefusedNamingTheRow) {
  try {
    from_csv(GetParam().text, kNow);
    FAIL() << "read";
  } catch (const EntryError& e) {
    EXPECT_EQ(e.reason(), GetParam().reason);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadCsvTest,
    ::testing::Values(
        BadCsv{"empty", "", "no header row"},
        BadCsv{"no_title_column", "username,password\nu,p\n",
               "row 1 names no title column (title or name)"},
        BadCsv{"missing_field", "title,password\na,1\nb\n",
               "row 3 has 1 fields where the header has 2"},
        BadCsv{"extra_field", "title,password\na,1,2\n",
               "row 2 has 3 fields where the header has 2"},
        BadCsv{"no_title", "title,password\na,1\n,2\n", "row 3 has no title"},
        BadCsv{"unclosed_quote", "title,password\na,1\nb,\"secret\n", "row 3 is not valid CSV"},
        BadCsv{"quote_in_field", "title,password\na,se\"cret\n", "row 2 is not valid CSV"},
        BadCsv{"text_after_quote", "title,password\n\"a\"b,1\n", "row 2 is not valid CSV"},
        BadCsv{"not_utf8", "title,password\na,\xFF\xFE\n", "row 2 holds text that is not UTF-8"},
        BadCsv{"surrogate", "title,password\na,\xED\xA0\x80\n",
               "row 2 holds text that is not UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlask::storage
