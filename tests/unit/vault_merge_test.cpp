// Two copies of a vault's entries, changed apart and merged: the rules case
// by case, then what must hold for any two copies of one ancestor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/document.h"
#include "storage/entries.h"
#include "storage/merge.h"

namespace vorlask::storage {
namespace {

// A well-formed id that tells the entries of a test apart: `n` in 32 digits.
std::string id_of(int n) {
  // Equal width makes the order of the ids as text the order of their numbers, which the cases
  // with ties rely on: 7 becomes 31 zeros and a 7, and sorts before 10.
  const std::string digits = std::to_string(n);
  return std::string(32 - digits.size(), '0') + digits;
}

// Leaves `clock` and `replaced` as Version sets them; at() and replaced() fill them in on a copy.
// `unknown` is a piece of JSON text in which a comma stands before each member, such as ,"tag":1.
Version version(std::string_view title, std::string_view password, std::int64_t modified,
                std::string_view unknown = "") {
  Version result;
  result.title = title;
  result.password = password;
  result.modified = modified;
  result.unknown = unknown;
  return result;
}

// `v` with the change counter `clock`.
Version at(Version v, std::uint64_t clock) {
  v.clock = clock;
  return v;
}

// `v` as an earlier version replaced by the change of counter `replaced`.
Version replaced(Version v, std::uint64_t replaced) {
  v.replaced = replaced;
  return v;
}

// Entry `n` with its current version, its history and its creation time.
Entry entry(int n, const Version& current, std::vector<Version> history = {},
            std::int64_t created = 1) {
  Entry result;
  // Assigns only the Version part: texts, times and counters. The id, the creation time and the
  // history belong to the Entry and are set after it.
  static_cast<Version&>(result) = current;
  result.id = id_of(n);
  result.created = created;
  result.history.assign(history.begin(), history.end());
  return result;
}

// The record holds no entry until holding() puts one in. What that means depends on the counter:
// with a counter it stands for a removal for good, while without one (clock 0) merge() is expected
// to move the other side's entry into its trash.
Deletion deletion(int n, std::int64_t deleted, std::string_view unknown = "",
                  std::uint64_t clock = 0) {
  Deletion record;
  record.id = id_of(n);
  record.deleted = deleted;
  record.clock = clock;
  record.unknown = unknown;
  return record;
}

// `record` holding `entry` in the trash.
Deletion holding(Deletion record, Entry entry) {
  record.trashed = std::move(entry);
  return record;
}

// The entries are sorted here, so a case may list them in any order. The deletion records stay as
// given, so an expected document must list them in the order merge() gives them: by time, then by
// id.
Document document(std::vector<Entry> entries, std::vector<Deletion> deleted = {},
                  std::string_view unknown = "") {
  Document result;
  result.entries.assign(entries.begin(), entries.end());
  sort_by_title(result.entries);
  result.deleted.assign(deleted.begin(), deleted.end());
  result.unknown = unknown;
  return result;
}

std::string numbered(std::string_view prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

// Everything a document holds, members unknown and order included.
std::string everything(const Document& document) { return std::string(document_text(document)); }

// The zeros let a case name only the counts that differ from none, as in {.added = 1}, and {}
// means that nothing is counted.
struct Counts {
  std::size_t added = 0;
  std::size_t updated = 0;
  std::size_t removed = 0;
  std::size_t kept_in_history = 0;

  bool operator==(const Counts&) const = default;
};

// Takes the four numbers only. The lists of titles in the report have a test of their own,
// NamesWhatItMovedToTheTrashAndTheTitlesNowHeldTwice.
Counts counts_of(const Merged& merged) {
  const MergeReport& report = merged.report;
  return {report.added, report.updated, report.removed, report.kept_in_history};
}

// GoogleTest finds this by argument-dependent lookup and prints the counts by name when a
// comparison fails, instead of the bytes of the struct.
void PrintTo(const Counts& counts, std::ostream* out) {
  *out << "added " << counts.added << ", updated " << counts.updated << ", removed "
       << counts.removed << ", kept in history " << counts.kept_in_history;
}

// --- the rules, case by case ---

struct Case {
  const char* name;
  Document mine;
  Document theirs;
  // The result for either order of the two sides, which is why it is stated once while the counts
  // hold for one order only.
  Document expected;
  Counts counts;  // relative to `mine`
};

// The versions here carry no counter, so times and then texts decide. A current version that loses
// goes to the history with `replaced` set to the winner's counter, or to 1 where the winner has
// none, as in these cases.
std::vector<Case> rule_cases() {
  std::vector<Case> cases;
  cases.push_back({"an entry on one side only is kept",
                   document({entry(1, version("a", "p1", 10))}),
                   document({entry(2, version("b", "p2", 20))}),
                   document({entry(1, version("a", "p1", 10)), entry(2, version("b", "p2", 20))}),
                   {.added = 1}});
  // Their record came without the entry, so merge() has to put my copy into it; otherwise the
  // texts would be gone from both sides.
  cases.push_back({"an entry deleted on the other side after its last change goes to the trash",
                   document({entry(1, version("a", "p1", 10)), entry(2, version("b", "p2", 10))}),
                   document({entry(2, version("b", "p2", 10))}, {deletion(1, 20)}),
                   document({entry(2, version("b", "p2", 10))},
                            {holding(deletion(1, 20), entry(1, version("a", "p1", 10)))}),
                   {.removed = 1}});
  cases.push_back({"an entry deleted at the very time of its last change goes to the trash",
                   document({entry(1, version("a", "p1", 20))}),
                   document({}, {deletion(1, 20)}),
                   document({}, {holding(deletion(1, 20), entry(1, version("a", "p1", 20)))}),
                   {.removed = 1}});
  cases.push_back({"an entry changed after its deletion stays and the record goes",
                   document({entry(1, version("a", "p1", 30), {version("a", "p0", 10)})}),
                   document({}, {deletion(1, 20)}),
                   document({entry(1, version("a", "p1", 30), {version("a", "p0", 10)})}),
                   {}});
  // 21 against 20: together with the case of equal times above, this fixes the limit. A deletion
  // wins a tie of times, and one second later the entry wins. It counts as added because mine had
  // no live entry.
  cases.push_back({"their entry changed after my deletion comes back",
                   document({}, {deletion(1, 20)}),
                   document({entry(1, version("a", "p1", 21))}),
                   document({entry(1, version("a", "p1", 21))}),
                   {.added = 1}});
  // Their version of 20 is older than my record of 25, yet it is not dropped with the record: the
  // entry lives, so their texts join its history.
  cases.push_back(
      {"a live entry of each outlives a record of either when changed after it",
       document({entry(1, version("a", "mine", 30))}, {deletion(1, 25)}),
       document({entry(1, version("a", "theirs", 20))}),
       document({entry(1, version("a", "mine", 30), {replaced(version("a", "theirs", 20), 1)})}),
       {.kept_in_history = 1}});
  cases.push_back(
      {"their later version is current, mine joins the history",
       document({entry(1, version("a", "old", 10))}),
       document({entry(1, version("a", "new", 20))}),
       document({entry(1, version("a", "new", 20), {replaced(version("a", "old", 10), 1)})}),
       {.updated = 1, .kept_in_history = 1}});
  cases.push_back(
      {"my later version stays current, theirs joins the history",
       document({entry(1, version("a", "new", 20))}),
       document({entry(1, version("a", "old", 10))}),
       document({entry(1, version("a", "new", 20), {replaced(version("a", "old", 10), 1)})}),
       {.kept_in_history = 1}});
  // Counted as updated although no text changed, because the time of the current version moves
  // from 10 to 20. A history entry would only repeat the same texts.
  cases.push_back({"the same texts at two times: the later time, nothing in the history",
                   document({entry(1, version("a", "p", 10))}),
                   document({entry(1, version("a", "p", 20))}),
                   document({entry(1, version("a", "p", 20))}),
                   {.updated = 1}});
  // With equal times something that both sides can see must decide, or each would prefer its own
  // version and the copies would never agree. Here "y" is greater than "x".
  cases.push_back(
      {"other texts at the same time: the greater texts are current",
       document({entry(1, version("a", "x", 10))}),
       document({entry(1, version("a", "y", 10))}),
       document({entry(1, version("a", "y", 10), {replaced(version("a", "x", 10), 1)})}),
       {.updated = 1, .kept_in_history = 1}});
  // Title "b" beats title "a" although password "a" is less than "z": the texts are compared one
  // after another and the first difference decides.
  cases.push_back(
      {"at the same time the title decides before the password",
       document({entry(1, version("b", "a", 10))}),
       document({entry(1, version("a", "z", 10))}),
       document({entry(1, version("b", "a", 10), {replaced(version("a", "z", 10), 1)})}),
       {.kept_in_history = 1}});
  // Two versions are new to me, q and p0; p2 and p1 were in my history already and are not
  // counted.
  cases.push_back(
      {"histories are united without duplicates, newest first",
       document(
           {entry(1, version("a", "p3", 30), {version("a", "p2", 20), version("a", "p1", 10)})}),
       document({entry(1, version("a", "q", 25),
                       {version("a", "p2", 20), version("a", "p1", 10), version("a", "p0", 5)})}),
       document({entry(1, version("a", "p3", 30),
                       {replaced(version("a", "q", 25), 1), version("a", "p2", 20),
                        version("a", "p1", 10), version("a", "p0", 5)})}),
       {.kept_in_history = 2}});
  // Greater first gives n, m, b. Without a fixed order for equal times, the history would depend
  // on which side merged.
  cases.push_back(
      {"earlier versions of one time are ordered by their texts, greater first",
       document({entry(1, version("a", "z", 30), {version("a", "m", 10)})}),
       document({entry(1, version("a", "z", 30), {version("a", "n", 10), version("a", "b", 10)})}),
       document({entry(1, version("a", "z", 30),
                       {version("a", "n", 10), version("a", "m", 10), version("a", "b", 10)})}),
       {.kept_in_history = 2}});
  // A version is identified by its time and its texts together, so p1 at 10 and p1 at 15 both
  // stay.
  cases.push_back({"the same texts at another time are another version",
                   document({entry(1, version("a", "p2", 30), {version("a", "p1", 10)})}),
                   document({entry(1, version("a", "p2", 30), {version("a", "p1", 15)})}),
                   document({entry(1, version("a", "p2", 30),
                                   {version("a", "p1", 15), version("a", "p1", 10)})}),
                   {.kept_in_history = 1}});
  // Their history holds z at 20, which is my current version. Simply uniting the two lists would
  // keep z both as current and as an earlier version.
  cases.push_back(
      {"the current version is not repeated in its history",
       document({entry(1, version("a", "z", 20))}),
       document({entry(1, version("a", "y", 20), {version("a", "z", 20)})}),
       document({entry(1, version("a", "z", 20), {replaced(version("a", "y", 20), 1)})}),
       {.kept_in_history = 1}});
  // No count moves, yet the document does change (5 becomes 3). `changed` therefore cannot be
  // worked out from the counts, and FollowsEachRule compares it with the texts of the documents.
  cases.push_back({"created is the earlier of the two",
                   document({entry(1, version("a", "p", 10), {}, 5)}),
                   document({entry(1, version("a", "p", 10), {}, 3)}),
                   document({entry(1, version("a", "p", 10), {}, 3)}),
                   {}});
  // Entries are matched by id, never by title. With equal titles id 1 comes before id 2, whichever
  // side it is from.
  cases.push_back(
      {"two ids with one title are both kept, in title order",
       document({entry(2, version("mail", "mine", 10))}),
       document({entry(1, version("mail", "theirs", 10))}),
       document({entry(1, version("mail", "theirs", 10)), entry(2, version("mail", "mine", 10))}),
       {.added = 1}});
  // Record 1 exists on both sides and the one of 30 replaces the one of 20, so its "by" is
  // "phone". The result runs 5, 7, 30, although neither side listed its records in that order.
  cases.push_back(
      {"deletion records are united, one an id, the later kept, in time order",
       document({}, {deletion(1, 20, R"(,"by":"laptop")"), deletion(2, 5)}),
       document({}, {deletion(3, 7), deletion(1, 30, R"(,"by":"phone","why":1)")}),
       document({}, {deletion(2, 5), deletion(3, 7), deletion(1, 30, R"(,"by":"phone","why":1)")}),
       {}});
  // The later record gives "by" its value and the earlier one still adds "why", which the later
  // did not have. Once members of both sides are combined they are written in the order of their
  // names.
  cases.push_back({"the later deletion's member wins over the earlier's, the others stay",
                   document({}, {deletion(1, 30, R"(,"by":"a")")}),
                   document({}, {deletion(1, 20, R"(,"why":[1,2],"by":"b")")}),
                   document({}, {deletion(1, 30, R"(,"by":"a","why":[1,2])")}),
                   {}});
  cases.push_back({"deletions at one time take the greater value of a member",
                   document({}, {deletion(1, 20, R"(,"z":1,"by":"a")")}),
                   document({}, {deletion(1, 20, R"(,"by":"b")")}),
                   document({}, {deletion(1, 20, R"(,"by":"b","z":1)")}),
                   {}});
  // Strings holding braces, brackets, commas and an escaped quote check that members are split
  // where they really end. A value is taken whole: {"n":2} is the greater text and wins, and the
  // "m" inside the other "sync" is not merged into it.
  cases.push_back({"the document's members unknown are united, a name kept once",
                   document({}, {}, R"(,"sync":{"n":1,"m":[2,3]},"a":[1,{"b":"},]"}])"),
                   document({}, {}, R"(,"sync":{"n":2},"s":"x,}\"y")"),
                   document({}, {}, R"(,"a":[1,{"b":"},]"}],"s":"x,}\"y","sync":{"n":2})"),
                   {}});
  cases.push_back({"the document's members unknown of one side alone are kept as written",
                   document({}, {}, R"(,"z":1,"a":2)"),
                   document({}, {}, R"(,"a":2)"),
                   document({}, {}, R"(,"z":1,"a":2)"),
                   {}});
  // The members belong to the entry and not to the version that lost: they are united on the
  // entry, and the old version goes to the history without any.
  cases.push_back({"an entry's members unknown: the newer version's value, the others united",
                   document({entry(1, version("a", "old", 10, R"(,"tag":"old","mine":true)"))}),
                   document({entry(1, version("a", "new", 20, R"(,"tag":"new")"))}),
                   document({entry(1, version("a", "new", 20, R"(,"mine":true,"tag":"new")"),
                                   {replaced(version("a", "old", 10), 1)})}),
                   {.updated = 1, .kept_in_history = 1}});
  // Values are compared as text, not as numbers: "2" is greater than "10" because its first
  // character is.
  cases.push_back({"an entry's members unknown at one version: the greater value",
                   document({entry(1, version("a", "p", 10, R"(,"tag":2)"))}),
                   document({entry(1, version("a", "p", 10, R"(,"tag":10,"x":null)"))}),
                   document({entry(1, version("a", "p", 10, R"(,"tag":2,"x":null)"))}),
                   {}});
  // p2 was my current version and stands in their history with no `replaced`; the merged one has
  // 1. It counts as kept in history because my own history did not hold it. p1 is one version with
  // two sets of members, so it appears once with "h" from the greater value and "k" added.
  cases.push_back(
      {"an earlier version's members unknown from both sides are united",
       document({entry(1, version("a", "p2", 20), {version("a", "p1", 10, R"(,"h":1)")})}),
       document({entry(1, version("a", "p3", 30),
                       {version("a", "p2", 20), version("a", "p1", 10, R"(,"h":2,"k":0)")})}),
       document({entry(
           1, version("a", "p3", 30),
           {replaced(version("a", "p2", 20), 1), version("a", "p1", 10, R"(,"h":2,"k":0)")})}),
       {.updated = 1, .kept_in_history = 1}});
  return cases;
}

TEST(VaultMerge, FollowsEachRule) {
  for (const Case& c : rule_cases()) {
    SCOPED_TRACE(c.name);
    const Merged merged = merge(c.mine, c.theirs);
    EXPECT_EQ(everything(merged.document), everything(c.expected));
    EXPECT_EQ(counts_of(merged), c.counts);
    // `changed` has to be true exactly when the text of the result differs from mine, even where
    // the counts are all zero.
    EXPECT_EQ(merged.changed, everything(c.expected) != everything(c.mine));
    // Whichever side is mine, the document is the same.
    EXPECT_EQ(everything(merge(c.theirs, c.mine).document), everything(c.expected));
  }
}

TEST(VaultMerge, KeepsTheNewestVersionsUpToTheLimit) {
  // Mine has versions at the even times 2..40, theirs at the odd ones 1..39.
  std::vector<Version> my_history;
  // The loop deals the times out from 40 down, so both lists are newest first, as a history has to
  // be.
  std::vector<Version> their_history;
  for (int t = 40; t >= 1; --t) {
    (t % 2 == 0 ? my_history : their_history).push_back(version("a", numbered("v", t), t));
  }
  // Twenty even times lie in 2..40, so this also fixes the limit at 20. A different limit would
  // make the numbers below wrong, and the test stops here.
  ASSERT_EQ(my_history.size(), kMaxHistory);
  const Document mine = document({entry(1, version("a", "mine", 100), my_history)});
  const Document theirs = document({entry(1, version("a", "theirs", 99), their_history)});
  // Their losing current version leads because it has `replaced` 1 while the older ones have none.
  std::vector<Version> expected_history{replaced(version("a", "theirs", 99), 1)};
  // One place is taken, so the loop adds the 19 times from 40 down to 22. The versions of 21 and
  // earlier fall off the end.
  for (int t = 40; expected_history.size() < kMaxHistory; --t) {
    expected_history.push_back(version("a", numbered("v", t), t));
  }
  const Document expected = document({entry(1, version("a", "mine", 100), expected_history)});

  const Merged merged = merge(mine, theirs);
  EXPECT_EQ(everything(merged.document), everything(expected));
  // Their current version and their odd times 23..39.
  EXPECT_EQ(counts_of(merged), (Counts{.kept_in_history = 10}));
  EXPECT_EQ(everything(merge(theirs, mine).document), everything(expected));
}

// merge() pairs entries by id, so an id held twice has no single counterpart. Both orders are
// tried because the check must cover either argument. document() can build such a case since it
// assigns the entries without going through add().
TEST(VaultMerge, RefusesADocumentWithAnIdTwice) {
  const Document twice =
      document({entry(1, version("a", "p", 10)), entry(1, version("b", "p", 10))});
  const Document other = document({entry(2, version("c", "p", 10))});
  EXPECT_THROW(merge(twice, other), EntryError);
  EXPECT_THROW(merge(other, twice), EntryError);
}

// --- counters, not clocks ---

constexpr std::int64_t kFuture = 1'900'000'000;  // in 2030
// 100 million seconds before kFuture, more than three years, so a comparison by time would pick
// the other version.
constexpr std::int64_t kToday = 1'800'000'000;
// The largest time there is: no edit could beat this deletion by its time, so an entry that
// survives it did so by its counter.
constexpr std::int64_t kForever = INT64_MAX;

// The times here often point to the wrong winner on purpose; the counter passed to at() or
// deletion() has to decide. Time matters again only between equal counters.
std::vector<Case> counter_cases() {
  std::vector<Case> cases;
  // Counter 4 beats counter 3 although its time is years earlier. Their history already holds my
  // version with `replaced` 4, so it is not added a second time.
  cases.push_back({"a later change beats a version dated in the future",
                   document({entry(1, at(version("a", "future", kFuture), 3))}),
                   document({entry(1, at(version("a", "today", kToday), 4),
                                   {replaced(at(version("a", "future", kFuture), 3), 4)})}),
                   document({entry(1, at(version("a", "today", kToday), 4),
                                   {replaced(at(version("a", "future", kFuture), 3), 4)})}),
                   {.updated = 1, .kept_in_history = 1}});
  // Both went from the same state to counter 2, so neither change knew of the other. The counters
  // are equal and the time settles it; the loser is kept with `replaced` 2.
  cases.push_back({"of two changes that did not see each other, the later time wins the tie",
                   document({entry(1, at(version("a", "x", kFuture), 2))}),
                   document({entry(1, at(version("a", "y", kToday), 2))}),
                   document({entry(1, at(version("a", "x", kFuture), 2),
                                   {replaced(at(version("a", "y", kToday), 2), 2)})}),
                   {.kept_in_history = 1}});
  // Edit 3 beats deletion 2. The copy in their trash is the version my history already holds, so
  // the record can go without losing texts and nothing is counted.
  cases.push_back(
      {"a deletion dated in the future loses to an edit made after it was seen",
       document({entry(1, at(version("a", "edited", kToday), 3),
                       {replaced(at(version("a", "p", 10), 1), 3)})}),
       document({}, {holding(deletion(1, kFuture, "", 2), entry(1, at(version("a", "p", 10), 1)))}),
       document({entry(1, at(version("a", "edited", kToday), 3),
                       {replaced(at(version("a", "p", 10), 1), 3)})}),
       {}});
  // Both counters are 2, and the tie goes to the entry: a deletion made without seeing the edit
  // must not hide it. Where neither side has a counter, the times decide instead, as in
  // rule_cases().
  cases.push_back(
      {"an edit concurrent with a deletion keeps the entry, whatever the deletion's time",
       document({entry(1, at(version("a", "edited", kToday), 2),
                       {replaced(at(version("a", "p", 10), 1), 2)})}),
       document({},
                {holding(deletion(1, kForever, "", 2), entry(1, at(version("a", "p", 10), 1)))}),
       document({entry(1, at(version("a", "edited", kToday), 2),
                       {replaced(at(version("a", "p", 10), 1), 2)})}),
       {}});
  // The deletion's time, 10, is far before kFuture, but its counter 2 comes after the entry's 1.
  cases.push_back(
      {"a deletion after the entry's current version moves it to the trash, whatever the time",
       document({entry(1, at(version("a", "p", kFuture), 1))}),
       document({}, {holding(deletion(1, 10, "", 2), entry(1, at(version("a", "p", kFuture), 1)))}),
       document({}, {holding(deletion(1, 10, "", 2), entry(1, at(version("a", "p", kFuture), 1)))}),
       {.removed = 1}});
  // The texts and the time are the same on both sides, so only the counter, raised to 3, tells the
  // restored entry from the one in the trash.
  cases.push_back(
      {"an undeletion beats the removal it undid",
       document({entry(1, at(version("a", "p", 10), 3))}),
       document({}, {holding(deletion(1, 20, "", 2), entry(1, at(version("a", "p", 10), 1)))}),
       document({entry(1, at(version("a", "p", 10), 3))}),
       {}});
  // The two records are equal but for the entry one of them holds. The record without it wins;
  // otherwise a purged entry would return with each copy that still had it in the trash.
  cases.push_back(
      {"an entry removed for good goes from the other side's trash",
       document({}, {deletion(1, 20, "", 2)}),
       document({}, {holding(deletion(1, 20, "", 2), entry(1, at(version("a", "p", 10), 1)))}),
       document({}, {deletion(1, 20, "", 2)}),
       {}});
  // Another tie at 2 that goes to the entry. As my record kept no texts, the entry comes wholly
  // from their side and counts as added.
  cases.push_back({"an entry removed for good comes back when edited concurrently",
                   document({}, {deletion(1, 20, "", 2)}),
                   document({entry(1, at(version("a", "edited", 15), 2))}),
                   document({entry(1, at(version("a", "edited", 15), 2))}),
                   {.added = 1}});
  // No counter compares as 0, so it loses to 1 even with a time in the future.
  cases.push_back({"a version without a counter is older than one with",
                   document({entry(1, version("a", "old program", kFuture))}),
                   document({entry(1, at(version("a", "counted", kToday), 1))}),
                   document({entry(1, at(version("a", "counted", kToday), 1),
                                   {replaced(version("a", "old program", kFuture), 1)})}),
                   {.updated = 1, .kept_in_history = 1}});
  // Time and texts match, so this is one version and not a change: it takes the greater counter,
  // 7, nothing joins the history, and nothing is counted.
  cases.push_back({"copies of one version merge their counters",
                   document({entry(1, at(version("a", "p", 10), 2),
                                   {replaced(at(version("a", "o", 5), 1), 2)})}),
                   document({entry(1, at(version("a", "p", 10), 7),
                                   {replaced(at(version("a", "o", 5), 1), 2)})}),
                   document({entry(1, at(version("a", "p", 10), 7),
                                   {replaced(at(version("a", "o", 5), 1), 2)})}),
                   {}});
  return cases;
}

TEST(VaultMerge, OrdersByCountersNotClocks) {
  for (const Case& c : counter_cases()) {
    SCOPED_TRACE(c.name);
    const Merged merged = merge(c.mine, c.theirs);
    EXPECT_EQ(everything(merged.document), everything(c.expected));
    EXPECT_EQ(counts_of(merged), c.counts);
    EXPECT_EQ(everything(merge(c.theirs, c.mine).document), everything(c.expected));
  }
}

// One device changes the password once; the other, without seeing it,
// edits the notes more often than the history holds. Both current versions
// survive the merge, whichever side merges, and again when merged again.
TEST(VaultMerge, KeepsTheLosingCurrentVersionPastTheCap) {
  Document ancestor;
  Entry mail;
  mail.title = "Mail";
  mail.password = "old";
  // The id is copied out, so it can find the same entry in the copies `a` and `b` made from
  // `ancestor`.
  const std::string id = add(ancestor, mail, 100).id;
  Document a = ancestor;
  Version changed = *find_id(a.entries, id);
  changed.password = "new password";
  update(a, id, changed, 200);
  Document b = ancestor;
  // The 22 edits are two more than a history holds, so the history of `b` alone is full before the
  // merge.
  for (int i = 0; i < 22; ++i) {
    Version notes = *find_id(b.entries, id);
    notes.notes = numbered("note ", i);
    update(b, id, notes, 300 + i);
  }
  for (const auto& [mine, theirs] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    const Document merged = merge(*mine, *theirs).document;
    const Entry& entry = merged.entries.front();
    EXPECT_EQ(entry.notes, "note 21");
    ASSERT_EQ(entry.history.size(), kMaxHistory);
    const auto held = [&](std::string_view password) {
      return std::count_if(entry.history.begin(), entry.history.end(),
                           [&](const Version& v) { return v.password == password; });
    };
    // By its time, 200, the new password is older than the edits of 300 to 321 and would be the
    // first to be cut. It stays because the order goes by `replaced` first, and a version that
    // loses in the merge is the latest one replaced. Exactly one, so it is not doubled either.
    EXPECT_EQ(held("new password"), 1);
    // The full history must be stable: merging a side in again may neither push the saved version
    // out nor add it once more.
    EXPECT_EQ(everything(merge(merged, *mine).document), everything(merged));
    EXPECT_EQ(everything(merge(merged, *theirs).document), everything(merged));
  }
}

TEST(VaultMerge, NamesWhatItMovedToTheTrashAndTheTitlesNowHeldTwice) {
  const Document mine = document({entry(1, at(version("Mail", "p", 10), 1)),
                                  entry(2, at(version("Bank", "p", 10), 1)),
                                  entry(3, at(version("Shop", "p", 10), 1))});
  const Document theirs = document(
      {entry(3, at(version("Shop", "p", 10), 1)), entry(4, at(version("Mail", "q", 11), 1))},
      {holding(deletion(2, 20, "", 2), entry(2, at(version("Bank", "p", 10), 1))),
       deletion(1, 30, "", 2)});
  const Merged merged = merge(mine, theirs);
  // Mail (1) was removed for good on their side; Bank went to the trash.
  EXPECT_EQ(merged.report.removed, 2U);
  // Both Mail and Bank count as removed, but only Bank can still be brought back, so only Bank is
  // named.
  EXPECT_EQ(merged.report.trashed, std::vector<std::string>{"Bank"});
  // Their Mail (4) arrives while mine (1) leaves, so the title is held once in the result.
  EXPECT_TRUE(merged.report.doubled.empty());

  // Without their deletion records nothing of mine leaves: an entry missing on the other side is
  // no sign of a deletion. Mail 4 now stands beside Mail 1.
  const Merged doubled = merge(mine, document({entry(4, at(version("Mail", "q", 11), 1))}));
  EXPECT_EQ(doubled.report.doubled, std::vector<std::string>{"Mail"});
  // A title that was shared already is not news.
  EXPECT_TRUE(merge(doubled.document, document({})).report.doubled.empty());
}

// --- properties over copies of one ancestor ---

constexpr const char* kTitles[] = {"mail", "Mail", "bank", "shop", "forum", "work"};
// Few values, so that two devices often write the same texts or clash on one field. The name hides
// the list of text members also called kTexts in the enclosing namespace, which comes_before()
// therefore has to qualify.
constexpr const char* kTexts[] = {"", "ann", "p1", "p2", "hunter2"};
constexpr const char* kUnknowns[] = {"", R"(,"tag":1)", R"(,"tag":2)",
                                     R"(,"x":[1,{"y":","}],"tag":1)"};
// Searched for as plain text in the unknown members. The quotes and the colon belong to the
// pattern, so that a value is not mistaken for a name.
constexpr const char* kMemberNames[] = {R"("tag":)", R"("x":)"};

// Random changes to a document, as one device makes them, with ids from
// `next_id` on and a clock that may stand still between two changes.
class Device {
 public:
  // The generator is held by reference: the devices of a pair draw from one sequence, so the seed
  // settles what each of them does.
  Device(std::mt19937& random, int next_id, std::int64_t now)
      : random_(random), next_id_(next_id), now_(now) {}

  void change(Document& document, int changes) {
    for (int i = 0; i < changes; ++i) {
      // Adds 0, 1 or 2 seconds. The zero lets different changes share a time, which is how ties
      // arise.
      now_ += pick(3);
      const std::size_t kind = pick(20);
      // Out of 20: 4 add, 10 edit, 2 remove, 1 works on the trash, 3 change unknown members. An
      // empty document gets an entry whatever was drawn, because the other branches pick an
      // existing one.
      if (document.entries.empty() || kind < 4) {
        add(document);
      } else if (kind < 14) {
        edit(document, pick(6) == 0 ? 10 + pick(15) : 1);  // now and then past the limit
      } else if (kind < 16) {
        remove(document, document.entries[pick(document.entries.size())].id, now_);
      } else if (kind < 17) {
        from_trash(document);
      } else {
        change_unknown(document);
      }
    }
  }

 private:
  std::size_t pick(std::size_t count) {
    // `count` must be at least 1: for 0 the upper bound would wrap round to the largest size_t.
    // Callers check for an empty list first.
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  template <typename T, std::size_t N>
  const T& pick(const T (&choices)[N]) {
    return choices[pick(N)];
  }

  void add(Document& document) {
    Entry entry;
    // The entry is built by hand, not by the storage function of the same name, so that its id
    // comes from next_id_ and a seed gives the same ids again.
    entry.id = id_of(next_id_++);
    entry.title = pick(kTitles);
    // A title already in use gets the last four digits of the id: a second "mail" with id 1003
    // becomes "mail 1003".
    if (!titled(document.entries, entry.title).empty()) {
      entry.title += ' ';
      entry.title += entry.id.substr(28);
    }
    entry.password = pick(kTexts);
    entry.unknown = pick(kUnknowns);
    entry.created = entry.modified = now_;
    entry.clock = 1;
    // Finds the place in title order. The entries must be sorted already, and they stay so after
    // the insertion.
    const auto place =
        std::upper_bound(document.entries.begin(), document.entries.end(), entry, title_before);
    document.entries.insert(place, std::move(entry));
  }

  void edit(Document& document, std::size_t times) {
    // A copy, because each update() below changes the document the id was read from.
    const std::string id = document.entries[pick(document.entries.size())].id;
    for (std::size_t i = 0; i < times; ++i) {
      Version texts = *find_id(document.entries, id);
      switch (pick(5)) {
        case 0: {
          const std::string title = pick(kTitles);
          // A title in use, the entry's own included, is left alone, so this edit may hand
          // update() unchanged texts.
          if (titled(document.entries, title).empty()) {
            texts.title = title;
          }
          break;
        }
        case 1:
          texts.username = pick(kTexts);
          break;
        case 2:
          texts.password = pick(kTexts);
          break;
        case 3:
          texts.otp = pick(kTexts);
          break;
        default:
          // In a long run the notes are numbered, since the five texts to pick from would repeat
          // and might make fewer versions.
          texts.notes = times > 1 ? numbered("note ", static_cast<int>(i)) : pick(kTexts);
      }
      update(document, id, texts, now_);
      // 0 or 1 second, so even successive edits of one entry can share a time.
      now_ += pick(2);
    }
  }

  // Brings an entry back from the trash, or removes one for good.
  void from_trash(Document& document) {
    const std::vector<const Deletion*> trashed = trash(document);
    if (trashed.empty()) {
      return;
    }
    // Copied because undelete() and purge() change the records that `trashed` points to.
    const std::string id = trashed[pick(trashed.size())]->id;
    // The entry returns only if its title is free in the document; otherwise it is purged, so
    // purges come up more often than half the time.
    if (pick(2) == 0 &&
        titled(document.entries, find_deletion(document, id)->trashed->title).empty()) {
      undelete(document, id);
    } else {
      purge(document, id, now_);
    }
  }

  void change_unknown(Document& document) {
    switch (pick(3)) {
      case 0:
        document.unknown = pick(kUnknowns);
        break;
      case 1: {
        // Relies on change() having made sure that there is at least one entry. The history and
        // the records may be empty and are checked before the pick.
        Entry& entry = document.entries[pick(document.entries.size())];
        if (!entry.history.empty()) {
          entry.history[pick(entry.history.size())].unknown = pick(kUnknowns);
        }
        break;
      }
      default:
        if (!document.deleted.empty()) {
          document.deleted[pick(document.deleted.size())].unknown = pick(kUnknowns);
        }
    }
  }

  std::mt19937& random_;
  int next_id_;
  std::int64_t now_;
};

struct Pair {
  Document a;
  Document b;
};

// Two copies of one ancestor, each changed on its own device from the same
// time on, so that their clocks meet.
Pair pair_of(unsigned seed) {
  // The seed alone settles the pair, so a failing seed can be run again. That holds for one
  // standard library: uniform_int_distribution may draw other numbers in another.
  std::mt19937 random(seed);
  Document ancestor;
  // Between 2 and 13 changes; adding comes first, since the document starts empty.
  Device(random, 1, 100).change(ancestor, 2 + static_cast<int>(random() % 12));
  Pair pair{ancestor, ancestor};
  // Every third pair, the other device's clock runs years ahead: counters,
  // not times, must keep what either did.
  const std::int64_t skew = seed % 3 == 0 ? 400'000'000 : 0;
  // Between 0 and 11 changes a side, so a copy may also stay as the ancestor was. Ids from 1000
  // and from 2000 cannot meet, so an id found on both sides comes from the ancestor.
  Device(random, 1000, 200).change(pair.a, static_cast<int>(random() % 12));
  Device(random, 2000, 200 + skew).change(pair.b, static_cast<int>(random() % 12));
  return pair;
}

// `document` with its deletion records in the order merge() gives them: by
// time, then id (the order remove() appends them in while the clock moves on).
Document records_in_order(Document document) {
  std::stable_sort(document.deleted.begin(), document.deleted.end(),
                   [](const Deletion& a, const Deletion& b) {
                     return a.deleted != b.deleted ? a.deleted < b.deleted : a.id < b.id;
                   });
  return document;
}

bool same_version(const Version& a, const Version& b) {
  // Counters, `replaced` and unknown members are left out: copies of one version may differ in
  // them, and merge() is to unite such copies, not keep both.
  return a.modified == b.modified && a.same_texts(b);
}

// The order of a history: the most recently replaced first, then the
// greater counter, the later time, the greater texts; false for the same
// version.
bool comes_before(const Version& a, const Version& b) {
  // A version that lost in a merge gets the winner's counter here, which puts it ahead of versions
  // with later times and keeps it from being cut.
  if (a.replaced != b.replaced) {
    return a.replaced > b.replaced;
  }
  if (a.clock != b.clock) {
    return a.clock > b.clock;
  }
  if (a.modified != b.modified) {
    return a.modified > b.modified;
  }
  // The loop goes through pointers to the text members and stops at the first that differs. The
  // qualified name is needed because the tests' own kTexts would be found first.
  for (const SecretText Version::*text : storage::kTexts) {
    if (a.*text != b.*text) {
      return a.*text > b.*text;
    }
  }
  return false;
}

const Deletion* record_of(const Document& document, std::string_view id) {
  return find_deletion(document, id);
}

// Every copy of the entry `id` in `document`: live, or in its trash.
std::vector<const Entry*> copies_in(const Document& document, std::string_view id) {
  // At most two pointers, into `document`, so they last only as long as it does.
  std::vector<const Entry*> copies;
  if (const Entry* live = find_id(document.entries, id); live != nullptr) {
    copies.push_back(live);
  }
  if (const Deletion* record = record_of(document, id); record != nullptr && record->in_trash()) {
    copies.push_back(&*record->trashed);
  }
  return copies;
}

// Whether two entries are the same in every member, the order of their
// histories included.
bool same_entry(const Entry& a, const Entry& b) {
  // Stricter than same_version(): counters and unknown members count as well. With both ends
  // given, std::equal also compares the lengths of the histories.
  return same_version(a, b) && a.clock == b.clock && a.unknown == b.unknown &&
         a.created == b.created &&
         std::equal(a.history.begin(), a.history.end(), b.history.begin(), b.history.end(),
                    [](const Version& x, const Version& y) {
                      return same_version(x, y) && x.clock == y.clock && x.replaced == y.replaced &&
                             x.unknown == y.unknown;
                    });
}

// What must hold of the document merged from `a` and `b` by itself. An
// entry that only one copy of either side held is as it was (update()
// itself may repeat a version within one second); one of several copies is
// made anew, in history order, each version once and the current one not
// again.
void expect_well_formed(const Document& merged, const Document& a, const Document& b) {
  EXPECT_TRUE(std::is_sorted(merged.entries.begin(), merged.entries.end(), title_before));
  std::vector<const Entry*> all;
  for (const Entry& entry : merged.entries) {
    // An id is either live or has a record, never both after a merge.
    EXPECT_EQ(record_of(merged, entry.id), nullptr) << entry.id;
    all.push_back(&entry);
  }
  for (const Deletion* record : trash(merged)) {
    all.push_back(&*record->trashed);
  }
  for (const Entry* entry : all) {
    SCOPED_TRACE(entry->id);
    EXPECT_LE(entry->history.size(), kMaxHistory);
    std::vector<const Entry*> copies = copies_in(a, entry->id);
    for (const Entry* copy : copies_in(b, entry->id)) {
      copies.push_back(copy);
    }
    // An entry held by neither side would have been invented by the merge.
    ASSERT_FALSE(copies.empty());
    // A single copy, or several equal ones, must pass through untouched. The history checks are
    // then skipped, as such a history need not follow the merged order.
    if (std::all_of(copies.begin(), copies.end(),
                    [&](const Entry* copy) { return same_entry(*copy, *copies.front()); })) {
      EXPECT_TRUE(same_entry(*entry, *copies.front()));
      continue;
    }
    for (std::size_t k = 0; k < entry->history.size(); ++k) {
      EXPECT_FALSE(same_version(entry->history[k], *entry)) << k;
      if (k > 0) {
        // Checking neighbours is enough: the order is strict, and false for the same version, so
        // no version can appear twice anywhere in the list.
        EXPECT_TRUE(comes_before(entry->history[k - 1], entry->history[k])) << k;
      }
    }
  }
  for (std::size_t k = 1; k < merged.deleted.size(); ++k) {
    const Deletion& before = merged.deleted[k - 1];
    const Deletion& after = merged.deleted[k];
    EXPECT_TRUE(before.deleted < after.deleted ||
                (before.deleted == after.deleted && before.id < after.id))
        << k;
  }
}

// Nothing of `side` is lost in `merged`: each of its entries, live or in
// the trash, is there, live or in the trash, with every version (the
// current ones whatever the cap), unless a removal for good came after it;
// each of its records is there or was outlived; each member unknown is kept.
void expect_keeps(const Document& merged, const Document& side) {
  std::vector<const Entry*> entries;
  for (const Entry& entry : side.entries) {
    entries.push_back(&entry);
  }
  for (const Deletion* record : trash(side)) {
    entries.push_back(&*record->trashed);
  }
  for (const Entry* entry : entries) {
    SCOPED_TRACE(entry->id);
    const std::vector<const Entry*> kept_copies = copies_in(merged, entry->id);
    // The entry is in neither place, which is allowed only after a purge: the record holds no
    // entry and its counter is strictly greater. With equal counters the entry should have stayed.
    if (kept_copies.empty()) {
      const Deletion* record = record_of(merged, entry->id);
      ASSERT_NE(record, nullptr);
      EXPECT_FALSE(record->in_trash());
      EXPECT_GT(record->clock, entry->clock);
      continue;
    }
    // A second copy would mean that the entry is live and in the trash at once.
    ASSERT_EQ(kept_copies.size(), 1U);
    const Entry* kept = kept_copies.front();
    // Two copies give the greater counter and the earlier creation time, so neither may move the
    // other way.
    EXPECT_GE(kept->clock, entry->clock);
    EXPECT_LE(kept->created, entry->created);
    const auto expect_held = [&](const Version& version, bool current) {
      const bool held =
          same_version(*kept, version) || (current && kept->same_texts(version)) ||
          std::any_of(kept->history.begin(), kept->history.end(),
                      [&](const Version& earlier) { return same_version(earlier, version); });
      // A current version must be there whatever the limit, and an earlier one unless the history
      // is full. The current one also counts as held if its texts live on at another time: p at 10
      // merged with p at 20 leaves only the latter.
      if (current || kept->history.size() < kMaxHistory) {
        EXPECT_TRUE(held) << "the version of " << version.modified;
      } else if (!held) {
        // Only versions replaced before every one kept are dropped.
        EXPECT_TRUE(comes_before(kept->history.back(), version)) << version.modified;
      }
    };
    expect_held(*entry, true);
    for (const Version& earlier : entry->history) {
      expect_held(earlier, false);
    }
    for (const char* name : kMemberNames) {
      // Only the name is looked for: its value may rightly have given way to the other side's.
      if (std::string_view(entry->unknown).find(name) != std::string_view::npos) {
        EXPECT_NE(std::string_view(kept->unknown).find(name), std::string_view::npos) << name;
      }
    }
  }
  for (const Deletion& record : side.deleted) {
    SCOPED_TRACE(record.id);
    const Deletion* kept = record_of(merged, record.id);
    // A record may vanish only because the entry outlived it. Equal counters are enough for that,
    // as a tie goes to the entry.
    if (kept == nullptr) {
      const Entry* outliving = find_id(merged.entries, record.id);
      ASSERT_NE(outliving, nullptr);
      EXPECT_GE(outliving->clock, record.clock);
      continue;
    }
    // Of two records of an id the later time and the greater counter remain, so neither may fall
    // below this side's.
    EXPECT_GE(kept->deleted, record.deleted);
    EXPECT_GE(kept->clock, record.clock);
    for (const char* name : kMemberNames) {
      if (std::string_view(record.unknown).find(name) != std::string_view::npos) {
        EXPECT_NE(std::string_view(kept->unknown).find(name), std::string_view::npos) << name;
      }
    }
  }
  for (const char* name : kMemberNames) {
    if (std::string_view(side.unknown).find(name) != std::string_view::npos) {
      EXPECT_NE(std::string_view(merged.unknown).find(name), std::string_view::npos) << name;
    }
  }
}

// The counts, found another way: by comparing `mine` with what came of it.
Counts counts_between(const Document& mine, const Document& merged) {
  Counts counts;
  for (const Entry& entry : merged.entries) {
    const Entry* own = find_id(mine.entries, entry.id);
    // The history of an entry new to `mine` is not counted as kept; the entry counts once, as
    // added.
    if (own == nullptr) {
      ++counts.added;
      continue;
    }
    // A difference in counters or unknown members alone is no update.
    if (!same_version(*own, entry)) {
      ++counts.updated;
    }
    for (const Version& earlier : entry.history) {
      // Compared with my history only, so my own current version counts as kept once it has moved
      // there.
      if (std::none_of(own->history.begin(), own->history.end(),
                       [&](const Version& before) { return same_version(before, earlier); })) {
        ++counts.kept_in_history;
      }
    }
  }
  for (const Entry& entry : mine.entries) {
    // Removed means no longer live: the trash and a removal for good count alike.
    if (find_id(merged.entries, entry.id) == nullptr) {
      ++counts.removed;
    }
  }
  return counts;
}

// Seeds 1 to 400; those divisible by 3, 133 of them, have the other device's clock running ahead.
constexpr unsigned kPairs = 400;

TEST(VaultMergeProperties, EitherSideFirstGivesTheSameDocument) {
  for (unsigned seed = 1; seed <= kPairs; ++seed) {
    SCOPED_TRACE(seed);
    const Pair pair = pair_of(seed);
    // Devices that merge the same two copies in opposite directions must end with the same text,
    // or they would go on changing each other's document.
    EXPECT_EQ(everything(merge(pair.a, pair.b).document),
              everything(merge(pair.b, pair.a).document));
  }
}

TEST(VaultMergeProperties, ADocumentWithItselfIsItself) {
  for (unsigned seed = 1; seed <= kPairs; ++seed) {
    SCOPED_TRACE(seed);
    const Pair pair = pair_of(seed);
    for (const Document* side : {&pair.a, &pair.b}) {
      const Merged merged = merge(*side, *side);
      // merge() puts the records in its own order even here, so the side is compared after the
      // same ordering.
      EXPECT_EQ(everything(merged.document), everything(records_in_order(*side)));
      EXPECT_EQ(counts_of(merged), Counts{});
    }
  }
}

TEST(VaultMergeProperties, MergingTheSameCopyAgainChangesNothing) {
  for (unsigned seed = 1; seed <= kPairs; ++seed) {
    SCOPED_TRACE(seed);
    const Pair pair = pair_of(seed);
    const Document merged = merge(pair.a, pair.b).document;
    for (const Document* side : {&pair.a, &pair.b}) {
      // Now the merged document is mine. If a version from `side` were not recognized as held,
      // each further merge would add it again and push out older ones.
      const Merged again = merge(merged, *side);
      EXPECT_EQ(everything(again.document), everything(merged));
      EXPECT_EQ(counts_of(again), Counts{});
      EXPECT_FALSE(again.changed);
      // The other direction: a device that has not merged yet takes over the merged document
      // exactly.
      EXPECT_EQ(everything(merge(*side, merged).document), everything(merged));
    }
  }
}

TEST(VaultMergeProperties, LosesNoVersionOfALiveEntry) {
  for (unsigned seed = 1; seed <= kPairs; ++seed) {
    SCOPED_TRACE(seed);
    const Pair pair = pair_of(seed);
    const Merged merged = merge(pair.a, pair.b);
    expect_well_formed(merged.document, pair.a, pair.b);
    {
      SCOPED_TRACE("mine");
      expect_keeps(merged.document, pair.a);
    }
    {
      SCOPED_TRACE("theirs");
      expect_keeps(merged.document, pair.b);
    }
    // The counts are relative to pair.a, the first argument. Finding them from the documents alone
    // checks the report without repeating how merge() counts.
    EXPECT_EQ(counts_of(merged), counts_between(pair.a, merged.document));
  }
}

// The random pairs reach the cases the properties are about; otherwise they
// would hold of trivial pairs alone.
TEST(VaultMergeProperties, PairsMeetEveryCase) {
  bool both_changed = false;
  bool removed = false;
  bool outlived = false;
  bool full_history = false;
  bool same_time = false;
  for (unsigned seed = 1; seed <= kPairs; ++seed) {
    const Pair pair = pair_of(seed);
    const Merged merged = merge(pair.a, pair.b);
    removed = removed || merged.report.removed > 0;
    for (const Entry& a : pair.a.entries) {
      const Entry* b = find_id(pair.b.entries, a.id);
      // Different current versions with a history on both sides: these pairs test uniting
      // histories and not just picking a winner.
      if (b != nullptr && !same_version(a, *b) && !a.history.empty() && !b->history.empty()) {
        both_changed = true;
        // Equal times with other texts, the tie that the clocks starting together at 200 are meant
        // to produce.
        same_time = same_time || (a.modified == b->modified && !a.same_texts(*b));
      }
      // The other side has a record for the entry, yet it is live after the merge: the record was
      // outlived.
      if (b == nullptr && record_of(pair.b, a.id) != nullptr &&
          find_id(merged.document.entries, a.id) != nullptr) {
        outlived = true;
      }
    }
    for (const Entry& entry : merged.document.entries) {
      // Without a full history in some pair, the branch for dropped versions in expect_keeps()
      // could go untested.
      full_history = full_history || entry.history.size() == kMaxHistory;
    }
  }
  EXPECT_TRUE(both_changed);
  EXPECT_TRUE(removed);
  EXPECT_TRUE(outlived);
  EXPECT_TRUE(full_history);
  EXPECT_TRUE(same_time);
}

}  // namespace
}  // namespace vorlask::storage
