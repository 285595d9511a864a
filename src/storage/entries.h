// A vault's contents and what can be done to them, without files or keys:
// entries with their ids and history, the records of deleted entries with
// the trash they hold, and the operations every front end shares (find,
// filter, add, change, remove, undelete, import).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/secret.h"
#include "storage/errors.h"

namespace vorlask::storage {

// The vault's texts are secrets, named here as storage::SecretText and so on.
using vorlask::Secret;
using vorlask::SecretText;
using vorlask::SecretVector;

// The most earlier versions an entry keeps; older ones are dropped.
inline constexpr std::size_t kMaxHistory = 20;

// How long a removed entry stays in the trash before the next save drops it.
inline constexpr std::int64_t kTrashSeconds = std::int64_t{30} * 24 * 60 * 60;

// The largest change counter a file may hold: every JSON reader holds it
// exactly (2^53 - 1). Counters stop there rather than wrap.
inline constexpr std::uint64_t kMaxClock = (std::uint64_t{1} << 53) - 1;

// One version of an entry's texts. Times are Unix seconds.
//
// Versions are ordered by their change counters, not by their times: a
// change gets a counter one past the highest that its entry has seen (a
// Lamport clock), so that a change made after another was seen comes after
// it whatever the clocks of the devices said. Times only order changes that
// did not see each other. Versions written before counters existed have 0.
struct Version {
  SecretText title;  // never empty
  SecretText username;
  SecretText password;
  SecretText url;
  SecretText notes;
  // A one-time code's otpauth:// URI or base32 secret (storage/otp.h); empty
  // for none. A secret like the password.
  SecretText otp;
  std::int64_t modified = 0;
  std::uint64_t clock = 0;  // the change counter of this version
  // In an entry's history: the counter of the change that replaced it, which
  // orders the history (the most recently replaced first); 0 in a current
  // version and in versions written before counters existed.
  std::uint64_t replaced = 0;
  // The members of its JSON object that this program doesn't know, as JSON
  // text (`,"name":value` for each), written back as they were read.
  SecretText unknown;

  Version() = default;
  ~Version();
  Version(const Version&) = default;
  Version& operator=(const Version&) = default;
  Version(Version&&) noexcept = default;
  Version& operator=(Version&&) noexcept = default;

  // Whether the six texts are the same (times and unknown members aside).
  bool same_texts(const Version& other) const;
};

// A version's six texts, in the order the file and our CSV write them (the
// file writes "otp" only when it holds something).
inline constexpr std::array<SecretText Version::*, 6> kTexts = {
    &Version::title, &Version::username, &Version::password,
    &Version::url,   &Version::notes,    &Version::otp};

// The names of the texts in which `a` and `b` differ, `names` giving one for
// each of kTexts in its order, joined by ", "; "nothing" when none does.
std::string differing_texts(const Version& a, const Version& b,
                            const std::array<const char*, kTexts.size()>& names);

// One stored password: its current version, its identity and its history.
struct Entry : Version {
  std::string id;  // 32 lowercase hex digits, never changed or reused
  std::int64_t created = 0;
  SecretVector<Version> history;  // earlier versions, newest first, at most kMaxHistory
};

using Entries = SecretVector<Entry>;

// What is left of a deleted entry: its id, when it went and the counter of
// its removal, and while it is in the trash the entry itself with its
// history. A record with a counter and no entry was removed for good; one
// without a counter comes from a program older than the trash, and takes
// the entry to the trash when a merge meets it.
struct Deletion {
  std::string id;
  std::int64_t deleted = 0;
  std::uint64_t clock = 0;
  std::optional<Entry> trashed;  // its id is the record's
  SecretText unknown;            // as Version::unknown

  bool in_trash() const { return trashed.has_value(); }
};

// The entries document: everything the vault key seals.
struct Document {
  Entries entries;  // in title order (title_before)
  SecretVector<Deletion> deleted;
  SecretText unknown;  // as Version::unknown
};

// A new id: 128 bits from the system's secure generator, as 32 lowercase hex
// digits. Throws PlatformError when the generator fails.
std::string new_id();

// Whether `id` is 32 lowercase hex digits.
bool is_id(std::string_view id);

// The order entries are kept and listed in: by title without regard to case
// (for every script's letters), then by the exact title, then by id.
bool title_before(const Entry& a, const Entry& b);

// Sorts `entries` by title_before().
void sort_by_title(Entries& entries);

// The entries titled exactly `title`, in title order.
std::vector<const Entry*> titled(const Entries& entries, std::string_view title);

// The entries whose id starts with `prefix` (every entry for "").
std::vector<const Entry*> with_id_prefix(const Entries& entries, std::string_view prefix);

// The entry whose id is `id`, or null.
const Entry* find_id(const Entries& entries, std::string_view id);
Entry* find_id(Entries& entries, std::string_view id);

// The positions of the entries whose title, user name, URL or notes hold
// `filter` without regard to case (for every script's letters), in the
// order of `entries`; every position for an empty filter.
std::vector<std::size_t> matching(const Entries& entries, std::string_view filter);

// The counter that a change of the entry `id` gets: one past the highest of
// its versions and of its deletion record, at most kMaxClock.
std::uint64_t next_clock(const Document& document, std::string_view id);

// Adds `entry` with a new id, created and modified at `now`, and returns it.
// Throws EntryError when its title is empty or another entry has it;
// `document` is unchanged then.
const Entry& add(Document& document, Entry entry, std::int64_t now);

// Gives the entry `id` the texts of `texts` (its unknown members stay). When
// any text differs, the version it had joins the front of its history
// (dropping the oldest beyond kMaxHistory), it is modified at `now` with
// next_clock(), and true is returned; else nothing changes and false is
// returned. Throws EntryError when there is no such entry, the new title is
// empty, or the title changes to one another entry has; `document` is
// unchanged then.
bool update(Document& document, std::string_view id, const Version& texts, std::int64_t now);

// Moves the entry `id`, with its history, to the trash: its deletion record
// holds it, removed at `now` with next_clock(). Throws EntryError when there
// is no such entry; `document` is unchanged then.
void remove(Document& document, std::string_view id, std::int64_t now);

// The deletion records of the entries in the trash, most recently removed
// first.
std::vector<const Deletion*> trash(const Document& document);

// The deletion record of `id`, or null.
const Deletion* find_deletion(const Document& document, std::string_view id);

// Brings the entry `id` back from the trash with its history, its current
// version's counter past the removal's, so that merges see it came after.
// Returns it. Throws EntryError when the trash holds no such entry or a live
// entry has its title; `document` is unchanged then.
const Entry& undelete(Document& document, std::string_view id);

// Removes the entry `id` for good, from the live entries or from the trash:
// its record stays, holding nothing, so that merges remove it elsewhere too.
// Throws EntryError when neither holds it; `document` is unchanged then.
void purge(Document& document, std::string_view id, std::int64_t now);

// Removes for good every entry in the trash; returns how many went.
std::size_t empty_trash(Document& document);

// Removes for good the entries removed more than kTrashSeconds before
// `now`; returns how many went.
std::size_t expire_trash(Document& document, std::int64_t now);

// What add_all() did.
struct Added {
  std::size_t count = 0;
  std::vector<std::string> renamed;  // the titles that got a number, as they were
};

// Adds every entry of `incoming` as add() does, except that a title already
// taken (by an entry of either) gets " (2)", " (3)"..., and that an entry
// keeps its created and modified times where they are known: above 0 and not
// after `now` (a created time after the modified one becomes that). A
// modified time not known is `now`, a created time not known the modified
// one. Takes time in proportion to n log n. Throws EntryError when a title is
// empty; nothing is added then.
Added add_all(Document& document, Entries incoming, std::int64_t now);

// `text` with its control characters, its bidirectional overrides and
// isolates and any byte that is not UTF-8 written out as escapes (\n, \t,
// \xHH, \uHHHH: see write_printable() in printable.h), so that it stays on
// one line of output, can't pass for another and shows in the order it has.
std::string printable(std::string_view text);

// printable(`title`) between single quotes, for messages.
std::string quote_title(std::string_view title);

}  // namespace vorlask::storage
