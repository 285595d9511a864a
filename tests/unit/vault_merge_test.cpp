// Two copies of a vault's entries, changed apart and merged: the rules case
// by case, then what must hold for any two copies of one ancestor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "storage/document.h"
#include "storage/entries.h"
#include "storage/merge.h"

namespace vorlask::storage {
namespace {

// A well-formed id that tells the entries of a test apart: `n` in 32 digits.
std::string id_of(int n) {
  // Padding with zeros keeps the order of the ids as text the same as that of the numbers: 2 comes
  // before 10. Without it, ties that are settled by id would be hard to foresee in the expected
  // documents.
  const std::string digits = std::to_string(n);
  return std::string(32 - digits.size(), '0') + digits;
}

// The texts not given here stay as Version has them by default. `unknown` is the raw text of
// further members, each led by a comma, as in `,"tag":1`.
Version version(std::string_view title, std::string_view password, std::int64_t modified,
                std::string_view unknown = "") {
  Version result;
  result.title = title;
  result.password = password;
  result.modified = modified;
  result.unknown = unknown;
  return result;
}

// Entry `n` with its current version, its history and its creation time.
Entry entry(int n, const Version& current, std::vector<Version> history = {},
            std::int64_t created = 1) {
  Entry result;
  // Assigning through the base copies the texts, the time and the unknown members in one step and
  // leaves the fields that Entry adds to be set below. The history is taken in the order given, so
  // callers must list it newest first.
  static_cast<Version&>(result) = current;
  result.id = id_of(n);
  result.created = created;
  result.history.assign(history.begin(), history.end());
  return result;
}

Deletion deletion(int n, std::int64_t deleted, std::string_view unknown = "") {
  return {id_of(n), deleted, SecretText(unknown)};
}

Document document(std::vector<Entry> entries, std::vector<Deletion> deleted = {},
                  std::string_view unknown = "") {
  Document result;
  result.entries.assign(entries.begin(), entries.end());
  // Entries are sorted here, so a case may list them in any order. Deletion records are not, so an
  // expected document must name them in the order that merge() gives.
  sort_by_title(result.entries);
  result.deleted = std::move(deleted);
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

// The zero defaults let a case name just the counts that differ from zero, and `{}` says that
// nothing changed for my side.
struct Counts {
  std::size_t added = 0;
  std::size_t updated = 0;
  std::size_t removed = 0;
  std::size_t kept_in_history = 0;

  bool operator==(const Counts&) const = default;
};

Counts counts_of(const Merged& merged) {
  return {merged.added, merged.updated, merged.removed, merged.kept_in_history};
}

// GoogleTest finds this function by the type of its argument and uses it for failed comparisons,
// which would otherwise show the bytes of the struct.
void PrintTo(const Counts& counts, std::ostream* out) {
  *out << "added " << counts.added << ", updated " << counts.updated << ", removed "
       << counts.removed << ", kept in history " << counts.kept_in_history;
}

// --- the rules, case by case ---

struct Case {
  const char* name;
  Document mine;
  Document theirs;
  Document expected;
  Counts counts;  // relative to `mine`
};

// Each case holds both inputs and the one document that must come out whichever input is first.
// The counts hold for `mine` first alone; swapped, an entry added to one side would be one the
// other already had.
std::vector<Case> rule_cases() {
  std::vector<Case> cases;
  cases.push_back({"an entry on one side only is kept",
                   document({entry(1, version("a", "p1", 10))}),
                   document({entry(2, version("b", "p2", 20))}),
                   document({entry(1, version("a", "p1", 10)), entry(2, version("b", "p2", 20))}),
                   {.added = 1}});
  cases.push_back({"an entry deleted on the other side after its last change goes",
                   document({entry(1, version("a", "p1", 10)), entry(2, version("b", "p2", 10))}),
                   document({entry(2, version("b", "p2", 10))}, {deletion(1, 20)}),
                   document({entry(2, version("b", "p2", 10))}, {deletion(1, 20)}),
                   {.removed = 1}});
  // A tie between a change and a deletion goes to the deletion: 20 against 20 removes the entry,
  // while the entry of 21 in a later case comes back.
  cases.push_back({"an entry deleted at the very time of its last change goes",
                   document({entry(1, version("a", "p1", 20))}),
                   document({}, {deletion(1, 20)}),
                   document({}, {deletion(1, 20)}),
                   {.removed = 1}});
  // The change at 30 is later than the deletion at 20, so the record is dropped; an id must not be
  // both live and deleted. My entry comes out as it went in, so no count rises.
  cases.push_back({"an entry changed after its deletion stays and the record goes",
                   document({entry(1, version("a", "p1", 30), {version("a", "p0", 10)})}),
                   document({}, {deletion(1, 20)}),
                   document({entry(1, version("a", "p1", 30), {version("a", "p0", 10)})}),
                   {}});
  cases.push_back({"their entry changed after my deletion comes back",
                   document({}, {deletion(1, 20)}),
                   document({entry(1, version("a", "p1", 21))}),
                   document({entry(1, version("a", "p1", 21))}),
                   {.added = 1}});
  // Their version of 20 is older than my record of 25, but the id lives on through my version of
  // 30. Their text is therefore kept in the history and not thrown away with the record.
  cases.push_back({"a live entry of each outlives a record of either when changed after it",
                   document({entry(1, version("a", "mine", 30))}, {deletion(1, 25)}),
                   document({entry(1, version("a", "theirs", 20))}),
                   document({entry(1, version("a", "mine", 30), {version("a", "theirs", 20)})}),
                   {.kept_in_history = 1}});
  // Both counts rise for one entry: its current version is another, and "old", which was current
  // on my side and so not in my history, now stands there.
  cases.push_back({"their later version is current, mine joins the history",
                   document({entry(1, version("a", "old", 10))}),
                   document({entry(1, version("a", "new", 20))}),
                   document({entry(1, version("a", "new", 20), {version("a", "old", 10)})}),
                   {.updated = 1, .kept_in_history = 1}});
  cases.push_back({"my later version stays current, theirs joins the history",
                   document({entry(1, version("a", "new", 20))}),
                   document({entry(1, version("a", "old", 10))}),
                   document({entry(1, version("a", "new", 20), {version("a", "old", 10)})}),
                   {.kept_in_history = 1}});
  // Equal texts are one version seen at two times, so 10 leaves no trace in the history. The entry
  // still counts as updated, because its time moved from 10 to 20.
  cases.push_back({"the same texts at two times: the later time, nothing in the history",
                   document({entry(1, version("a", "p", 10))}),
                   document({entry(1, version("a", "p", 20))}),
                   document({entry(1, version("a", "p", 20))}),
                   {.updated = 1}});
  // The time cannot choose here, and choosing "mine" would give two devices different results.
  // Comparing the texts gives both the same winner: "y" is greater than "x".
  cases.push_back({"other texts at the same time: the greater texts are current",
                   document({entry(1, version("a", "x", 10))}),
                   document({entry(1, version("a", "y", 10))}),
                   document({entry(1, version("a", "y", 10), {version("a", "x", 10)})}),
                   {.updated = 1, .kept_in_history = 1}});
  // The texts are compared one after another, not as a whole. Title "b" beats "a" before the
  // passwords are looked at, although "a" is less than "z".
  cases.push_back({"at the same time the title decides before the password",
                   document({entry(1, version("b", "a", 10))}),
                   document({entry(1, version("a", "z", 10))}),
                   document({entry(1, version("b", "a", 10), {version("a", "z", 10)})}),
                   {.kept_in_history = 1}});
  // The versions of 20 and 10 are on both sides and are kept once. New to my history are "q" of
  // 25, which was their current version, and "p0" of 5, hence the count of 2.
  cases.push_back(
      {"histories are united without duplicates, newest first",
       document(
           {entry(1, version("a", "p3", 30), {version("a", "p2", 20), version("a", "p1", 10)})}),
       document({entry(1, version("a", "q", 25),
                       {version("a", "p2", 20), version("a", "p1", 10), version("a", "p0", 5)})}),
       document({entry(1, version("a", "p3", 30),
                       {version("a", "q", 25), version("a", "p2", 20), version("a", "p1", 10),
                        version("a", "p0", 5)})}),
       {.kept_in_history = 2}});
  cases.push_back(
      {"earlier versions of one time are ordered by their texts, greater first",
       document({entry(1, version("a", "z", 30), {version("a", "m", 10)})}),
       document({entry(1, version("a", "z", 30), {version("a", "n", 10), version("a", "b", 10)})}),
       document({entry(1, version("a", "z", 30),
                       {version("a", "n", 10), version("a", "m", 10), version("a", "b", 10)})}),
       {.kept_in_history = 2}});
  // A version is known by its time together with its texts, so "p1" of 10 and "p1" of 15 both
  // stay. This differs from two current versions with equal texts, which become one.
  cases.push_back({"the same texts at another time are another version",
                   document({entry(1, version("a", "p2", 30), {version("a", "p1", 10)})}),
                   document({entry(1, version("a", "p2", 30), {version("a", "p1", 15)})}),
                   document({entry(1, version("a", "p2", 30),
                                   {version("a", "p1", 15), version("a", "p1", 10)})}),
                   {.kept_in_history = 1}});
  // At time 20 "z" wins over "y" and is current. Their history has that same "z" of 20, which must
  // be left out when the histories are united, so that "y" is the one entry left there.
  cases.push_back({"the current version is not repeated in its history",
                   document({entry(1, version("a", "z", 20))}),
                   document({entry(1, version("a", "y", 20), {version("a", "z", 20)})}),
                   document({entry(1, version("a", "z", 20), {version("a", "y", 20)})}),
                   {.kept_in_history = 1}});
  cases.push_back({"created is the earlier of the two",
                   document({entry(1, version("a", "p", 10), {}, 5)}),
                   document({entry(1, version("a", "p", 10), {}, 3)}),
                   document({entry(1, version("a", "p", 10), {}, 3)}),
                   {}});
  // Entries are matched by id and never by title, so equal titles stay two entries. Their order
  // must not depend on which side comes first: id 1 stands before id 2 both ways.
  cases.push_back(
      {"two ids with one title are both kept, in title order",
       document({entry(2, version("mail", "mine", 10))}),
       document({entry(1, version("mail", "theirs", 10))}),
       document({entry(1, version("mail", "theirs", 10)), entry(2, version("mail", "mine", 10))}),
       {.added = 1}});
  // For id 1 the record of 30 replaces that of 20, and its "by" with it. The result runs 5, 7, 30.
  // Deletion records that remove no entry of mine add nothing to the counts.
  cases.push_back(
      {"deletion records are united, one an id, the later kept, in time order",
       document({}, {deletion(1, 20, R"(,"by":"laptop")"), deletion(2, 5)}),
       document({}, {deletion(3, 7), deletion(1, 30, R"(,"by":"phone","why":1)")}),
       document({}, {deletion(2, 5), deletion(3, 7), deletion(1, 30, R"(,"by":"phone","why":1)")}),
       {}});
  cases.push_back({"the later deletion's member wins over the earlier's, the others stay",
                   document({}, {deletion(1, 30, R"(,"by":"a")")}),
                   document({}, {deletion(1, 20, R"(,"why":[1,2],"by":"b")")}),
                   document({}, {deletion(1, 30, R"(,"by":"a","why":[1,2])")}),
                   {}});
  // With equal times the value decides, "b" over "a", so the result is the same both ways. The
  // united members come out sorted by name, so "by" stands before "z" although my side wrote "z"
  // first.
  cases.push_back({"deletions at one time take the greater value of a member",
                   document({}, {deletion(1, 20, R"(,"z":1,"by":"a")")}),
                   document({}, {deletion(1, 20, R"(,"by":"b")")}),
                   document({}, {deletion(1, 20, R"(,"by":"b","z":1)")}),
                   {}});
  // The brackets, commas and escaped quote inside strings must not end a member early; splitting
  // at each comma would tear "a" and "s" apart. "sync" is taken as one value and not merged
  // inside, so "m" goes when the text `{"n":2}` wins over `{"n":1,"m":[2,3]}`.
  cases.push_back({"the document's members unknown are united, a name kept once",
                   document({}, {}, R"(,"sync":{"n":1,"m":[2,3]},"a":[1,{"b":"},]"}])"),
                   document({}, {}, R"(,"sync":{"n":2},"s":"x,}\"y")"),
                   document({}, {}, R"(,"a":[1,{"b":"},]"}],"s":"x,}\"y","sync":{"n":2})"),
                   {}});
  // Their members are all in mine with equal values, so uniting adds nothing and my text stays as
  // written, "z" before "a". Sorting it here would change a document that had nothing to merge.
  cases.push_back({"the document's members unknown of one side alone are kept as written",
                   document({}, {}, R"(,"z":1,"a":2)"),
                   document({}, {}, R"(,"a":2)"),
                   document({}, {}, R"(,"z":1,"a":2)"),
                   {}});
  // The members of the version that loses move to the current one: "mine" is added and "tag" gives
  // way to the newer value. The version put into the history is expected without any of them.
  cases.push_back({"an entry's members unknown: the newer version's value, the others united",
                   document({entry(1, version("a", "old", 10, R"(,"tag":"old","mine":true)"))}),
                   document({entry(1, version("a", "new", 20, R"(,"tag":"new")"))}),
                   document({entry(1, version("a", "new", 20, R"(,"mine":true,"tag":"new")"),
                                   {version("a", "old", 10)})}),
                   {.updated = 1, .kept_in_history = 1}});
  // Values are compared as text and not as numbers: "2" is greater than "10" because its first
  // character is. New members alone make no new version, so no count rises.
  cases.push_back({"an entry's members unknown at one version: the greater value",
                   document({entry(1, version("a", "p", 10, R"(,"tag":2)"))}),
                   document({entry(1, version("a", "p", 10, R"(,"tag":10,"x":null)"))}),
                   document({entry(1, version("a", "p", 10, R"(,"tag":2,"x":null)"))}),
                   {}});
  // "p1" of 10 is the same version on both sides although its members differ, so it is kept once
  // with "h" as 2 and "k" added. The single count is for "p2", which was my current version.
  cases.push_back(
      {"an earlier version's members unknown from both sides are united",
       document({entry(1, version("a", "p2", 20), {version("a", "p1", 10, R"(,"h":1)")})}),
       document({entry(1, version("a", "p3", 30),
                       {version("a", "p2", 20), version("a", "p1", 10, R"(,"h":2,"k":0)")})}),
       document({entry(1, version("a", "p3", 30),
                       {version("a", "p2", 20), version("a", "p1", 10, R"(,"h":2,"k":0)")})}),
       {.updated = 1, .kept_in_history = 1}});
  return cases;
}

TEST(VaultMerge, FollowsEachRule) {
  for (const Case& c : rule_cases()) {
    SCOPED_TRACE(c.name);
    const Merged merged = merge(c.mine, c.theirs);
    EXPECT_EQ(everything(merged.document), everything(c.expected));
    // Counts are compared in this direction alone, since they tell what happened to the first
    // argument.
    EXPECT_EQ(counts_of(merged), c.counts);
    // Whichever side is mine, the document is the same.
    EXPECT_EQ(everything(merge(c.theirs, c.mine).document), everything(c.expected));
  }
}

TEST(VaultMerge, KeepsTheNewestVersionsUpToTheLimit) {
  // Mine has versions at the even times 2..40, theirs at the odd ones 1..39.
  std::vector<Version> my_history;
  std::vector<Version> their_history;
  // Counting down fills both histories newest first, as an entry needs them. Each gets 20
  // versions, and the assertion below stops the test if the limit is ever another number, since
  // the times worked out here rest on it.
  for (int t = 40; t >= 1; --t) {
    (t % 2 == 0 ? my_history : their_history).push_back(version("a", numbered("v", t), t));
  }
  ASSERT_EQ(my_history.size(), kMaxHistory);
  const Document mine = document({entry(1, version("a", "mine", 100), my_history)});
  const Document theirs = document({entry(1, version("a", "theirs", 99), their_history)});
  std::vector<Version> expected_history{version("a", "theirs", 99)};
  // One place is taken by their current version of 99, so 19 are left for the times 40 down to 22.
  // All versions of 21 and earlier are dropped, from both sides alike.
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

TEST(VaultMerge, RefusesADocumentWithAnIdTwice) {
  // The titles differ so that the id is the one thing repeated. Both positions are tried, because
  // each argument has to be checked.
  const Document twice =
      document({entry(1, version("a", "p", 10)), entry(1, version("b", "p", 10))});
  const Document other = document({entry(2, version("c", "p", 10))});
  EXPECT_THROW(merge(twice, other), EntryError);
  EXPECT_THROW(merge(other, twice), EntryError);
}

// --- properties over copies of one ancestor ---

constexpr const char* kTitles[] = {"mail", "Mail", "bank", "shop", "forum", "work"};
// The lists of choices are short on purpose: two devices often pick the same text, or different
// texts at the same second, which are the cases where ties matter.
constexpr const char* kTexts[] = {"", "ann", "p1", "p2", "hunter2"};
// "tag" comes with two values so that the sides can disagree on it. The last choice hides a comma
// in a nested string, so that a careless split would show in the random documents too.
constexpr const char* kUnknowns[] = {"", R"(,"tag":1)", R"(,"tag":2)",
                                     R"(,"x":[1,{"y":","}],"tag":1)"};
// The names are searched for with their quotes and colon. "y" is left out because it lies inside
// the value of "x" and is no member of its own.
constexpr const char* kMemberNames[] = {R"("tag":)", R"("x":)"};

// Random changes to a document, as one device makes them, with ids from
// `next_id` on and a clock that may stand still between two changes.
class Device {
 public:
  // The generator is held by reference and shared by the devices of a pair, so it must outlive
  // them, and each device draws on from where the one before stopped. That order is part of what a
  // seed stands for.
  Device(std::mt19937& random, int next_id, std::int64_t now)
      : random_(random), next_id_(next_id), now_(now) {}

  void change(Document& document, int changes) {
    for (int i = 0; i < changes; ++i) {
      // The step is 0, 1 or 2 seconds. A step of 0 gives two changes the same time, which the
      // rules for ties need.
      now_ += pick(3);
      const std::size_t kind = pick(20);
      // Of 20 draws, 4 add, 10 edit, 3 remove and 3 change unknown members. An empty document gets
      // an entry whatever was drawn, because the other branches pick from its entries and there
      // must be at least one.
      if (document.entries.empty() || kind < 4) {
        add(document);
      } else if (kind < 14) {
        edit(document, pick(6) == 0 ? 10 + pick(15) : 1);  // now and then past the limit
      } else if (kind < 17) {
        remove(document, document.entries[pick(document.entries.size())].id, now_);
      } else {
        change_unknown(document);
      }
    }
  }

 private:
  std::size_t pick(std::size_t count) {
    // `count` must be at least 1; for 0 the subtraction would wrap to the largest value. The
    // standard does not fix the results of this distribution, so one seed may give other pairs
    // with another standard library.
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  template <typename T, std::size_t N>
  const T& pick(const T (&choices)[N]) {
    return choices[pick(N)];
  }

  void add(Document& document) {
    Entry entry;
    // The id comes from this device's own range and not from a random source, so that the same
    // seed gives the same document. The entry is therefore inserted by hand here.
    entry.id = id_of(next_id_++);
    entry.title = pick(kTitles);
    // A title already taken gets the last four digits of the id, so entry 1003 becomes "mail
    // 1003". This keeps one device from making two entries of one title, while two devices still
    // may.
    if (!titled(document.entries, entry.title).empty()) {
      entry.title += ' ';
      entry.title += entry.id.substr(28);
    }
    entry.password = pick(kTexts);
    entry.unknown = pick(kUnknowns);
    entry.created = entry.modified = now_;
    // The place is found by the order that the merged document is later checked for, so the input
    // is sorted without sorting it again.
    const auto place =
        std::upper_bound(document.entries.begin(), document.entries.end(), entry, title_before);
    document.entries.insert(place, std::move(entry));
  }

  void edit(Document& document, std::size_t times) {
    const std::string id = document.entries[pick(document.entries.size())].id;
    for (std::size_t i = 0; i < times; ++i) {
      // The entry is looked up by id on each round and its texts are copied, so nothing here
      // depends on where update() leaves it. The copy of the id above serves the same end.
      Version texts = *find_id(document.entries, id);
      switch (pick(5)) {
        case 0: {
          const std::string title = pick(kTitles);
          // A title in use is not taken, and update() is then called with the texts unchanged.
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
          // In a long run the notes are numbered, so each of these rounds gives a text that
          // differs from the one before. With so few choices in kTexts, repeats would keep the
          // history from filling.
          texts.notes = times > 1 ? numbered("note ", static_cast<int>(i)) : pick(kTexts);
      }
      update(document, id, texts, now_);
      // The clock moves by 0 or 1, so versions within one run may share a second.
      now_ += pick(2);
    }
  }

  void change_unknown(Document& document) {
    switch (pick(3)) {
      case 0:
        document.unknown = pick(kUnknowns);
        break;
      case 1: {
        // This needs at least one entry, which change() makes sure of before it calls. A history
        // or a list of deletions may still be empty, and then the change is simply skipped.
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
  std::mt19937 random(seed);
  Document ancestor;
  // The ancestor gets 2 to 13 changes and each copy 0 to 11, so a copy may stay just like the
  // ancestor. New ids start at 1, 1000 and 2000 and the ranges are too far apart to meet, so an id
  // on both sides means a common origin.
  Device(random, 1, 100).change(ancestor, 2 + static_cast<int>(random() % 12));
  Pair pair{ancestor, ancestor};
  Device(random, 1000, 200).change(pair.a, static_cast<int>(random() % 12));
  Device(random, 2000, 200).change(pair.b, static_cast<int>(random() % 12));
  return pair;
}

// `document` with its deletion records in the order merge() gives them: by
// time, then id (the order remove() appends them in while the clock moves on).
Document records_in_order(Document document) {
  // Merging a document with itself still orders its records, while a clock that stands still can
  // leave them in another order. The input is put in that order before the two are compared.
  std::stable_sort(document.deleted.begin(), document.deleted.end(),
                   [](const Deletion& a, const Deletion& b) {
                     return a.deleted != b.deleted ? a.deleted < b.deleted : a.id < b.id;
                   });
  return document;
}

// Members unknown are left out on purpose. They may be united from both sides without making
// another version, and the counts and the checks for duplicates both rest on that.
bool same_version(const Version& a, const Version& b) {
  return a.modified == b.modified && a.same_texts(b);
}

// Newest first, then the greater texts; false for the same time and texts.
bool comes_before(const Version& a, const Version& b) {
  if (a.modified != b.modified) {
    return a.modified > b.modified;
  }
  // The qualified name means the list of text fields in the storage namespace. Without it the name
  // would find the test's own array of sample texts above. The first field that differs decides,
  // so the order of that list is the order of the rule.
  for (const SecretText Version::*text : storage::kTexts) {
    if (a.*text != b.*text) {
      return a.*text > b.*text;
    }
  }
  return false;
}

// The pointer refers into `document` and is null when the id has no record, so the document must
// outlive it.
const Deletion* record_of(const Document& document, std::string_view id) {
  const auto found = std::find_if(document.deleted.begin(), document.deleted.end(),
                                  [id](const Deletion& record) { return record.id == id; });
  return found != document.deleted.end() ? &*found : nullptr;
}

// Whether two entries are the same in every member, the order of their
// histories included.
bool same_entry(const Entry& a, const Entry& b) {
  // The id is not compared, because the callers look both entries up by the same id. Giving
  // std::equal both ends makes histories of different length unequal instead of reading past the
  // shorter one.
  return same_version(a, b) && a.unknown == b.unknown && a.created == b.created &&
         std::equal(a.history.begin(), a.history.end(), b.history.begin(), b.history.end(),
                    [](const Version& x, const Version& y) {
                      return same_version(x, y) && x.unknown == y.unknown;
                    });
}

// What must hold of the document merged from `a` and `b` by itself. An
// entry that only one side had, or that both had alike, is as it was (update()
// itself may repeat a version within one second); one that both changed is
// made anew, newest first, each version once and the current one not again.
void expect_well_formed(const Document& merged, const Document& a, const Document& b) {
  EXPECT_TRUE(std::is_sorted(merged.entries.begin(), merged.entries.end(), title_before));
  for (const Entry& entry : merged.entries) {
    SCOPED_TRACE(entry.id);
    // A live entry with a record of its own deletion would be removed or kept depending on who
    // reads it, so one of the two must go.
    EXPECT_EQ(record_of(merged, entry.id), nullptr);
    EXPECT_LE(entry.history.size(), kMaxHistory);
    const Entry* mine = find_id(a.entries, entry.id);
    const Entry* theirs = find_id(b.entries, entry.id);
    if (mine == nullptr || theirs == nullptr || same_entry(*mine, *theirs)) {
      const Entry* side = mine != nullptr ? mine : theirs;
      // An entry that neither side had leaves `side` null. The assertion reports it and returns
      // before it is followed.
      ASSERT_NE(side, nullptr);
      EXPECT_TRUE(same_entry(entry, *side));
      continue;
    }
    for (std::size_t k = 0; k < entry.history.size(); ++k) {
      EXPECT_FALSE(same_version(entry.history[k], entry)) << k;
      if (k > 0) {
        // Each version must come strictly before the next, and comes_before() is false for equal
        // ones, so this finds duplicates as well as a wrong order.
        EXPECT_TRUE(comes_before(entry.history[k - 1], entry.history[k])) << k;
      }
    }
  }
  for (std::size_t k = 1; k < merged.deleted.size(); ++k) {
    const Deletion& before = merged.deleted[k - 1];
    const Deletion& after = merged.deleted[k];
    // The comparison is strict in time and then id, so records of one time have a fixed order and
    // the result does not depend on the side they came from.
    EXPECT_TRUE(before.deleted < after.deleted ||
                (before.deleted == after.deleted && before.id < after.id))
        << k;
  }
}

// Nothing of `side` is lost in `merged`: each of its live entries is there
// with every version (or was deleted at or after its last change), each of
// its records is there or was outlived, and each of its members unknown
// is kept.
void expect_keeps(const Document& merged, const Document& side) {
  for (const Entry& entry : side.entries) {
    SCOPED_TRACE(entry.id);
    const Entry* kept = find_id(merged.entries, entry.id);
    if (kept == nullptr) {
      const Deletion* record = record_of(merged, entry.id);
      ASSERT_NE(record, nullptr);
      // An entry may be missing only with a record to account for it, and equality is allowed
      // because a deletion at the very time of the change wins.
      EXPECT_GE(record->deleted, entry.modified);
      continue;
    }
    EXPECT_GE(kept->modified, entry.modified);
    EXPECT_LE(kept->created, entry.created);
    // Each version is current or earlier; of the current version, its texts
    // are enough (the other side may have made the same change later).
    const auto expect_held = [&](const Version& version, bool current) {
      // With `current` set, equal texts are enough: my "p" of 10 and their "p" of 20 leave "p" of
      // 20 alone, and nothing is lost. An earlier version gets no such allowance and must be found
      // with its own time.
      const bool held =
          same_version(*kept, version) || (current && kept->same_texts(version)) ||
          std::any_of(kept->history.begin(), kept->history.end(),
                      [&](const Version& earlier) { return same_version(earlier, version); });
      // Below the limit nothing had to be dropped, so a missing version is a loss. At the limit a
      // version may be missing, but it must come after the last one kept.
      if (kept->history.size() < kMaxHistory) {
        EXPECT_TRUE(held) << "the version of " << version.modified;
      } else if (!held) {
        // Only versions older than every one kept are dropped.
        EXPECT_TRUE(comes_before(kept->history.back(), version)) << version.modified;
      }
    };
    expect_held(entry, true);
    for (const Version& earlier : entry.history) {
      expect_held(earlier, false);
    }
    for (const char* name : kMemberNames) {
      // The name is looked for and not its value, because the other side's value may have won. A
      // member may change, but it may not vanish.
      if (std::string_view(entry.unknown).find(name) != std::string_view::npos) {
        EXPECT_NE(std::string_view(kept->unknown).find(name), std::string_view::npos) << name;
      }
    }
  }
  for (const Deletion& record : side.deleted) {
    SCOPED_TRACE(record.id);
    const Deletion* kept = record_of(merged, record.id);
    if (kept == nullptr) {
      const Entry* outliving = find_id(merged.entries, record.id);
      ASSERT_NE(outliving, nullptr);
      // The entry must be strictly later than the record it outlived, the reverse of the check
      // above; at equal times the record would have stayed.
      EXPECT_GT(outliving->modified, record.deleted);
      continue;
    }
    EXPECT_GE(kept->deleted, record.deleted);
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
    if (own == nullptr) {
      // An added entry counts once, whatever the length of its history, so the versions it brings
      // are skipped.
      ++counts.added;
      continue;
    }
    if (!same_version(*own, entry)) {
      ++counts.updated;
    }
    for (const Version& earlier : entry.history) {
      // The comparison is with my history and not my current version. When my current version is
      // displaced it is therefore counted here, as well as in `updated`.
      if (std::none_of(own->history.begin(), own->history.end(),
                       [&](const Version& before) { return same_version(before, earlier); })) {
        ++counts.kept_in_history;
      }
    }
  }
  for (const Entry& entry : mine.entries) {
    if (find_id(merged.entries, entry.id) == nullptr) {
      ++counts.removed;
    }
  }
  return counts;
}

// The tests below run through the same seeds, from 1 up. A failure names its seed in the trace,
// and pair_of() with that seed builds the pair again.
constexpr unsigned kPairs = 400;

TEST(VaultMergeProperties, EitherSideFirstGivesTheSameDocument) {
  for (unsigned seed = 1; seed <= kPairs; ++seed) {
    SCOPED_TRACE(seed);
    const Pair pair = pair_of(seed);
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
      // Even histories with a repeated version must come out untouched, since both sides are
      // alike. Just the order of the deletion records may change.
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
      // The merged document already holds all that either copy can give, so both the document and
      // the zero counts must stand. Devices that exchange copies repeatedly would otherwise never
      // settle.
      const Merged again = merge(merged, *side);
      EXPECT_EQ(everything(again.document), everything(merged));
      EXPECT_EQ(counts_of(again), Counts{});
      // The older copy is also tried as the first argument. The counts are not checked there,
      // since that copy does gain what the other side had.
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
    // merge() counts while it works, and the recount sees just the documents before and after, so
    // a mistake in one is not repeated in the other.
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
    removed = removed || merged.removed > 0;
    for (const Entry& a : pair.a.entries) {
      const Entry* b = find_id(pair.b.entries, a.id);
      // The current versions differ and both sides have a history, so merge() has two lists to
      // unite and a current version to choose.
      if (b != nullptr && !same_version(a, *b) && !a.history.empty() && !b->history.empty()) {
        both_changed = true;
        // This is the tie that the texts must settle: the same second, but not the same texts.
        same_time = same_time || (a.modified == b->modified && !a.same_texts(*b));
      }
      // Here b deleted the entry and a still has it. Its presence in the result means that a's
      // change was later than the deletion.
      if (b == nullptr && record_of(pair.b, a.id) != nullptr &&
          find_id(merged.document.entries, a.id) != nullptr) {
        outlived = true;
      }
    }
    for (const Entry& entry : merged.document.entries) {
      full_history = full_history || entry.history.size() == kMaxHistory;
    }
  }
  // One hit among all the seeds is enough for each flag. If a change to Device makes one of these
  // fail, the properties above may still pass, but without having tried that case.
  EXPECT_TRUE(both_changed);
  EXPECT_TRUE(removed);
  EXPECT_TRUE(outlived);
  EXPECT_TRUE(full_history);
  EXPECT_TRUE(same_time);
}

}  // namespace
}  // namespace vorlask::storage
