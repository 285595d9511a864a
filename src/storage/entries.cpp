/*
 * Edits and searches a vault's document in memory: live entries in title order beside a list of
 * deletion records. Title lookups use a binary search, so each operation that inserts or renames
 * an entry leaves the list sorted before it returns, while lookups by id scan. An edit pushes the
 * old version into the entry's history, a removal moves the entry into its deletion record, and
 * undeleting moves it back. Each of these takes a change counter above those seen so far, up to
 * kMaxClock. Checks that throw EntryError run before the document is touched.
 */
#include "storage/entries.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "crypt/primitives.h"
#include "storage/printable.h"
#include "storage/text_fold.h"

namespace vorlask::storage {
namespace {

// Whether `entry`'s title comes before `title` in title order.
bool title_key_before(const Entry& entry, std::string_view title) {
  // Has to agree with title_before() on folded title, then exact title: the binary search in
  // titled() runs over a list sorted by that function.
  const int folded = text_fold::compare(entry.title, title);
  return folded < 0 || (folded == 0 && std::string_view(entry.title) < title);
}

// Scans, since the list is ordered by title and not by id. Gives a mutable iterator, which
// remove() and purge() need to erase the entry.
Entries::iterator position_of(Entries& entries, std::string_view id) {
  return std::find_if(entries.begin(), entries.end(),
                      [id](const Entry& entry) { return entry.id == id; });
}

// Callers run this before their first change, so an unknown id leaves the document as it was.
// `where` names the public operation in the error.
Entries::iterator existing(Document& document, std::string_view id, const char* where) {
  const auto found = position_of(document.entries, id);
  if (found == document.entries.end()) {
    throw EntryError(where, "no entry has the id " + printable(id));
  }
  return found;
}

// Whether an entry other than `id` is titled `title`.
bool taken_by_another(const Entries& entries, std::string_view title, std::string_view id) {
  // Looks at the whole run of equal titles and not just its first entry, as the first may be the
  // entry `id` itself.
  const std::vector<const Entry*> same = titled(entries, title);
  return std::any_of(same.begin(), same.end(),
                     [id](const Entry* entry) { return entry->id != id; });
}

// Stops at the top instead of wrapping: kMaxClock - 1 gives kMaxClock, and kMaxClock gives itself
// again.
std::uint64_t bounded_next(std::uint64_t clock) {
  return clock < kMaxClock ? clock + 1 : kMaxClock;
}

// The deletion record of `id`, made when there is none.
Deletion& record_of(Document& document, std::string_view id) {
  const auto found = std::find_if(document.deleted.begin(), document.deleted.end(),
                                  [id](const Deletion& record) { return record.id == id; });
  if (found != document.deleted.end()) {
    return *found;
  }
  // A new record has counter 0 and holds no entry until the caller fills it. Growing the list may
  // move the other records, so pointers to them should not be kept across this call.
  Deletion& record = document.deleted.emplace_back();
  record.id = id;
  return record;
}

// Deletion records in order of time, then id, as every writer keeps them.
void keep_in_order(SecretVector<Deletion>& deleted) {
  std::stable_sort(deleted.begin(), deleted.end(), [](const Deletion& a, const Deletion& b) {
    return a.deleted != b.deleted ? a.deleted < b.deleted : a.id < b.id;
  });
}

std::string exists_already(std::string_view title) {
  return "an entry titled " + quote_title(title) + " exists already";
}

void check_title(std::string_view title, const char* where) {
  if (title.empty()) {
    throw EntryError(where, "an entry needs a title");
  }
}

}  // namespace

// `unknown` is named apart because kTexts leaves it out. A text member added outside kTexts needs
// its own line here too. Versions in an entry's history go through this destructor themselves.
Version::~Version() {
  for (SecretText Version::*text : kTexts) {
    wipe_inline(this->*text);
  }
  wipe_inline(unknown);
}

bool Version::same_texts(const Version& other) const {
  return std::all_of(kTexts.begin(), kTexts.end(),
                     [&](SecretText Version::*text) { return this->*text == other.*text; });
}

std::string differing_texts(const Version& a, const Version& b,
                            const std::array<const char*, kTexts.size()>& names) {
  std::string differing;
  // The index ties a text to its name, so `names` must follow the order of kTexts. If only the
  // password and the notes differ, the result is their two names joined by ", ".
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    if (a.*kTexts[i] != b.*kTexts[i]) {
      if (!differing.empty()) {
        differing += ", ";
      }
      differing += names[i];
    }
  }
  return differing.empty() ? "nothing" : differing;
}

// With the entry at 4, earlier versions at 3 and 7 and a deletion record at 5, the result is 8. An
// id with neither entry nor record gets 1. Callers take the counter before they change the entry
// or its record, since both feed into it.
std::uint64_t next_clock(const Document& document, std::string_view id) {
  std::uint64_t highest = 0;
  if (const Entry* entry = find_id(document.entries, id); entry != nullptr) {
    highest = entry->clock;
    for (const Version& earlier : entry->history) {
      highest = std::max(highest, earlier.clock);
    }
  }
  if (const Deletion* record = find_deletion(document, id); record != nullptr) {
    highest = std::max(highest, record->clock);
  }
  return bounded_next(highest);
}

std::string new_id() {
  std::array<unsigned char, 16> bytes{};
  crypt::primitives::random_bytes(bytes);
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string id;
  for (const unsigned char byte : bytes) {
    // High half first, so the byte 0xa7 becomes "a7" and 16 bytes give the 32 digits that is_id()
    // asks for.
    id += kHex[byte >> 4];
    id += kHex[byte & 0xFu];
  }
  return id;
}

bool is_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool title_before(const Entry& a, const Entry& b) {
  const int folded = text_fold::compare(a.title, b.title);
  if (folded != 0) {
    return folded < 0;
  }
  const int exact = a.title.compare(b.title);
  // The id settles equal titles, so entries with distinct ids have one possible order and
  // std::sort, which isn't stable, still gives the same list each time.
  return exact != 0 ? exact < 0 : a.id < b.id;
}

void sort_by_title(Entries& entries) {
  // The check costs one pass and spares the sort when an edit left the titles in order.
  if (!std::is_sorted(entries.begin(), entries.end(), title_before)) {
    std::sort(entries.begin(), entries.end(), title_before);
  }
}

// Needs `entries` in title order; on an unsorted list the search can miss a match. The pointers
// lead into `entries` and hold only until it is changed.
std::vector<const Entry*> titled(const Entries& entries, std::string_view title) {
  std::vector<const Entry*> found;
  // Equal exact titles stand side by side in title order, so the walk can stop at the first other
  // title. "mail" and "Mail" fold alike but are different titles here.
  for (auto entry = std::lower_bound(entries.begin(), entries.end(), title, title_key_before);
       entry != entries.end() && entry->title == title; ++entry) {
    found.push_back(&*entry);
  }
  return found;
}

std::vector<const Entry*> with_id_prefix(const Entries& entries, std::string_view prefix) {
  std::vector<const Entry*> found;
  for (const Entry& entry : entries) {
    if (entry.id.starts_with(prefix)) {
      found.push_back(&entry);
    }
  }
  return found;
}

const Entry* find_id(const Entries& entries, std::string_view id) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [id](const Entry& entry) { return entry.id == id; });
  return found != entries.end() ? &*found : nullptr;
}

Entry* find_id(Entries& entries, std::string_view id) {
  // std::as_const picks the const overload; without it this function would call itself without
  // end. Casting const away is sound because the caller's `entries` is not const.
  return const_cast<Entry*>(find_id(std::as_const(entries), id));
}

std::vector<std::size_t> matching(const Entries& entries, std::string_view filter) {
  const text_fold::Needle needle(filter);
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    // The password and the one-time code are left out, so a filter that matches only one of those
    // finds nothing.
    if (needle.found_in(entry.title) || needle.found_in(entry.username) ||
        needle.found_in(entry.url) || needle.found_in(entry.notes)) {
      positions.push_back(i);
    }
  }
  return positions;
}

const Entry& add(Document& document, Entry entry, std::int64_t now) {
  constexpr const char* kWhere = "storage::add";
  check_title(entry.title, kWhere);
  if (!titled(document.entries, entry.title).empty()) {
    throw EntryError(kWhere, exists_already(entry.title));
  }
  // Whatever id, times, counters and history the caller's entry carried are replaced: it starts as
  // a new entry with counter 1 and no past. Its `unknown` text is kept.
  entry.id = new_id();
  entry.created = entry.modified = now;
  entry.clock = 1;
  entry.replaced = 0;
  entry.history.clear();
  // Inserting at the sorted place keeps title order without a new sort. The returned reference
  // holds until the list next changes.
  const auto place =
      std::upper_bound(document.entries.begin(), document.entries.end(), entry, title_before);
  return *document.entries.insert(place, std::move(entry));
}

bool update(Document& document, std::string_view id, const Version& texts, std::int64_t now) {
  constexpr const char* kWhere = "storage::update";
  const auto entry = existing(document, id, kWhere);
  check_title(texts.title, kWhere);
  if (texts.same_texts(*entry)) {
    return false;
  }
  // The title is checked only when it changes, so an entry that already shares its title with
  // another can still have its other texts edited.
  if (texts.title != entry->title && taken_by_another(document.entries, texts.title, id)) {
    throw EntryError(kWhere, exists_already(texts.title));
  }
  const std::uint64_t clock = next_clock(document, id);
  // `texts` may be one of the entry's own earlier versions: the entry takes
  // it before its history moves.
  Version earlier;
  // `unknown` is not among kTexts, so it stays with the entry and the earlier version gets none.
  for (SecretText Version::*text : kTexts) {
    earlier.*text = std::exchange((*entry).*text, texts.*text);
  }
  earlier.modified = std::exchange(entry->modified, now);
  earlier.clock = std::exchange(entry->clock, clock);
  // An entry at counter 5 with nothing higher in its past moves to 6, and the version put in its
  // history has clock 5 and replaced 6.
  earlier.replaced = clock;
  // Makes room before the insert: 20 versions are cut to 19, and the new one makes 20 again. The
  // oldest are at the back, so they are the ones dropped.
  if (entry->history.size() >= kMaxHistory) {
    entry->history.resize(kMaxHistory - 1);
  }
  entry->history.insert(entry->history.begin(), std::move(earlier));
  sort_by_title(document.entries);  // the title may have changed
  return true;
}

void remove(Document& document, std::string_view id, std::int64_t now) {
  const auto entry = existing(document, id, "storage::remove");
  // Taken before the record is written, so that it passes both the entry's versions and an older
  // removal: an entry at 3 with a record at 5 gives 6.
  const std::uint64_t clock = next_clock(document, id);
  // Reuses a record the id already has, so a second removal doesn't add another one for it.
  Deletion& record = record_of(document, id);
  record.deleted = now;
  record.clock = clock;
  record.trashed = std::move(*entry);
  document.entries.erase(entry);
  // Comes last because sorting moves the records, after which `record` may refer to a different
  // one.
  keep_in_order(document.deleted);
}

std::vector<const Deletion*> trash(const Document& document) {
  std::vector<const Deletion*> found;
  for (const Deletion& record : document.deleted) {
    if (record.in_trash()) {
      found.push_back(&record);
    }
  }
  // Sorts the pointers alone; the document keeps its own order, oldest first. Records with equal
  // times stay in the order they have there.
  std::stable_sort(found.begin(), found.end(),
                   [](const Deletion* a, const Deletion* b) { return a->deleted > b->deleted; });
  return found;
}

const Deletion* find_deletion(const Document& document, std::string_view id) {
  const auto found = std::find_if(document.deleted.begin(), document.deleted.end(),
                                  [id](const Deletion& record) { return record.id == id; });
  return found != document.deleted.end() ? &*found : nullptr;
}

const Entry& undelete(Document& document, std::string_view id) {
  constexpr const char* kWhere = "storage::undelete";
  const auto record = std::find_if(document.deleted.begin(), document.deleted.end(),
                                   [id](const Deletion& r) { return r.id == id && r.in_trash(); });
  if (record == document.deleted.end()) {
    throw EntryError(kWhere, "the trash holds no entry with the id " + printable(id));
  }
  // Tested while the entry is still in its record, so a refusal leaves the trash as it was.
  if (!titled(document.entries, record->trashed->title).empty()) {
    throw EntryError(kWhere, exists_already(record->trashed->title) + ": rename it first");
  }
  // Moved out first, because erasing the record below destroys what it holds. An entry at counter
  // 4 removed at 5 comes back at 6.
  Entry entry = std::move(*record->trashed);
  // Its texts and times stay; the counter alone says the entry came back
  // after its removal.
  entry.clock = bounded_next(std::max(entry.clock, record->clock));
  document.deleted.erase(record);
  const auto place =
      std::upper_bound(document.entries.begin(), document.entries.end(), entry, title_before);
  return *document.entries.insert(place, std::move(entry));
}

void purge(Document& document, std::string_view id, std::int64_t now) {
  // A live entry is looked for first. It gets a fresh removal counter, as in remove(), but its
  // record ends up empty.
  if (const auto entry = position_of(document.entries, id); entry != document.entries.end()) {
    const std::uint64_t clock = next_clock(document, id);
    Deletion& record = record_of(document, id);
    record.deleted = now;
    record.clock = clock;
    // A reused record may still hold an entry from an earlier removal, which has to go as well.
    record.trashed.reset();
    document.entries.erase(entry);
    keep_in_order(document.deleted);
    return;
  }
  // A record that holds nothing doesn't count, so purging the same id twice throws the second
  // time.
  const auto record = std::find_if(document.deleted.begin(), document.deleted.end(),
                                   [id](const Deletion& r) { return r.id == id && r.in_trash(); });
  if (record == document.deleted.end()) {
    throw EntryError("storage::purge",
                     "no entry, and none in the trash, has the id " + printable(id));
  }
  // The removal's counter stays: an edit made elsewhere before it was seen
  // still brings the entry back rather than being lost with it.
  record->trashed.reset();
}

std::size_t empty_trash(Document& document) {
  std::size_t count = 0;
  for (Deletion& record : document.deleted) {
    if (record.in_trash()) {
      // Only the held entry goes; the record stays with its time and counter, as after purge().
      record.trashed.reset();
      ++count;
    }
  }
  return count;
}

std::size_t expire_trash(Document& document, std::int64_t now) {
  std::size_t count = 0;
  for (Deletion& record : document.deleted) {
    // `now` is the system clock's, far from the ends of the range: compared
    // so, no time a file holds can overflow.
    if (record.in_trash() && record.deleted < now - kTrashSeconds) {
      record.trashed.reset();
      ++count;
    }
  }
  return count;
}

Added add_all(Document& document, Entries incoming, std::int64_t now) {
  // A pass of its own, so that an empty title anywhere in the import is refused before any work is
  // done.
  for (const Entry& entry : incoming) {
    check_title(entry.title, "storage::add");
  }
  // Every title in use, and for each base title the next number to try, so
  // that many entries of one title are numbered in one pass.
  std::unordered_set<std::string> taken;
  for (const Entry& entry : document.entries) {
    taken.emplace(entry.title);
  }
  std::unordered_map<std::string, int> next_number;
  // Imported entries keep the times their export gave, so that the health
  // report sees how old a password is. A time not known (0, as a time that
  // can't be read is given) becomes now, the moment this vault first holds
  // the entry. A time in the future, from a wrong clock or a broken export,
  // would make the password look new for years and win every merge against
  // later changes: it is taken as not known.
  const auto known = [now](std::int64_t time) { return time > 0 && time <= now; };
  Added added;
  for (Entry& entry : incoming) {
    std::string title(entry.title);
    if (taken.contains(title)) {
      added.renamed.push_back(title);
      // Numbers start at 2 and go on where the last search for this title ended. With "Mail" and
      // "Mail (2)" in the vault, two incoming "Mail" become "Mail (3)" and "Mail (4)".
      int& number = next_number.try_emplace(title, 2).first->second;
      std::string numbered;
      do {
        numbered = title + " (" + std::to_string(number++) + ")";
      } while (taken.contains(numbered));
      entry.title = numbered;
      title = std::move(numbered);
    }
    // Adding the final title makes later entries of the same import give way to it too.
    taken.insert(std::move(title));
    entry.id = new_id();
    // An entry is never modified before it was created.
    entry.modified = known(entry.modified) ? entry.modified : now;
    // Needs `modified` settled first. With `now` at 1000, created 900 and modified 400 gives 400
    // for both; created 500 and modified 0 keeps 500 and sets modified to 1000; created 2000 and
    // modified 700 gives 700 for both.
    entry.created = known(entry.created) ? std::min(entry.created, entry.modified) : entry.modified;
    entry.clock = 1;
    entry.replaced = 0;
    entry.history.clear();
  }
  added.count = incoming.size();
  // The document is first changed here, so a failure of new_id() in the loop above leaves it as it
  // was.
  document.entries.reserve(document.entries.size() + incoming.size());
  std::move(incoming.begin(), incoming.end(), std::back_inserter(document.entries));
  // One sort for the whole import, where placing entries one by one would shift the list for each.
  sort_by_title(document.entries);
  return added;
}

std::string printable(std::string_view text) {
  std::string out;
  // Enough when nothing needs escaping; escapes make the result longer and the string grows as
  // needed.
  out.reserve(text.size());
  write_printable(text, [&out](std::string_view piece) { out += piece; });
  return out;
}

std::string quote_title(std::string_view title) {
  std::string quoted = "'";
  quoted += printable(title);
  quoted += '\'';
  return quoted;
}

}  // namespace vorlask::storage
