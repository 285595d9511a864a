// The vault's contents without files or keys: the entries and their
// operations, and the entries document as it is read, written and sealed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "crypt/errors.h"
#include "crypt/fernet.h"
#include "crypt/primitives.h"
#include "storage/document.h"
#include "storage/entries.h"
#include "storage/json_text.h"

namespace vorlask::storage {
namespace {

namespace fernet = crypt::fernet;
using nlohmann::json;
using vorlask::testing::PrintTo;

// Both keys are fixed, in the text form that decode_key() takes. They have to differ from each
// other, since tests expect ids and sealed documents of one not to match the other.
constexpr const char* kVaultKey = "JsEvaACXJgxELKMObwD1ZQDjC1dHWy87V35Y3e16RuA=";
constexpr const char* kOtherKey = "-OTsCthXaQIfvFYOUeDl6Wdyl5IsFZf0HhbP1aKa9fY=";

// The key a document is read under; format 1 ids are derived from it.
const fernet::Key& vault_key() {
  // Decoded on the first call and kept for the rest of the run, so the returned reference stays
  // valid in whatever test holds it.
  static const fernet::Key key = fernet::decode_key(kVaultKey, "test");
  return key;
}

// A well-formed id that tells the entries of a test apart: `n` in 32 digits.
std::string id_of(int n) {
  // id_of(7) is 31 zeros and a 7. Decimal digits are also lowercase hex digits, so the result
  // passes is_id(); `n` must not be negative, as a minus sign would not.
  const std::string digits = std::to_string(n);
  return std::string(32 - digits.size(), '0') + digits;
}

// Sets the title and password and leaves the other texts, the time and the counters at their
// defaults, so a test finds there just what it put in itself.
Version texts_of(std::string_view title, std::string_view password = "pw") {
  Version version;
  version.title = title;
  version.password = password;
  return version;
}

Entry entry_titled(std::string_view title, std::string_view password = "pw") {
  Entry entry;
  // Assigns the Version part of the entry alone. The members that Entry adds, such as its id and
  // history, keep their defaults.
  static_cast<Version&>(entry) = texts_of(title, password);
  return entry;
}

// Keeps the stored order, so one comparison of the result checks both which entries there are and
// how they are sorted.
std::vector<std::string> titles(const Entries& entries) {
  std::vector<std::string> result;
  for (const Entry& entry : entries) {
    result.emplace_back(entry.title);
  }
  return result;
}

// The same for the lists of pointers that titled() and with_id_prefix() return.
std::vector<std::string> titles(const std::vector<const Entry*>& entries) {
  std::vector<std::string> result;
  for (const Entry* entry : entries) {
    result.emplace_back(entry->title);
  }
  return result;
}

// A document of entries added at time 100 with these titles.
Document document_of(const std::vector<std::string>& titles) {
  Document document;
  for (const std::string& title : titles) {
    // The password names the title, "pw of mail" for "mail", so a test can tell an original entry
    // from a later one of the same title. add() puts entries in title order, so entries[0] need
    // not be the first title given.
    add(document, entry_titled(title, "pw of " + title), 100);
  }
  return document;
}

// The id of the only entry titled `title`.
std::string id_titled(const Document& document, std::string_view title) {
  const std::vector<const Entry*> found = titled(document.entries, title);
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a function
  // that returns one. The line after it therefore has to cope with an empty list itself.
  EXPECT_EQ(found.size(), 1U) << title;
  return found.empty() ? std::string() : found.front()->id;
}

// Everything a document holds, for checking that a refused operation left it
// as it was.
std::string everything(const Document& document) { return std::string(document_text(document)); }

std::string nested(int depth, std::string_view inside = "") {
  // nested(2, "1") is [[1]]: `depth` counts the lists, and what is inside adds a level only if it
  // is itself a list or object.
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inside) +
         std::string(static_cast<std::size_t>(depth), ']');
}

// --- ids ---

TEST(EntriesId, NewIdsAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_id();
    EXPECT_TRUE(is_id(id)) << id;
    // insert() reports false in `second` for an id that is already in the set, which is how a
    // repeat is found.
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

TEST(EntriesId, OnlyThirtyTwoLowercaseHexDigitsAreAnId) {
  struct Case {
    std::string id;
    bool valid;
  };
  // The last case is given its length of 32, so the NUL that replaces the final digit is part of
  // the text. It has the right length and would pass a check that stops at a NUL or looks at the
  // length alone.
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef", true},
      {"ffffffffffffffffffffffffffffffff", true},
      {"0123456789ABCDEF0123456789abcdef", false},   // uppercase
      {"0123456789abcdef0123456789abcde", false},    // 31 digits
      {"0123456789abcdef0123456789abcdef0", false},  // 33 digits
      {"0123456789abcdef0123456789abcdeg", false},
      {"0123456789abcdef 123456789abcdef", false},
      {"", false},
      {std::string("0123456789abcdef0123456789abcde\0", 32), false},
  };
  for (const Case& c : cases) {
    // Written through printable() because one of the ids holds a NUL, which would cut the trace
    // short or garble it.
    SCOPED_TRACE(printable(c.id));
    EXPECT_EQ(is_id(c.id), c.valid);
  }
}

// --- add ---

TEST(EntriesAdd, GivesANewIdAndTheTimeAndKeepsTitleOrder) {
  Document document;
  Entry entry = entry_titled("b");
  entry.id = id_of(1);  // an id from elsewhere is not kept
  // The time 5 and the earlier version are there to be dropped: add() starts an entry afresh at
  // the time it is given, whereas add_all() keeps past times.
  entry.created = 5;
  entry.history.push_back(texts_of("old"));
  // The reference points into the document's entries, so it is checked in full before the next
  // add(), which inserts in front of this entry and can move it.
  const Entry& added = add(document, std::move(entry), 100);
  EXPECT_TRUE(is_id(added.id));
  EXPECT_NE(added.id, id_of(1));
  EXPECT_EQ(added.created, 100);
  EXPECT_EQ(added.modified, 100);
  EXPECT_TRUE(added.history.empty());
  EXPECT_EQ(std::string(added.password), "pw");

  add(document, entry_titled("a"), 101);
  add(document, entry_titled("C"), 102);
  // "C" comes last because order disregards case; by bytes the capital would come first.
  EXPECT_EQ(titles(document.entries), (std::vector<std::string>{"a", "b", "C"}));
  EXPECT_NE(document.entries[0].id, document.entries[1].id);
}

TEST(EntriesAdd, RefusesAnEmptyOrTakenTitleAndChangesNothing) {
  Document document = document_of({"bank", "mail"});
  // The document's whole text is the snapshot, so a refused operation is caught whatever member it
  // touched, the deletion records included.
  const std::string before = everything(document);
  for (const char* title : {"", "bank", "mail"}) {
    SCOPED_TRACE(title);
    EXPECT_THROW(add(document, entry_titled(title), 200), EntryError);
    EXPECT_EQ(everything(document), before);
  }
  // Titles are compared exactly: another case is another title.
  add(document, entry_titled("Mail"), 200);
  EXPECT_EQ(titles(document.entries), (std::vector<std::string>{"bank", "Mail", "mail"}));
}

// --- update ---

TEST(EntriesUpdate, PushesTheReplacedVersionToTheFrontOfItsHistory) {
  Document document = document_of({"mail"});
  const std::string id = id_titled(document, "mail");
  // Unknown members are held as raw JSON text with the comma in front, ready to be put behind
  // other members. They belong to the entry and not to its texts, so both updates below have to
  // leave them where they are.
  find_id(document.entries, id)->unknown = R"(,"later":true)";

  Version texts = texts_of("mail", "second");
  texts.username = "ann";
  texts.url = "https://mail.example/";
  texts.notes = "notes";
  EXPECT_TRUE(update(document, id, texts, 200));
  // `texts` is used again with the username, URL and notes still set, because update() replaces
  // all the texts at once: one left empty here would be emptied in the entry.
  texts.password = "third";
  EXPECT_TRUE(update(document, id, texts, 300));

  // Looked up again after the updates rather than held across them, since an update can move
  // entries to keep them sorted.
  const Entry& entry = *find_id(document.entries, id);
  EXPECT_EQ(std::string(entry.password), "third");
  EXPECT_EQ(std::string(entry.username), "ann");
  EXPECT_EQ(std::string(entry.url), "https://mail.example/");
  EXPECT_EQ(std::string(entry.notes), "notes");
  EXPECT_EQ(entry.created, 100);
  EXPECT_EQ(entry.modified, 300);
  EXPECT_EQ(std::string(entry.unknown), R"(,"later":true)");
  // ASSERT stops the test here, as the checks below index both versions.
  ASSERT_EQ(entry.history.size(), 2U);
  // Newest first, each with the time it was made.
  EXPECT_EQ(std::string(entry.history[0].password), "second");
  EXPECT_EQ(std::string(entry.history[0].username), "ann");
  EXPECT_EQ(entry.history[0].modified, 200);
  EXPECT_EQ(std::string(entry.history[1].password), "pw of mail");
  // The version from before the first update had no username, so the history holds whole versions
  // and not just the text that changed.
  EXPECT_EQ(std::string(entry.history[1].username), "");
  EXPECT_EQ(entry.history[1].modified, 100);
  for (const Version& earlier : entry.history) {
    EXPECT_EQ(std::string(earlier.title), "mail");
  }
}

TEST(EntriesUpdate, KeepsTheLatestTwentyEarlierVersions) {
  Document document;
  // The id is copied out of the entry that add() returns, so it stays usable however the entry is
  // changed afterwards.
  const std::string id = add(document, entry_titled("mail", "p0"), 100).id;
  // The 24 updates leave p24 as the current password and 24 earlier ones, p23 down to p0. The
  // limit of 20 keeps p23 to p4 and drops the oldest four.
  for (int i = 1; i <= 24; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(update(document, id, texts_of("mail", "p" + n), 100 + i));
  }
  const Entry& entry = *find_id(document.entries, id);
  EXPECT_EQ(std::string(entry.password), "p24");
  ASSERT_EQ(entry.history.size(), kMaxHistory);
  for (std::size_t k = 0; k < entry.history.size(); ++k) {
    SCOPED_TRACE(k);
    // Position k holds version 23 - k: k = 0 is p23 from time 123, and k = 19 is p4 from time 104.
    const int version = 23 - static_cast<int>(k);
    EXPECT_EQ(std::string(entry.history[k].password), "p" + std::to_string(version));
    EXPECT_EQ(entry.history[k].modified, 100 + version);
  }
}

TEST(EntriesUpdate, ChangesNothingWhenTheTextsAreTheSame) {
  Document document = document_of({"bank", "mail"});
  const std::string id = id_titled(document, "mail");
  const std::string before = everything(document);
  // The copy takes the Version part of the entry, so changing it below doesn't touch the document.
  Version same = *find_id(document.entries, id);
  same.modified = 999;
  same.unknown = R"(,"other":1)";  // neither time nor unknown members are texts
  // Unchanged texts are no error: update() returns false, and neither the time nor the history
  // moves. A new version here would push a useful one out of the limited history.
  EXPECT_FALSE(update(document, id, same, 500));
  EXPECT_EQ(everything(document), before);
}

TEST(EntriesUpdate, EveryTextCountsAsAChange) {
  // kTexts lists the text members as pointers to members, so a text added to that list is tested
  // here without further work. Each pass starts from a new document, so the history of 1 expected
  // below comes from this one change.
  for (SecretText Version::*text : kTexts) {
    Document document = document_of({"mail"});
    const std::string id = id_titled(document, "mail");
    Version texts = *find_id(document.entries, id);
    // For the title this is a rename to "mailx", which no other entry has; for the texts that were
    // empty it gives "x".
    texts.*text += "x";
    SCOPED_TRACE(std::string(texts.*text));
    EXPECT_TRUE(update(document, id, texts, 200));
    EXPECT_EQ(std::string(find_id(document.entries, id)->*text), std::string(texts.*text));
    EXPECT_EQ(find_id(document.entries, id)->history.size(), 1U);
  }
}

TEST(EntriesUpdate, RefusesAndChangesNothing) {
  Document document = document_of({"bank", "mail"});
  const std::string id = id_titled(document, "mail");
  const std::string before = everything(document);
  struct Case {
    const char* name;
    std::string id;
    const char* title;
  };
  // The last case takes the first 8 digits of an id that does exist. Finding an entry by a prefix
  // is left to with_id_prefix(); a change needs the whole id, or it might reach the wrong entry.
  const Case cases[] = {
      {"another entry's title", id, "bank"},
      {"an empty title", id, ""},
      {"no such entry", id_of(7), "other"},
      {"an id that is a prefix", id.substr(0, 8), "other"},
  };
  // Each refusal is followed by a comparison with the same snapshot, so a change that slips
  // through in one case also shows in those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(update(document, c.id, texts_of(c.title), 200), EntryError);
    EXPECT_EQ(everything(document), before);
  }
}

TEST(EntriesUpdate, ARenamedEntryMovesToItsPlace) {
  Document document = document_of({"a", "b", "c"});
  const std::string id = id_titled(document, "a");
  // The entry goes from the first place to the last, and its id stays the same, which is how it is
  // found again below.
  EXPECT_TRUE(update(document, id, texts_of("d"), 200));
  EXPECT_EQ(titles(document.entries), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(find_id(document.entries, id)->history.at(0).title, "a");
  // Its own title in another case is no other entry's.
  EXPECT_TRUE(update(document, id, texts_of("D"), 300));
  EXPECT_EQ(titles(document.entries), (std::vector<std::string>{"b", "c", "D"}));
}

// Going back to an earlier version hands update() a version the entry's own
// history holds, which the update itself moves.
TEST(EntriesUpdate, RestoresAVersionTakenFromItsOwnHistory) {
  Document document;
  const std::string id = add(document, entry_titled("mail", "p0"), 100).id;
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(update(document, id, texts_of("mail", "p" + std::to_string(i)), 100 + i));
  }
  Entry& entry = *find_id(document.entries, id);
  entry.history.reserve(kMaxHistory + 1);  // so that a fault shows as wrong texts, not a crash
  ASSERT_EQ(std::string(entry.history[1].password), "p1");

  // The argument refers into the history that update() itself pushes to. That history is p2, p1,
  // p0, with p3 current. Pushing p3 to the front moves p1 from position 1 to 2, so an update that
  // read its argument after the push would restore p2 instead. The expected outcome is p1 as
  // current, with p3, p2, p1 and p0 behind it.
  EXPECT_TRUE(update(document, id, entry.history[1], 200));
  EXPECT_EQ(std::string(entry.password), "p1");
  ASSERT_EQ(entry.history.size(), 4U);
  EXPECT_EQ(std::string(entry.history[0].password), "p3");
  EXPECT_EQ(std::string(entry.history[1].password), "p2");
}

// --- remove ---

TEST(EntriesRemove, TakesOutOnlyThatEntryAndRecordsItsDeletion) {
  Document document = document_of({"bank", "mail", "shop"});
  const std::string id = id_titled(document, "mail");
  remove(document, id, 500);
  EXPECT_EQ(titles(document.entries), (std::vector<std::string>{"bank", "shop"}));
  // The entry leaves the list, but its id and the time of removal are recorded in `deleted`.
  ASSERT_EQ(document.deleted.size(), 1U);
  EXPECT_EQ(document.deleted[0].id, id);
  EXPECT_EQ(document.deleted[0].deleted, 500);
  EXPECT_TRUE(document.deleted[0].unknown.empty());

  const std::string before = everything(document);
  // The id just removed comes first: a second removal has to fail and must not move the recorded
  // time from 500 to 600. Then come an id that was never there, an empty one, and the first 4
  // digits of an entry that is still there.
  for (const std::string& missing :
       {id, id_of(3), std::string(), id_titled(document, "bank").substr(0, 4)}) {
    SCOPED_TRACE(missing);
    EXPECT_THROW(remove(document, missing, 600), EntryError);
    EXPECT_EQ(everything(document), before);
  }
}

TEST(EntriesCounters, EachChangeCountsPastWhatItsEntrySaw) {
  Document document = document_of({"mail"});
  const std::string id = id_titled(document, "mail");
  // The one counter runs through all that happens to an id: add() gives 1, the update 2, the
  // removal 3 and undelete() 4, so the next change would be 5.
  EXPECT_EQ(document.entries[0].clock, 1U);
  Version texts = document.entries[0];
  texts.password = "second";
  update(document, id, texts, 90);  // the clock went back: the counter still goes on
  const Entry& entry = document.entries[0];
  EXPECT_EQ(entry.clock, 2U);
  ASSERT_EQ(entry.history.size(), 1U);
  EXPECT_EQ(entry.history[0].clock, 1U);
  // `replaced` is the counter of the change that put this version into the history. Here that is
  // 2, the same as the entry's new clock.
  EXPECT_EQ(entry.history[0].replaced, 2U);
  remove(document, id, 95);
  // The removal counts on from the entry's 2, and the record carries the result, so that
  // undelete() can go on from there although the entry was out of the list.
  EXPECT_EQ(find_deletion(document, id)->clock, 3U);
  EXPECT_EQ(undelete(document, id).clock, 4U);
  EXPECT_EQ(next_clock(document, id), 5U);
  // Counters stop at the largest a file holds rather than wrap.
  document.entries[0].clock = kMaxClock;
  // The next value would be beyond kMaxClock, so the same value is given again.
  EXPECT_EQ(next_clock(document, id), kMaxClock);
  // An id the document has neither as an entry nor as a record starts at 1.
  EXPECT_EQ(next_clock(document, id_of(99)), 1U);
}

TEST(EntriesTrash, RemoveUndeleteAndPurge) {
  Document document = document_of({"bank", "mail"});
  const std::string id = id_titled(document, "mail");
  Version texts = *find_id(document.entries, id);
  texts.password = "new";
  update(document, id, texts, 200);
  remove(document, id, 300);
  EXPECT_EQ(titles(document.entries), std::vector<std::string>{"bank"});
  ASSERT_EQ(trash(document).size(), 1U);
  // A reference into the document's records, good until undelete() takes this record out again, so
  // it is checked before that.
  const Deletion& record = *trash(document).front();
  EXPECT_EQ(record.deleted, 300);
  EXPECT_EQ(record.trashed->password, "new");
  // The history goes into the trash with the entry; the one earlier version is from the update at
  // 200.
  EXPECT_EQ(record.trashed->history.size(), 1U);

  const Entry& back = undelete(document, id);
  EXPECT_EQ(back.password, "new");
  EXPECT_EQ(back.history.size(), 1U);
  EXPECT_EQ(back.modified, 200);  // its age stays, for the health report
  EXPECT_EQ(titles(document.entries), (std::vector<std::string>{"bank", "mail"}));
  // Restoring drops the record as well: an id is either an entry or a deletion, not both.
  EXPECT_EQ(find_deletion(document, id), nullptr);

  // Refused, changing nothing: nothing of that id in the trash; a live
  // entry has its title.
  std::string before = everything(document);
  EXPECT_THROW(undelete(document, id), EntryError);
  EXPECT_EQ(everything(document), before);
  // With "mail" in the trash, a new entry takes the title. Restoring the old one would give two
  // entries the same title, which add() refuses too, so undelete() must refuse and leave the old
  // entry in the trash.
  remove(document, id, 400);
  add(document, entry_titled("mail"), 410);
  before = everything(document);
  EXPECT_THROW(undelete(document, id), EntryError);
  EXPECT_EQ(everything(document), before);

  // For good, from the trash: the record stays, with its counter.
  const std::uint64_t removal = find_deletion(document, id)->clock;
  purge(document, id, 500);
  EXPECT_TRUE(trash(document).empty());
  ASSERT_NE(find_deletion(document, id), nullptr);
  EXPECT_EQ(find_deletion(document, id)->clock, removal);
  // The record keeps 400, the time of the removal, and not 500, when the trash was cleared of it.
  EXPECT_EQ(find_deletion(document, id)->deleted, 400);
  // For good, a live entry: no trash.
  const std::string live = id_titled(document, "bank");
  // Purging a live entry is removal and purge in one step, so here the record does get the time of
  // the purge.
  purge(document, live, 600);
  EXPECT_EQ(titles(document.entries), std::vector<std::string>{"mail"});
  EXPECT_TRUE(trash(document).empty());
  EXPECT_EQ(find_deletion(document, live)->deleted, 600);
  before = everything(document);
  // The first id has a record but no entry in it any more, and the second has no record at all.
  // Both are refused.
  EXPECT_THROW(purge(document, id, 700), EntryError);
  EXPECT_THROW(purge(document, id_of(77), 700), EntryError);
  EXPECT_EQ(everything(document), before);
}

TEST(EntriesTrash, ExpiresAfterThirtyDaysAndEmpties) {
  constexpr std::int64_t kNow = 1'800'000'000;
  Document document = document_of({"kept", "young", "old", "ancient"});
  // These two sit on either side of the limit: an entry that has been in the trash for exactly
  // kTrashSeconds stays, and one second more makes it expire.
  remove(document, id_titled(document, "young"), kNow - kTrashSeconds);
  remove(document, id_titled(document, "old"), kNow - kTrashSeconds - 1);
  // The smallest time there is: subtracting it from kNow would overflow a signed 64-bit number, so
  // the comparison has to be made without that subtraction.
  remove(document, id_titled(document, "ancient"), INT64_MIN);
  // Most recently removed first.
  std::vector<std::string> listed;
  for (const Deletion* record : trash(document)) {
    listed.emplace_back(record->trashed->title);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"young", "old", "ancient"}));
  // The return value counts the entries that expired, here "old" and "ancient".
  EXPECT_EQ(expire_trash(document, kNow), 2U);
  ASSERT_EQ(trash(document).size(), 1U);
  EXPECT_EQ(trash(document).front()->trashed->title, "young");
  EXPECT_EQ(document.deleted.size(), 3U);  // merges still need every record
  // Records that have already lost their entry are not counted, so of the three records just
  // "young" is.
  EXPECT_EQ(empty_trash(document), 1U);
  EXPECT_TRUE(trash(document).empty());
  EXPECT_EQ(titles(document.entries), std::vector<std::string>{"kept"});
}

// --- add_all ---

TEST(EntriesAddAll, NumbersTakenTitlesAmongBothOldAndNew) {
  // "mail (2)" is already taken as well, so numbering has to go on to the first free number. The
  // incoming entries are handled in order: the two of "mail" become (3) and (4), the first "bank"
  // takes the plain title, and the second becomes "bank (2)".
  Document document = document_of({"mail", "mail (2)"});
  Entries incoming;
  incoming.push_back(entry_titled("mail", "first"));
  incoming.push_back(entry_titled("bank", "bank 1"));
  incoming.push_back(entry_titled("mail", "second"));
  incoming.push_back(entry_titled("bank", "bank 2"));
  incoming.push_back(entry_titled("Zeta"));
  const Added added = add_all(document, std::move(incoming), 300);
  EXPECT_EQ(added.count, 5U);
  // The titles as they came in, in their order and once for each entry renamed, so "mail" stands
  // there twice.
  EXPECT_EQ(added.renamed, (std::vector<std::string>{"mail", "mail", "bank"}));
  EXPECT_EQ(titles(document.entries),
            (std::vector<std::string>{"bank", "bank (2)", "mail", "mail (2)", "mail (3)",
                                      "mail (4)", "Zeta"}));
  // Reads the password by title; the passwords tell which incoming entry got which number,
  // something the titles alone can't show.
  const auto password_of = [&](std::string_view title) {
    return std::string(find_id(document.entries, id_titled(document, title))->password);
  };
  // The entry already in the vault keeps its title, and the incoming ones give way.
  EXPECT_EQ(password_of("mail"), "pw of mail");
  EXPECT_EQ(password_of("mail (3)"), "first");
  EXPECT_EQ(password_of("mail (4)"), "second");
  EXPECT_EQ(password_of("bank"), "bank 1");
  EXPECT_EQ(password_of("bank (2)"), "bank 2");
}

TEST(EntriesAddAll, GivesEveryEntryANewDistinctIdAndTheTime) {
  Document document = document_of({"mail"});
  const std::string existing = id_titled(document, "mail");
  Entries incoming;
  for (const char* title : {"a", "b", "c"}) {
    Entry entry = entry_titled(title);
    entry.id = existing;  // as copied from another vault
    entry.history.push_back(texts_of("old"));
    incoming.push_back(std::move(entry));
  }
  add_all(document, std::move(incoming), 300);
  std::set<std::string> ids;
  for (const Entry& entry : document.entries) {
    EXPECT_TRUE(is_id(entry.id)) << entry.id;
    EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
    // The entry that was there before keeps its own time of 100, so it is left out of these
    // checks.
    if (entry.title != "mail") {
      EXPECT_EQ(entry.created, 300);
      EXPECT_EQ(entry.modified, 300);
      EXPECT_TRUE(entry.history.empty());
    }
  }
  EXPECT_EQ(ids.size(), 4U);
  // All three incoming entries carried this id, and it still has to lead to the entry that had it
  // first.
  EXPECT_EQ(find_id(document.entries, existing)->title, "mail");
}

// The times an incoming entry has, and those it is added with.
struct IncomingTimes {
  const char* name;
  std::int64_t created;
  std::int64_t modified;
  // What the entry is stored with when it is added at 300, the "now" of the test.
  std::int64_t added_created;
  std::int64_t added_modified;
};

class AddAllTimesTest : public ::testing::TestWithParam<IncomingTimes> {};

// A time counts as known when it is above 0 and not later than now. An unknown `modified` becomes
// now, and a `created` that is unknown or later than `modified` becomes `modified`. So 250 and 200
// give 200 and 200, 0 and 200 give 200 twice, and 100 and 301 give 100 and 300.
TEST_P(AddAllTimesTest, KeepsKnownPastTimesAndTakesNowForTheOthers) {
  const IncomingTimes& c = GetParam();
  Document document;
  Entries incoming;
  incoming.push_back(entry_titled("mail"));
  incoming.back().created = c.created;
  incoming.back().modified = c.modified;
  add_all(document, std::move(incoming), 300);
  ASSERT_EQ(document.entries.size(), 1U);
  EXPECT_EQ(document.entries[0].created, c.added_created);
  EXPECT_EQ(document.entries[0].modified, c.added_modified);
}

// The lambda names each test after its case. GoogleTest takes just letters, digits and underscores
// in such names, and no name twice, which is why these use underscores where other tables use
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Times, AddAllTimesTest,
    ::testing::Values(IncomingTimes{"both_known", 100, 200, 100, 200},
                      IncomingTimes{"both_now", 300, 300, 300, 300},
                      IncomingTimes{"none_known", 0, 0, 300, 300},
                      IncomingTimes{"created_alone", 100, 0, 100, 300},
                      IncomingTimes{"modified_alone", 0, 200, 200, 200},
                      IncomingTimes{"modified_before_created", 250, 200, 200, 200},
                      IncomingTimes{"created_in_the_future", 301, 200, 200, 200},
                      IncomingTimes{"modified_in_the_future", 100, 301, 100, 300},
                      IncomingTimes{"both_in_the_future", 400, 500, 300, 300},
                      IncomingTimes{"before_1970", -5, -1, 300, 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntriesAddAll, KeepsTitleOrderWhateverOrderTheyCameIn) {
  Document document = document_of({"m", "B"});
  Entries incoming;
  for (const char* title : {"z", "a", "Y", "c", "b"}) {
    incoming.push_back(entry_titled(title));
  }
  add_all(document, std::move(incoming), 300);
  // "b" is added unnumbered next to "B", since titles are compared exactly when looking for taken
  // ones. In sorting, the two are equal but for case, and the capital goes first.
  EXPECT_EQ(titles(document.entries),
            (std::vector<std::string>{"a", "B", "b", "c", "m", "Y", "z"}));
  // Checks the stored order against the comparison itself, ids included, and not just against the
  // list of titles.
  EXPECT_TRUE(std::is_sorted(document.entries.begin(), document.entries.end(), title_before));
}

TEST(EntriesAddAll, AnEmptyTitleAddsNothing) {
  Document document = document_of({"mail"});
  const std::string before = everything(document);
  Entries incoming;
  // The good entry comes before the bad one on purpose: an add_all() that checked titles as it
  // went would have added "fine" by the time it threw.
  incoming.push_back(entry_titled("fine"));
  incoming.push_back(entry_titled(""));
  EXPECT_THROW(add_all(document, std::move(incoming), 300), EntryError);
  EXPECT_EQ(everything(document), before);
}

// --- finding ---

TEST(EntriesFind, ByExactTitleAndByIdPrefix) {
  Document document = document_of({"bank", "Bank", "mail"});
  // Two titles that differ in case alone are two entries, so this lookup doesn't fold case as
  // matching() does.
  EXPECT_EQ(titles(titled(document.entries, "bank")), std::vector<std::string>{"bank"});
  EXPECT_EQ(titles(titled(document.entries, "Bank")), std::vector<std::string>{"Bank"});
  EXPECT_TRUE(titled(document.entries, "BANK").empty());
  EXPECT_TRUE(titled(document.entries, "ban").empty());
  EXPECT_TRUE(titled(document.entries, "").empty());

  const std::string id = id_titled(document, "mail");
  EXPECT_EQ(titles(with_id_prefix(document.entries, id)), std::vector<std::string>{"mail"});
  EXPECT_EQ(titles(with_id_prefix(document.entries, id.substr(0, 6))).front(), "mail");
  // An empty prefix fits all three entries, whereas an empty title, above, finds none.
  EXPECT_EQ(with_id_prefix(document.entries, "").size(), 3U);
  // A prefix longer than an id must find nothing, even though the whole id matches its beginning.
  EXPECT_TRUE(with_id_prefix(document.entries, id + "0").empty());
  EXPECT_TRUE(with_id_prefix(document.entries, "x").empty());

  ASSERT_NE(find_id(document.entries, id), nullptr);
  EXPECT_EQ(find_id(document.entries, id)->title, "mail");
  // 31 of the 32 digits are not enough here: find_id() wants the whole id, with_id_prefix() does
  // not.
  EXPECT_EQ(find_id(document.entries, id.substr(0, 31)), nullptr);
}

// Entries a format-1 vault may hold: one title twice.
TEST(EntriesFind, TitledFindsEveryEntryOfTheTitle) {
  Entries entries;
  for (const char* title : {"a", "mail", "mail", "z"}) {
    // Built by hand, because add() refuses a title that is taken. Sorting afterwards gives the
    // list the order that a document's entries have.
    Entry entry = entry_titled(title);
    entry.id = new_id();
    entries.push_back(std::move(entry));
  }
  sort_by_title(entries);
  EXPECT_EQ(titled(entries, "mail").size(), 2U);
  EXPECT_EQ(titled(entries, "a").size(), 1U);
}

// --- order and search without regard to case ---

TEST(EntriesOrder, TitlesSortWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> sorted;
  };
  // Comparison goes by the folded titles first: "Äpfel" and "ära" compare as "äpfel" and "ära", so
  // p before r decides. The exact titles count when the folded ones are equal, which makes "MAIL",
  // "Mail", "mail" one fixed order whatever order they were given in.
  const Case cases[] = {
      {{"Zeta", "bank", "Apple"}, {"Apple", "bank", "Zeta"}},
      // Titles equal but for case stay side by side, the exact titles deciding.
      {{"mail", "Mail", "MAIL", "Mailbox"}, {"MAIL", "Mail", "mail", "Mailbox"}},
      // Case is folded beyond ASCII: no title falls between "Über" and "über",
      // whose UTF-8 bytes lie apart; letters order by their code points.
      {{"über", "Tango", "ära", "Über", "Äpfel"}, {"Tango", "Äpfel", "ära", "Über", "über"}},
      {{"ΩMEGA", "alpha", "ωmega", "Ωmega"}, {"alpha", "ΩMEGA", "Ωmega", "ωmega"}},
      {{"ЯБЛОКО", "яблоко", "банк", "Б"}, {"Б", "банк", "ЯБЛОКО", "яблоко"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    Entries entries;
    for (const std::string& title : c.given) {
      entries.push_back(entry_titled(title));
    }
    sort_by_title(entries);
    EXPECT_EQ(titles(entries), c.sorted);
  }
}

TEST(EntriesOrder, UmlautsStayBesideEachOtherAfterTango) {
  Document document = document_of({"Vase", "über", "Tango", "Über", "Zeta", "bank"});
  const std::vector<std::string> order = titles(document.entries);
  const auto at = [&](const char* title) {
    return std::find(order.begin(), order.end(), title) - order.begin();
  };
  EXPECT_LT(at("bank"), at("Zeta"));
  EXPECT_LT(at("bank"), at("Tango"));
  // Exactly one place apart, so nothing stands between them; the capital comes first as its bytes
  // are the smaller.
  EXPECT_EQ(at("über"), at("Über") + 1);
  EXPECT_GT(at("Über"), at("Tango"));
}

TEST(EntriesOrder, TheIdDecidesBetweenEqualTitles) {
  Entry a = entry_titled("same");
  a.id = id_of(1);
  Entry b = entry_titled("same");
  b.id = id_of(2);
  EXPECT_TRUE(title_before(a, b));
  EXPECT_FALSE(title_before(b, a));
  // An entry must not come before itself: std::sort and its relatives need a strict order, and
  // their behaviour is undefined without one.
  EXPECT_FALSE(title_before(a, a));
}

TEST(EntriesMatching, IgnoresCaseForEveryScript) {
  struct Case {
    const char* text;
    const char* filter;
    bool found;
  };
  // Text and filter are both folded before they are compared, so each pair works in either
  // direction. Folding can change the length in bytes: the Kelvin sign takes three in UTF-8 and
  // "k" takes one, so positions in the folded text are not positions in the original. Accents are
  // not removed, so "uber" and "über" stay apart.
  const Case cases[] = {
      {"über", "ÜBER", true},
      {"ÜBER", "über", true},
      {"Grüße aus Köln", "KÖLN", true},
      {"Mailbox", "mAiL", true},
      {"MAILBOX", "box", true},
      {"kiosk", "\u212A", true},     // the Kelvin sign folds to "k"
      {"\u212Aelvin", "kel", true},  // and back
      {"\u212Aelvin", "KEL", true},
      {"ſtraße", "STRA", true},  // the long s folds to "s"
      {"ΣΟΦΙΑ", "σοφια", true},
      {"ΟΔΟΣ 5", "οδος", true},      // the final sigma folds as Σ does
      {"\u00B5g", "\u039CG", true},  // the micro sign folds to mu
      {"ılık", "ILIK", false},       // Turkish dotless and dotted I fold to themselves
      {"İzmir", "izmir", false},
      {"Москва", "МОСК", true},
      {"uber", "über", false},
      {"über", "uber", false},
      {"mail", "mails", false},
      {"abc", "", true},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.filter);
    Entries entries(1);
    entries[0].title = c.text;
    // matching() returns a list of positions, and with a single entry its size says whether that
    // entry was found.
    EXPECT_EQ(matching(entries, c.filter).size(), c.found ? 1U : 0U);
  }
}

TEST(EntriesMatching, LooksAtEverythingButThePassword) {
  Entries entries(4);
  entries[0] = entry_titled("Mail", "needle");
  entries[0].username = "Alice";
  entries[1] = entry_titled("Bank");
  entries[1].url = "https://BANK.example/";
  entries[2] = entry_titled("Forum");
  entries[2].notes = "met alice there";
  entries[3] = entry_titled("Shop");
  entries[3].history.push_back(texts_of("alice's old shop"));  // earlier versions are not searched
  // The results are positions in `entries`, in ascending order, and an empty filter keeps them
  // all.
  EXPECT_EQ(matching(entries, ""), (std::vector<std::size_t>{0, 1, 2, 3}));
  // Found in the username of entry 0 and the notes of entry 2. Entry 3 has the name in its history
  // alone and is left out.
  EXPECT_EQ(matching(entries, "ALICE"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(matching(entries, "bank.ex"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(matching(entries, "mAiL"), (std::vector<std::size_t>{0}));
  // The word is the password of entry 0. A hit would tell whoever sees the filtered list something
  // about a password.
  EXPECT_TRUE(matching(entries, "needle").empty());
  EXPECT_TRUE(matching(entries, "a much longer filter than any field").empty());
}

// --- printing ---

TEST(EntriesPrintable, ControlsOverridesAndStrayBytesAreWrittenOut) {
  struct Case {
    std::string text;
    std::string printed;
  };
  const Case cases[] = {
      {"plain ✓", "plain ✓"},
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\rb"},
      {"a\tb", "a\\tb"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x1f", "\\x01\\x1f"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash 'quote'", "back\\slash 'quote'"},
      {"", ""},
      // C1 controls, which some terminals take as commands
      {"a\u0080b\u0085c\u009f", "a\\u0080b\\u0085c\\u009f"},
      {"\u00a0\u00e9", "\u00a0\u00e9"},  // the first characters after them stay
      // bidirectional embeddings, overrides and isolates, which reorder text
      {"gnp.\u202eexe", "gnp.\\u202eexe"},
      {"\u202a\u202b\u202c\u202d", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},
      {"\u2029\u202f\u2065\u206a", "\u2029\u202f\u2065\u206a"},  // their neighbours stay
      {"\u05e9\u05dc\u05d5\u05dd \u200f",
       "\u05e9\u05dc\u05d5\u05dd \u200f"},  // right-to-left text stays
      // bytes that are not UTF-8, each escaped alone
      {"\xff", "\\xff"},
      {"a\x80"
       "b",
       "a\\x80b"},                                   // a stray continuation byte
      {"\xc3", "\\xc3"},                             // cut short at the end
      {"\xc3(", "\\xc3("},                           // a lead byte without its continuation
      {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xc2\x85", "\\u0085"},                       // while C2 85 is U+0085
      {"\xf0\x9f\x94\x91 key", "\xf0\x9f\x94\x91 key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(printable(c.text), c.printed);
    // quote_title() puts single quotes around the same text and leaves quotes inside it as they
    // are.
    EXPECT_EQ(quote_title(c.text), "'" + c.printed + "'");
  }
}

// --- the entries document ---

constexpr std::string_view kSecret = "hunter2-secret";

// An entry object of the current format, `more` (",\"name\":value"...)
// added before its end.
std::string entry_json(const std::string& id, const std::string& title,
                       const std::string& more = "") {
  // The title is escaped by the JSON library, while the id and `more` go in as they are, so that
  // tests can break them. `more` may name a member already written here: the tests count on the
  // last one being taken, so ,"created":-5 replaces the 1.
  return R"({"id":")" + id + R"(","title":)" + json(title).dump() +
         R"(,"username":"u","password":")" + std::string(kSecret) +
         R"(","url":"","notes":"","created":1,"modified":2,"history":[])" + more + "}";
}

std::string document_json(const std::string& entries, const std::string& more = "") {
  // `more` needs its own comma in front, as in entry_json().
  return R"({"entries":[)" + entries + R"(],"deleted":[])" + more + "}";
}

std::string history_of(int count, const std::string& title = "old") {
  // history_of(2) is ,"history":[{"title":"old","modified":0},{"title":"old","modified":1}], with
  // the comma in front so that it can be passed as `more`.
  std::string history = R"(,"history":[)";
  for (int i = 0; i < count; ++i) {
    history += i > 0 ? R"(,{"title":)" : R"({"title":)";
    history += json(title).dump();
    history += R"(,"modified":)";
    history += std::to_string(i);
    history += "}";
  }
  return history + "]";
}

TEST(DocumentRead, RefusesADamagedDocument) {
  struct Case {
    const char* name;
    int version;
    std::string text;
    bool is_json;  // so that a refusal is for the reason named, not a typing slip
  };
  const std::string a = entry_json(id_of(1), "a");
  // Cases with `more` rely on the repeated member being the one that is read, such as the history
  // of 21 after an empty one. 9223372036854775808 is one above the largest signed 64-bit number.
  // The truncated text ends inside the first entry.
  const Case cases[] = {
      {"missing id", 2, document_json(R"({"title":"a","password":"hunter2-secret"})"), true},
      {"empty id", 2, document_json(entry_json("", "a")), true},
      {"uppercase id", 2, document_json(entry_json("0123456789ABCDEF0123456789abcdef", "a")), true},
      {"31 digits", 2, document_json(entry_json(id_of(1).substr(1), "a")), true},
      {"33 digits", 2, document_json(entry_json(id_of(1) + "0", "a")), true},
      {"id a number", 2, document_json(R"({"id":5,"title":"a"})"), true},
      {"repeated id", 2, document_json(a + "," + entry_json(id_of(1), "b")), true},
      {"empty title", 2, document_json(entry_json(id_of(1), "")), true},
      {"no title", 2, document_json(R"({"id":")" + id_of(1) + R"("})"), true},
      {"empty title in history", 2, document_json(entry_json(id_of(1), "a", history_of(1, ""))),
       true},
      {"history of 21", 2, document_json(entry_json(id_of(1), "a", history_of(21))), true},
      {"title a number", 2, document_json(R"({"id":")" + id_of(1) + R"(","title":5})"), true},
      {"password an object", 2, document_json(entry_json(id_of(1), "a", R"(,"password":{})")),
       true},
      {"notes null", 2, document_json(entry_json(id_of(1), "a", R"(,"notes":null)")), true},
      {"created a text", 2, document_json(entry_json(id_of(1), "a", R"(,"created":"1")")), true},
      {"modified a fraction", 2, document_json(entry_json(id_of(1), "a", R"(,"modified":1.5)")),
       true},
      {"created beyond 64 bits", 2,
       document_json(entry_json(id_of(1), "a", R"(,"created":9223372036854775808)")), true},
      {"entries an object", 2, R"({"entries":{},"deleted":[]})", true},
      {"entries a text", 2, R"({"entries":"a","deleted":[]})", true},
      {"an entry a number", 2, document_json("1"), true},
      {"an entry a list", 2, document_json(R"(["a"])"), true},
      {"history an object", 2, document_json(entry_json(id_of(1), "a", R"(,"history":{})")), true},
      {"history item a text", 2, document_json(entry_json(id_of(1), "a", R"(,"history":["x"])")),
       true},
      {"deleted an object", 2, R"({"entries":[],"deleted":{}})", true},
      {"deletion without id", 2, R"({"entries":[],"deleted":[{"deleted":5}]})", true},
      {"deletion with a bad id", 2, R"({"entries":[],"deleted":[{"id":"xyz","deleted":5}]})", true},
      {"a list for version 2", 2, "[" + a + "]", true},
      {"a text", 2, R"("hunter2-secret")", true},
      {"a number", 2, "5", true},
      {"trailing text", 2, document_json(a) + " x", false},
      {"a second document", 2, document_json(a) + document_json(""), false},
      {"truncated", 2, document_json(a).substr(0, 60), false},
      {"not JSON", 2, "hunter2-secret", false},
      {"empty", 2, "", false},
      {"an object for version 1", 1, document_json(a), true},
      {"version 1 without a title", 1, R"([{"password":"hunter2-secret"}])", true},
      {"version 1 with an empty title", 1, R"([{"title":"","password":"hunter2-secret"}])", true},
      {"version 1 trailing text", 1, R"([{"title":"a"}] [])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is first judged by another parser, so a case meant to fail for its content can't
    // pass because of a missing bracket.
    EXPECT_EQ(json::accept(c.text), c.is_json);
    // Written out as try and catch because the message is looked at too. An exception of another
    // type isn't caught here and fails the test.
    try {
      read_document(c.text, c.version, vault_key());
      ADD_FAILURE() << "read";
    } catch (const VaultFormatError& e) {
      // The message tells what is wrong, never the text it found.
      EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos) << e.what();
    }
  }
}

TEST(DocumentRead, ReadsWhatItMust) {
  struct Case {
    const char* name;
    int version;
    std::string text;
    const char* read;  // title, created and modified of each entry, in order
  };
  // `read` joins title, created and modified, as in "a 1 2;". The cases also fix the defaults:
  // lists that are missing are empty, and missing times are 0. In version 1 the document is a bare
  // list, it is sorted on reading as well, and a title may occur twice although add() would refuse
  // that.
  const Case cases[] = {
      {"empty", 2, R"({"entries":[],"deleted":[]})", ""},
      {"nothing at all", 2, "{}", ""},
      {"one", 2, document_json(entry_json(id_of(1), "a")), "a 1 2;"},
      {"sorted on reading", 2,
       document_json(entry_json(id_of(1), "b") + "," + entry_json(id_of(2), "A") + "," +
                     entry_json(id_of(3), "c")),
       "A 1 2;b 1 2;c 1 2;"},
      {"members in any order", 2,
       R"({"deleted":[],"entries":[{"modified":2,"title":"a","created":1,"id":")" + id_of(1) +
           R"("}]})",
       "a 1 2;"},
      {"history of 20", 2, document_json(entry_json(id_of(1), "a", history_of(20))), "a 1 2;"},
      {"negative times", 2,
       document_json(entry_json(id_of(1), "a", R"(,"created":-5,"modified":-6)")), "a -5 -6;"},
      {"spaces between", 2,
       " {\n \"entries\" : [ {\"id\" : \"" + id_of(1) + "\" , \"title\" : \"a\" } ] } \n",
       "a 0 0;"},
      {"version 1", 1, R"([{"title":"b","created":1,"modified":2},{"title":"a"}])", "a 0 0;b 1 2;"},
      {"version 1, one title twice", 1,
       R"([{"title":"a","password":"one"},{"title":"a","password":"two"}])", "a 0 0;a 0 0;"},
      {"version 1, empty", 1, "[]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string read;
    for (const Entry& e : read_document(c.text, c.version, vault_key()).entries) {
      read += std::string(e.title) + " " + std::to_string(e.created) + " " +
              std::to_string(e.modified) + ";";
    }
    EXPECT_EQ(read, c.read);
  }
}

TEST(DocumentRead, VersionOneEntriesGetIdsThatEveryReadAgreesOn) {
  // The first and last entries are equal in all their members, and the second differs in its
  // password alone. The "x" given as an id is not a valid one and must not be used as the entry's
  // id.
  const std::string text = R"([{"title":"a","password":"one"},{"title":"a","password":"two"},)"
                           R"({"title":"b","id":"x"},{"title":"a","password":"one"}])";
  const Document first = read_document(text, 1, vault_key());
  const Document second = read_document(text, 1, vault_key());
  // The same text under another key, to show that the ids depend on the key and not just on the
  // contents.
  const Document other = read_document(text, 1, fernet::decode_key(kOtherKey, "test"));
  std::set<std::string> ids;
  for (const Entry& entry : first.entries) {
    EXPECT_TRUE(is_id(entry.id)) << entry.id;
    ids.insert(entry.id);
  }
  // Equal entries are told apart; every read gives each the same id, and
  // another vault's key others.
  EXPECT_EQ(ids.size(), 4U);
  // Comparing the whole text also checks the order: the three entries titled "a" are sorted by
  // their ids, so ids that changed between reads would change the order as well.
  EXPECT_EQ(everything(first), everything(second));
  for (const Entry& entry : other.entries) {
    EXPECT_EQ(ids.count(entry.id), 0U);
  }
  // An entry's id depends on it alone (and its place among equal ones), not
  // on the entries around it.
  const Document alone = read_document(R"([{"title":"b","id":"x"}])", 1, vault_key());
  // "b" is third in the long list and first in the short one, and the id is the same.
  EXPECT_EQ(alone.entries.front().id, titled(first.entries, "b").front()->id);
}

// The ids of format 1 are HMAC-SHA256 under the vault key's signing half, as
// the format's description gives them: computed here from that description.
TEST(DocumentRead, VersionOneIdsAreTheDocumentedMac) {
  const Document document =
      read_document(R"([{"title":"Mail","username":"ana","password":"pw","url":"u","notes":"n",)"
                    R"("created":1700000000,"modified":-1}])",
                    1, vault_key());
  std::string message = "vorlask format 1 id";
  // Adds a number as 8 bytes, the highest first, so the message doesn't depend on the byte order
  // of the machine.
  const auto number = [&message](std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
      message += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  for (const char* text : {"Mail", "ana", "pw", "u", "n"}) {
    // The length goes before each text: "Mail" becomes seven zero bytes, a 4 and then the four
    // letters. Without lengths, two entries whose texts divide the same letters differently would
    // give the same message.
    number(std::string_view(text).size());
    message += text;
  }
  number(1700000000);
  // A negative time is taken as its unsigned 64-bit form, so -1 becomes eight bytes of 0xFF.
  number(static_cast<std::uint64_t>(-1));
  number(0);
  std::array<unsigned char, 32> mac{};
  crypt::primitives::hmac_sha256(
      vault_key().signing(),
      std::span(reinterpret_cast<const unsigned char*>(message.data()), message.size()), mac);
  char hex[33] = {};
  // The first 16 of the 32 bytes give the 32 digits of an id. snprintf() is given room for two
  // digits and the closing NUL, which the next pair overwrites; the 33rd character holds the last
  // one.
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hex + 2 * i, 3, "%02x", mac[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(document.entries.front().id, hex);
}

TEST(DocumentRead, CountersAndTheTrashRoundTrip) {
  // The members stand in the order in which document_text() writes them and without spaces,
  // because the end of the test compares the texts byte by byte. Change a member's place in the
  // writer and this text has to follow.
  const std::string text =
      R"({"entries":[{"id":")" + id_of(1) +
      R"(","title":"t","username":"","password":"p","url":"","notes":"","created":3,)"
      R"("modified":4,"clock":9,"history":[{"title":"t","username":"","password":"o",)"
      R"("url":"","notes":"","modified":2,"clock":8,"replaced":9}]}],"deleted":[{"id":")" +
      id_of(2) +
      R"(","deleted":9,"clock":3,"entry":{"title":"gone","username":"","password":"g",)"
      R"("url":"","notes":"","created":1,"modified":2,"clock":2,"history":[]}},{"id":")" +
      id_of(3) + R"(","deleted":10,"clock":4}]})";
  const Document document = read_document(text, 2, vault_key());
  const Entry& entry = document.entries.front();
  EXPECT_EQ(entry.clock, 9U);
  EXPECT_EQ(entry.history.front().clock, 8U);
  EXPECT_EQ(entry.history.front().replaced, 9U);
  ASSERT_EQ(document.deleted.size(), 2U);
  ASSERT_TRUE(document.deleted[0].in_trash());
  // The entry in the trash has no id of its own in the text and takes that of its record.
  EXPECT_EQ(document.deleted[0].trashed->id, id_of(2));
  EXPECT_EQ(document.deleted[0].trashed->password, "g");
  EXPECT_EQ(document.deleted[0].clock, 3U);
  // A record without an entry is a deletion that can't be undone; it still has to keep its time
  // and counter.
  EXPECT_FALSE(document.deleted[1].in_trash());
  EXPECT_EQ(std::string(document_text(document)), text);
}

TEST(DocumentRead, RefusesCountersOutOfRangeAndAStrayTrashedId) {
  // Left without its closing brace, so that each case can add the member it tests and close the
  // object itself.
  const std::string entry = R"({"id":")" + id_of(1) + R"(","title":"t")";
  // 9007199254740992 is 2 to the power of 53, one above the largest counter. The last case gives
  // the entry in the trash an id other than its record's, and the one before it an empty title,
  // which is refused there as it is in a live entry.
  const std::string cases[] = {
      R"({"entries":[)" + entry + R"(,"clock":-1}]})",
      R"({"entries":[)" + entry + R"(,"clock":9007199254740992}]})",
      R"({"entries":[)" + entry + R"(,"clock":"1"}]})",
      R"({"deleted":[{"id":")" + id_of(2) + R"(","entry":[]}]})",
      R"({"deleted":[{"id":")" + id_of(2) + R"(","entry":{"title":""}}]})",
      R"({"deleted":[{"id":")" + id_of(2) + R"(","entry":{"id":")" + id_of(3) +
          R"(","title":"t"}}]})",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(read_document(text, 2, vault_key()), VaultFormatError);
  }
  // The largest counter is read.
  EXPECT_EQ(
      read_document(R"({"entries":[)" + entry + R"(,"clock":9007199254740991}]})", 2, vault_key())
          .entries.front()
          .clock,
      kMaxClock);
}

TEST(DocumentRead, ReadsEveryMemberItKnows) {
  const std::string text =
      R"({"entries":[{"id":")" + id_of(1) +
      R"(","title":"t","username":"u","password":"p","url":"w","notes":"n",)"
      R"("otp":"o","created":3,"modified":4,"history":[)"
      R"({"title":"t1","username":"u1","password":"p1","url":"w1",)"
      R"("notes":"n1","otp":"o1","modified":2},{"title":"t0","modified":1}]}],)"
      R"("deleted":[{"id":")" +
      id_of(2) + R"(","deleted":9}]})";
  const Document document = read_document(text, 2, vault_key());
  ASSERT_EQ(document.entries.size(), 1U);
  const Entry& entry = document.entries[0];
  EXPECT_EQ(entry.id, id_of(1));
  // Each text has a different value, so two members that were mixed up on reading would change the
  // joined result.
  EXPECT_EQ(entry.title + entry.username + entry.password + entry.url + entry.notes + entry.otp,
            "tupwno");
  EXPECT_EQ(entry.created, 3);
  EXPECT_EQ(entry.modified, 4);
  ASSERT_EQ(entry.history.size(), 2U);
  const Version& earlier = entry.history[0];
  EXPECT_EQ(earlier.title + earlier.username + earlier.password + earlier.url + earlier.notes +
                earlier.otp,
            "t1u1p1w1n1o1");
  EXPECT_EQ(earlier.modified, 2);
  // The second earlier version gives a title and a time alone, which is enough for it to be read.
  EXPECT_EQ(std::string(entry.history[1].title), "t0");
  EXPECT_EQ(entry.history[1].modified, 1);
  ASSERT_EQ(document.deleted.size(), 1U);
  EXPECT_EQ(document.deleted[0].id, id_of(2));
  EXPECT_EQ(document.deleted[0].deleted, 9);
  // Nothing may be left over as unknown: a member the reader didn't recognise would end up here
  // and still be written back, so the loss would otherwise go unnoticed.
  EXPECT_TRUE(entry.unknown.empty());
  EXPECT_TRUE(document.unknown.empty());
}

// Members that a later version may add, of every kind JSON has.
constexpr const char* kUnknownValues =
    R"("text":"ü 例 𝄞 \"q\" \\ \n \u0001","int":-7,"big":18446744073709551615,"float":1.5e3,)"
    R"("small":-2.5E-3,"zero":0,"yes":true,"no":false,"nothing":null,"empty":{},"none":[],)"
    R"("nested":{"a":[1,{"b":null,"c":[[],{}]}],"clé ✓":"x"},"list":[[1,2],{"k":"v"},"s",3.25])";

std::string with_unknowns(const std::string& prefix) {
  std::string members = kUnknownValues;
  std::string out;
  // Every name gets `prefix`, so that each place's members are told apart.
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += members[i];
    // A quote opens a name when it is the first character or follows a comma directly, so "text"
    // becomes "h-text", while a value after a colon is left alone. The "s" in the list follows a
    // comma too and also gets the prefix. That does no harm, since the same text is both read and
    // compared.
    if (members[i] == '"' && (i == 0 || members.substr(i - 1, 2) == ",\"")) {
      out += prefix;
    }
  }
  return out;
}

TEST(DocumentText, WritesBackMembersItDoesNotKnow) {
  const std::string history_item = R"({"title":"old","username":"","password":"p0","url":"",)"
                                   R"("notes":"","modified":1,)" +
                                   with_unknowns("h-") + "}";
  // The prefixes tell the four places apart: d- for the document, e- for the entry, h- for its
  // earlier version and x- for the deletion. Unknown members stand before, between and after the
  // known ones, so the reader can't count on finding them at the end.
  const std::string text = R"({)" + with_unknowns("d-") + R"(,"entries":[{"id":")" + id_of(1) +
                           R"(","title":"a","username":"u","password":"p","url":"w",)"
                           R"("notes":"n","created":1,"modified":2,)" +
                           with_unknowns("e-") + R"(,"history":[)" + history_item +
                           R"(]}],"deleted":[{"id":")" + id_of(2) + R"(",)" + with_unknowns("x-") +
                           R"(,"deleted":3}],"last":{"deep":[[[[1]]]]}})";
  ASSERT_TRUE(json::accept(text));
  const Document document = read_document(text, 2, vault_key());
  ASSERT_EQ(document.entries.size(), 1U);
  EXPECT_FALSE(document.unknown.empty());
  EXPECT_FALSE(document.entries[0].unknown.empty());
  EXPECT_FALSE(document.entries[0].history.at(0).unknown.empty());
  EXPECT_FALSE(document.deleted.at(0).unknown.empty());
  // Compared as parsed JSON, where the order of an object's members doesn't count, since unknown
  // members need not come back in the place they were read from.
  EXPECT_EQ(json::parse(document_text(document)), json::parse(text));
}

TEST(DocumentText, IsAsciiJsonOfEveryMember) {
  Document document;
  // Filled in directly rather than through add(), which would choose the id and the time itself.
  // `a` must not be used once the next entry is added below, as that can move it.
  Entry& a = document.entries.emplace_back();
  a.id = id_of(1);
  a.title = "a \"quoted\" \\ title";
  a.username = "ü 例 𝄞";
  // The length of 10 is needed because a plain literal would end at the NUL.
  a.password = std::string("nul\0ctl\x01\x1f\x7f", 10);
  a.url = "tab\there";
  a.notes = "line\nbreak\r\n";
  a.created = -5;
  a.modified = 1'700'000'000'000;
  Version& earlier = a.history.emplace_back();
  earlier.title = "été";
  earlier.password = "old";
  earlier.modified = 4;
  Entry& b = document.entries.emplace_back();
  b.id = id_of(2);
  b.title = "b";
  document.deleted.emplace_back().id = id_of(3);
  document.deleted.back().deleted = 9;

  const SecretText text = document_text(document);
  for (const char c : text) {
    // The cast matters: where char is signed, a byte such as 0xC3 is negative and would pass as
    // less than 0x80.
    ASSERT_LT(static_cast<unsigned char>(c), 0x80) << text;
  }
  const json version_of_a = {{"title", "été"}, {"username", ""}, {"password", "old"},
                             {"url", ""},      {"notes", ""},    {"modified", 4}};
  // Neither counters nor one-time codes appear here: the entries have none set, and members that
  // are not set are left out of the text. An empty username, in contrast, is written.
  const json expected = {{"entries",
                          {{{"id", id_of(1)},
                            {"title", "a \"quoted\" \\ title"},
                            {"username", "ü 例 𝄞"},
                            {"password", std::string("nul\0ctl\x01\x1f\x7f", 10)},
                            {"url", "tab\there"},
                            {"notes", "line\nbreak\r\n"},
                            {"created", -5},
                            {"modified", 1'700'000'000'000},
                            {"history", {version_of_a}}},
                           {{"id", id_of(2)},
                            {"title", "b"},
                            {"username", ""},
                            {"password", ""},
                            {"url", ""},
                            {"notes", ""},
                            {"created", 0},
                            {"modified", 0},
                            {"history", json::array()}}}},
                         {"deleted", {{{"id", id_of(3)}, {"deleted", 9}}}}};
  EXPECT_EQ(json::parse(text), expected);

  // And it reads back as it was.
  EXPECT_EQ(document_text(read_document(text, 2, vault_key())), text);
}

// A vault without codes is written as before any entry had one, and older
// programs keep a code as a member they don't know.
TEST(DocumentText, WritesAOneTimeCodeOnlyWhereThereIsOne) {
  Document document;
  Entry& a = document.entries.emplace_back();
  a.id = id_of(1);
  a.title = "a";
  a.notes = "n";
  a.otp = "otpauth://totp/a?secret=MZXQ";
  a.history.emplace_back().title = "a";  // from before the code
  Entry& b = document.entries.emplace_back();
  b.id = id_of(2);
  b.title = "b";
  b.history.emplace_back().title = "b";
  b.history.back().otp = "MZXQ";  // a code since removed

  const std::string text(document_text(document));
  // The search text includes both neighbours, so it fixes the place of the code: after the notes,
  // and before the times in an entry or in an earlier version.
  EXPECT_NE(text.find(R"("notes":"n","otp":"otpauth://totp/a?secret=MZXQ","created":)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("notes":"","otp":"MZXQ","modified":)"), std::string::npos) << text;
  // Two codes were set, one in an entry and one in a history. A third would mean that an empty
  // code is written as well.
  std::size_t codes = 0;
  for (std::size_t at = text.find("\"otp\""); at != std::string::npos;
       at = text.find("\"otp\"", at + 1)) {
    ++codes;
  }
  EXPECT_EQ(codes, 2U) << text;
  EXPECT_EQ(std::string(document_text(read_document(text, 2, vault_key()))), text);
}

TEST(DocumentText, RefusesTextThatIsNotUtf8WithoutShowingIt) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text begins with the secret, so a message that quoted even the part before the bad byte
  // would be caught.
  const Case cases[] = {
      {"a stray byte", "hunter2-secret\xFF"},
      {"a lone continuation", "hunter2-secret\x80"},
      {"a cut character", "hunter2-secret\xC3"},
      {"an overlong form", "hunter2-secret\xC0\xAF"},
      {"a surrogate", "hunter2-secret\xED\xA0\x80"},
      {"beyond U+10FFFF", "hunter2-secret\xF4\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tried in each text member in turn, the title included, with the value put in directly so
    // that the refusal comes from the writing and not from add() or update().
    for (SecretText Version::*member : kTexts) {
      Document document = document_of({"a"});
      document.entries[0].*member = c.text;
      try {
        // Refusing here keeps such text from being written out as JSON that is not valid.
        document_text(document);
        ADD_FAILURE() << "written";
      } catch (const EntryError& e) {
        EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos) << e.what();
      }
    }
  }
}

TEST(DocumentRead, NestingBeyondTheLimitIsRefusedAtOnce) {
  using json_text::kMaxDepth;
  struct Case {
    const char* name;
    int version;
    std::string text;
  };
  // A reader that called itself for each level without a limit would run out of stack on 100,000
  // of them and crash, where a refusal is wanted.
  const std::string deep = nested(100'000);
  // The cases just beyond the limit exceed it by one level. A value in the document starts below
  // level 1, so kMaxDepth lists end at kMaxDepth + 1. An entry is level 3, so kMaxDepth - 2 lists
  // end at the same depth.
  const Case cases[] = {
      {"in the document", 2, R"({"entries":[],"x":)" + deep + "}"},
      {"in an entry", 2, document_json(entry_json(id_of(1), "a", ",\"x\":" + deep))},
      {"for the entries", 2, R"({"entries":)" + deep + "}"},
      {"just beyond, in the document", 2, R"({"x":)" + nested(kMaxDepth) + "}"},
      {"just beyond, in an entry", 2,
       document_json(entry_json(id_of(1), "a", ",\"x\":" + nested(kMaxDepth - 2)))},
      {"version 1", 1, "[" + deep + "]"},
      {"a bare list", 2, deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(read_document(c.text, c.version, vault_key()), VaultFormatError);
  }
}

TEST(DocumentRead, NestingWithinTheLimitIsKept) {
  using json_text::kMaxDepth;
  // The document is one level, an entry three (the document, its list, itself).
  const std::string text =
      document_json(entry_json(id_of(1), "a", ",\"x\":" + nested(kMaxDepth - 3, "\"deep\"")),
                    ",\"y\":" + nested(kMaxDepth - 1, "1"));
  // Both values reach exactly kMaxDepth: 3 + (kMaxDepth - 3) in the entry and 1 + (kMaxDepth - 1)
  // in the document. The text or number inside the innermost list adds no level.
  const Document document = read_document(text, 2, vault_key());
  // "x" and "y" are members the reader doesn't know, so this also shows that deep values are
  // written back whole.
  EXPECT_EQ(json::parse(document_text(document)), json::parse(text));
}

TEST(DocumentSeal, OpensUnderItsKeyOnly) {
  const fernet::Key key = fernet::decode_key(kVaultKey, "test");
  const fernet::Key other = fernet::decode_key(kOtherKey, "test");
  Document document = document_of({"b", "a"});
  // A deletion goes in too, so that the comparison below covers more than the entries.
  document.deleted.emplace_back().id = id_of(5);
  document.deleted.back().deleted = 50;
  const std::string token = seal_document(key, document);
  // A sealed document is a plain Fernet token of what document_text() writes, with nothing added
  // around it.
  EXPECT_EQ(fernet::decrypt(key, token), std::string(document_text(document)));
  EXPECT_EQ(everything(open_document(key, token, 2)), everything(document));
  // The wrong key and a damaged token give the same type of error as a malformed document, so a
  // caller has one type to handle for all three.
  EXPECT_THROW(open_document(other, token, 2), VaultFormatError);
  std::string damaged = token;
  // Swaps one character for another that is sure to differ, and both are valid in the token's
  // base64, so it is the signature and not the decoding that fails. Position 30 lies in the part
  // that the Fernet signature covers.
  damaged[30] = damaged[30] == 'A' ? 'B' : 'A';
  EXPECT_THROW(open_document(key, damaged, 2), VaultFormatError);
  // A fresh IV every time: two seals of one document differ.
  EXPECT_NE(seal_document(key, document), token);
}

}  // namespace
}  // namespace vorlask::storage
