/*
 * Feeds the password scheme a fixed list of draws and checks the characters, clipboard text,
 * message boxes and trace that come out. A script has to follow the order in which a run draws: a
 * raw number and an offset for each pool entry, then for each round a pool position, a first digit
 * position, a replacement if that digit is 0, and a second digit position. The helpers build
 * scripts piece by piece, and a count of zero draws left shows that a run used up its whole
 * script. The real-draw test checks limits instead of exact text.
 */
#include "generator/quick_password.h"
#include "generator/quick_retry.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "common/error.h"
#include "common/trace.h"
#include "scripted_rng.h"

namespace vorlask::generator {
namespace {

using testing::Draw;
using testing::FakeDesktop;
using testing::ScriptedRng;
using testing::Shown;

// Raw draws and the product each gives with offset 1.
constexpr std::int64_t kSevenDigits = 12345678901234;  // 7 * 234567 = 1641969
// With a single digit both picks read the same one, so 9 gives 99, one past the table's last index
// 98, and the round adds no character.
constexpr std::int64_t kNine = 90000010000000;         // 9 * 1 = 9: index 99
constexpr std::int64_t kFive = 50000010000000;         // 5 * 1 = 5: index 55
constexpr std::int64_t kWithZeros = 21000000000000;    // 2 * 100000 = 200000
constexpr std::int64_t kSixtyThree = 30000210000000;   // 3 * 21 = 63: the space
constexpr std::int64_t kZero = 50000000000000;         // 5 * 0 = 0

// Pool draws: for entry k the raw number raw_for(k), then offset 1.
std::vector<Draw> pool(const std::function<std::int64_t(int)>& raw_for) {
  std::vector<Draw> script;
  for (int k = 0; k < kPoolSize; ++k) {
    // The raw number comes before its offset because the mixer needs the number first and then
    // draws the offset itself.
    script.push_back({0, kRawMaximum, raw_for(k)});
    script.push_back({1, 7, 1});
  }
  return script;
}

// One round's draws: the pool position, p1, the replacement of a first digit
// "0" when `replacement` is set, then p2; `digits` is the picked number's length.
void round(std::vector<Draw>& script, int position, int digits, int p1, int p2,
           int replacement = 0) {
  script.push_back({0, kPoolSize - 1, position});
  script.push_back({0, digits - 1, p1});
  // 0 can stand for no replacement because that draw starts at 1. Its upper end is the number's
  // length less one, so a six-digit number gives a replacement from 1 to 5.
  if (replacement != 0) {
    script.push_back({1, digits - 1, replacement});
  }
  script.push_back({0, digits - 1, p2});
}

// Fills the remaining rounds with picks of a 9, which add nothing.
void rounds_of_nine(std::vector<Draw>& script, int nine_at, int count) {
  for (int i = 0; i < count; ++i) {
    round(script, nine_at, 1, 0, 0);
  }
}

std::vector<Draw> all_nines_run() {
  std::vector<Draw> script = pool([](int) { return kNine; });
  rounds_of_nine(script, 0, kRounds);
  return script;
}

TEST(QuickPassword, PicksTableEntriesByTwoDigitsOfPoolNumbers) {
  std::vector<Draw> script = pool([](int k) {
    switch (k) {
      case 0:
        return kSevenDigits;
      case 1:
        return kWithZeros;
      case 2:
        return kFive;
      default:
        return kNine;
    }
  });
  round(script, 0, 7, 0, 1);     // "1641969": 1,6 -> 16 'e'
  round(script, 0, 7, 2, 2);     // 4,4 -> 44 ','
  // Position 1 holds a 0; the drawn 4 becomes the tens digit itself, not a new position.
  round(script, 1, 6, 1, 0, 4);  // "200000": 0 replaced by 4, then 2 -> 42 '4'
  round(script, 2, 1, 0, 0);     // "5": 55 'K'
  round(script, 3, 1, 0, 0);     // "9": 99, nothing
  round(script, 0, 7, 4, 3);     // 9,1 -> 91 'Q'
  round(script, 0, 7, 1, 6);     // 6,9 -> 69 'T'
  round(script, 0, 7, 3, 0);     // 1,1 -> 11 'w'
  // A 0 in second place is kept and takes no extra draw, so entry 20 can be reached.
  round(script, 1, 6, 0, 5);     // 2,0 -> 20 'n'
  round(script, 0, 7, 2, 4);     // 4,9 -> 49 'M'
  rounds_of_nine(script, kPoolSize - 1, kRounds - 10);
  ScriptedRng rng(script);

  EXPECT_EQ(quick_password(), "e,4KQTwnM");
  EXPECT_EQ(rng.left(), 0u);
}

TEST(QuickPassword, RunWhereNoRoundAddsACharacterIsEmpty) {
  ScriptedRng rng(all_nines_run());
  EXPECT_EQ(quick_password(), "");
  EXPECT_EQ(rng.left(), 0u);
}

TEST(QuickPassword, EachRunStartsWithAnEmptyPassword) {
  std::vector<Draw> first = pool([](int k) { return k == 0 ? kFive : kNine; });
  for (int i = 0; i < kRounds; ++i) {
    round(first, 0, 1, 0, 0);
  }
  std::vector<Draw> both = first;
  const std::vector<Draw> second = all_nines_run();
  both.insert(both.end(), second.begin(), second.end());
  ScriptedRng rng(both);

  EXPECT_EQ(quick_password(), std::string(kRounds, 'K'));
  // Characters kept from the first run would show up here, because the second run adds none.
  EXPECT_EQ(quick_password(), "");
}

// Filling the pool succeeds, as 5 * 0 = 0 is a valid product. The round then picks the
// one-character text "0", whose replacement range would be empty, and the run throws before a
// second position is drawn.
TEST(QuickPassword, ProductZeroFailsTheRun) {
  std::vector<Draw> script = pool([](int k) { return k == 0 ? kZero : kNine; });
  script.push_back({0, kPoolSize - 1, 0});
  script.push_back({0, 0, 0});  // "0": its 0 needs a replacement from 1 to 0
  ScriptedRng rng(script);
  EXPECT_THROW(quick_password(), RangeError);
  EXPECT_EQ(rng.left(), 0u);
}

TEST(QuickPassword, ShortRawNumberFailsTheRun) {
  ScriptedRng rng({{0, kRawMaximum, 1234567}, {1, 7, 7}});
  EXPECT_THROW(quick_password(), MixerError);
}

TEST(QuickPassword, TracesMatchCountsWithoutNumbers) {
  std::vector<Draw> script = pool([](int k) {
    return (k == 0 || k == 5 || k == kPoolSize - 1) ? kSevenDigits : k == 9 ? kFive : kNine;
  });
  round(script, 5, 7, 0, 1);
  round(script, 9, 1, 0, 0);
  rounds_of_nine(script, 1, kRounds - 2);
  ScriptedRng rng(script);
  std::ostringstream out;
  trace::Redirect to(&out);

  quick_password();

  const std::string trace = out.str();
  const auto first_round = trace.find("\nMatch - Count:1 \n\n");
  ASSERT_NE(first_round, std::string::npos);
  // Equal positions mean that the first count of 2 is followed directly by 3 and the total. Two
  // failed searches would be equal as well, which the next check rules out.
  EXPECT_EQ(
      trace.find("\nMatch - Count:2 \n\n\nMatch - Count:3 \n\n\nFinal number of matches: 3 \n"),
      trace.find("\nMatch - Count:2 \n\n"));
  EXPECT_NE(trace.find("\nMatch - Count:2 \n\n"), std::string::npos);
  EXPECT_NE(trace.find("\nFinal number of matches: 1 \nThis number is the only one"),
            std::string::npos);
  EXPECT_EQ(trace.find("1641969"), std::string::npos) << "a pool number leaked into the trace";
  EXPECT_EQ(trace.find("234567"), std::string::npos) << "a raw stretch leaked into the trace";
}

// The password is " m": gen_pw puts one space before it on the clipboard, and the box shows two
// spaces before it and three after.
TEST(GenPw, WarnsThenCopiesAndShowsThePassword) {
  std::vector<Draw> script = pool([](int k) { return k == 0 ? kSixtyThree : kNine; });
  round(script, 0, 2, 0, 1);  // "63": the table's space
  round(script, 0, 2, 1, 1);  // 3,3 -> 33 'm'
  rounds_of_nine(script, 1, kRounds - 2);
  ScriptedRng rng(script);
  FakeDesktop desktop;

  gen_pw(desktop);

  EXPECT_EQ(desktop.clipboard, std::vector<std::string>{"  m"});
  const std::vector<Shown> expected{
      {"Warning:",
       "This may take a minute depending on the speed on your processor. Please do not click "
       "anything on the application while the process takes place, it may slow down or crash the "
       "application. Please be patient. Thank you."},
      {"Password: ", "   m   copied to clipboard!", true}};
  EXPECT_EQ(desktop.boxes, expected);
}

TEST(GenPw, EmptyPasswordStillCopiesTheSpace) {
  ScriptedRng rng(all_nines_run());
  FakeDesktop desktop;
  gen_pw(desktop);
  EXPECT_EQ(desktop.clipboard, std::vector<std::string>{" "});
  ASSERT_EQ(desktop.boxes.size(), 2u);
  EXPECT_EQ(desktop.boxes[1].text, "     copied to clipboard!");
}

// The number 42 has two digits, so offset 3 lies past its end. The warning is shown before the run
// starts, and the exception leaves gen_pw before anything is copied.
TEST(GenPw, FailedRunLeavesClipboardAloneAndShowsNoResult) {
  ScriptedRng rng({{0, kRawMaximum, 42}, {1, 7, 3}});
  FakeDesktop desktop;
  EXPECT_THROW(gen_pw(desktop), MixerError);
  EXPECT_TRUE(desktop.clipboard.empty());
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].title, "Warning:");
}

TEST(GenPw, RealDrawsGiveAtMostTwentyTableCharacters) {
  FakeDesktop desktop;
  for (int run = 0; run < 5; ++run) {
    try {
      gen_pw(desktop);
    } catch (const Error&) {
      // A failed run copies nothing, so the last clipboard entry would belong to an earlier run or
      // not exist.
      continue;  // the scheme's rare failures
    }
    const std::string& clipboard = desktop.clipboard.back();
    ASSERT_EQ(clipboard.front(), ' ');
    EXPECT_LE(clipboard.size(), 1u + kRounds);
    for (const char c : clipboard.substr(1)) {
      // The first digit is never 0 after replacement, so the lowest index is 10 and entries 0 to 9
      // are out of reach.
      EXPECT_NE(kCharacterTable.substr(10).find(c), std::string_view::npos) << c;
    }
  }
  EXPECT_FALSE(desktop.clipboard.empty());
}

// A run that fails at its first draw: a raw number too short for the mixer.
void failing_run(std::vector<Draw>& script) {
  script.push_back({0, kRawMaximum, 1234567});
  script.push_back({1, 7, 7});
}

// An empty password counts as a result: the third run returns one and no further run follows.
TEST(RetriedQuickPassword, RunsAgainAfterAFailedRun) {
  std::vector<Draw> script;
  failing_run(script);
  failing_run(script);
  const std::vector<Draw> good = all_nines_run();
  script.insert(script.end(), good.begin(), good.end());
  ScriptedRng rng(script);
  EXPECT_EQ(retried_quick_password(), "");
  EXPECT_EQ(rng.left(), 0u);
}

TEST(RetriedQuickPassword, GivesUpAfterTheLastAttempt) {
  std::vector<Draw> script;
  for (int attempt = 0; attempt < kQuickAttempts; ++attempt) {
    failing_run(script);
  }
  ScriptedRng rng(script);
  EXPECT_THROW(retried_quick_password(), MixerError);
  EXPECT_EQ(rng.left(), 0u);
}

TEST(CharacterTable, HoldsTheFixedEntries) {
  // Two digits reach at most 99, so 99 entries leave exactly one pair without a character.
  ASSERT_EQ(kCharacterTable.size(), 99u);
  EXPECT_EQ(kCharacterTable.front(), 'z');
  EXPECT_EQ(kCharacterTable[63], ' ');
  EXPECT_EQ(kCharacterTable[98], 'E');
  for (const std::size_t seven : {2, 66, 90, 97}) {
    EXPECT_EQ(kCharacterTable[seven], '7') << seven;
  }
  EXPECT_EQ(std::set<char>(kCharacterTable.begin(), kCharacterTable.end()).size(), 87u);
  EXPECT_EQ(kCharacterTable.substr(40, 10), "JA4$,/NWFM");
  EXPECT_EQ(kCharacterTable.substr(80, 10), "@Y^B&(_-=S");
}

}  // namespace
}  // namespace vorlask::generator
