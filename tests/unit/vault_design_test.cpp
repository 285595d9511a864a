// The vault windows' rules of room and names that both toolkits follow: how
// a table's columns share its width, how a long text is shortened, and the
// name a CSV export goes to.
#include "app/vault_design.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace vorlask::app::vault_design {
namespace {

// Whole widths are compared, and then their sum, so a change in how rounding is spread shows even
// where the total still fits.
TEST(ColumnWidths, EachColumnGetsItsLeastAndTheRestGoesByShares) {
  struct Case {
    const char* name;
    int width;
    std::vector<int> least;
    std::vector<int> shares;
    std::vector<int> expected;
  };
  for (const Case& c : {
           // In the first case the least widths take 40 of 100, and the 60 left go 1:1:2 as 15, 15
           // and 30. Rounding shows in the third: 10 by three is 3 each, and the last column that
           // shares takes the odd 1. Too narrow a width shrinks the least in proportion, here 20
           // for 40, so each is halved.
           Case{"shares of what is left", 100, {10, 10, 20}, {1, 1, 2}, {25, 25, 50}},
           Case{"a share of 0 keeps its least", 100, {30, 50, 0}, {0, 1, 1}, {30, 60, 10}},
           Case{"rounding goes to the last that shares", 10, {0, 0, 0}, {1, 1, 1}, {3, 3, 4}},
           Case{"rounding skips a last column of share 0", 11, {0, 0, 4}, {1, 1, 0}, {3, 4, 4}},
           Case{"exactly the least", 40, {10, 10, 20}, {1, 2, 3}, {10, 10, 20}},
           Case{"too narrow: the least shrunk alike", 20, {10, 10, 20}, {1, 1, 1}, {5, 5, 10}},
           Case{"no shares: the last takes the room", 50, {10, 10, 10}, {0, 0, 0}, {10, 10, 30}},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<int> widths = column_widths(c.width, c.least, c.shares);
    EXPECT_EQ(widths, c.expected);
    // The widths must fill the table exactly, also when it is narrower than its least.
    EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), c.width);
  }
  // Without columns there is no width to add up, so this case stands outside the loop.
  EXPECT_TRUE(column_widths(100, {}, {}).empty());
}

TEST(ColumnWidths, EveryTableHasAShareForEachColumn) {
  // A column added to a table without a share of its own fails here.
  EXPECT_EQ(std::size(kColumnShares), std::size(kColumns));
  EXPECT_EQ(std::size(kVersionColumnShares), std::size(kVersionColumns));
  EXPECT_EQ(std::size(kHealthColumnShares), std::size(kHealthColumns));
  EXPECT_EQ(std::size(kTrashColumnShares), std::size(kTrashColumns));
}

TEST(ElideMiddle, KeepsBothEndsOfWhatIsTooLong) {
  struct Case {
    const char* text;
    std::size_t characters;
    const char* expected;
  };
  for (const Case& c : {
           // The three dots count towards the limit. 14 characters cut to 9 leave 6, three at each
           // end; cut to 8 they leave an odd 5, and the head gets the extra one. At 3 or fewer
           // there is room for dots alone.
           Case{"Mail", 10, "Mail"},
           Case{"Mail", 4, "Mail"},
           Case{"Bank account 1", 9, "Ban...t 1"},
           Case{"Bank account 2", 9, "Ban...t 2"},
           Case{"abcdefghij", 8, "abc...ij"},
           Case{"abcdef", 3, "..."},
           Case{"abcdef", 2, ".."},
           Case{"abcdef", 0, ""},
           // Characters, not bytes: no sequence is cut.
           Case{"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", 5, "\xC3\xA4...\xC3\xBC"},
           Case{"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 3, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(elide_middle(c.text, c.characters), c.expected);
  }
}

TEST(VaultFileLine, NamesTheFileAndShortensALongPathInItsMiddle) {
  EXPECT_EQ(vault_file_line("/home/ann/.local/share/vorlask/vault.json"),
            "Vault file: /home/ann/.local/share/vorlask/vault.json");
  // The path is 229 characters long, which has to stay above kPathCharacters for the shortening to
  // happen.
  const std::string deep = "/home/ann/" + std::string(200, 'd') + "/vorlask/vault.json";
  const std::string line = vault_file_line(deep);
  // Bytes can be counted as characters here because the path is ASCII.
  EXPECT_EQ(line.size(), std::string("Vault file: ").size() + kPathCharacters);
  EXPECT_EQ(line.rfind("Vault file: /home/ann/ddd", 0), 0u) << line;
  EXPECT_NE(line.find("..."), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with("dd/vorlask/vault.json")) << line;
}

TEST(ExportPath, AddsCsvToANameWithoutExtension) {
  struct Case {
    const char* chosen;
    const char* expected;
  };
  for (const Case& c : {
           // A dot in a directory's name, as in ann.d, is no extension, and an extension already
           // there is kept whatever it is. An empty choice stays empty rather than becoming
           // ".csv".
           Case{"/home/ann/passwords", "/home/ann/passwords.csv"},
           Case{"/home/ann/passwords.csv", "/home/ann/passwords.csv"},
           Case{"/home/ann/passwords.CSV", "/home/ann/passwords.CSV"},
           Case{"/home/ann/passwords.txt", "/home/ann/passwords.txt"},
           Case{"/home/ann.d/passwords", "/home/ann.d/passwords.csv"},
           Case{"passwords", "passwords.csv"},
           Case{"", ""},
       }) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(export_path(c.chosen), std::filesystem::path(c.expected));
  }
}

}  // namespace
}  // namespace vorlask::app::vault_design
