// A vault's contents and what can be done to them, without files or keys:
// entries with their ids and history, the records of deleted entries, and
// the operations every front end shares (find, filter, add, change, remove,
// import).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypt/wiping.h"
#include "storage/errors.h"

namespace vorlask::storage {

using crypt::Secret;
using crypt::SecretText;
using crypt::SecretVector;

// The most earlier versions an entry keeps; older ones are dropped.
inline constexpr std::size_t kMaxHistory = 20;

// One version of an entry's texts. Times are Unix seconds.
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

// What is left of a deleted entry: its id and when it went.
struct Deletion {
  std::string id;
  std::int64_t deleted = 0;
  SecretText unknown;  // as Version::unknown
};

// The entries document: everything the vault key seals.
struct Document {
  Entries entries;  // in title order (title_before)
  std::vector<Deletion> deleted;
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

// Adds `entry` with a new id, created and modified at `now`, and returns it.
// Throws EntryError when its title is empty or another entry has it;
// `document` is unchanged then.
const Entry& add(Document& document, Entry entry, std::int64_t now);

// Gives the entry `id` the texts of `texts` (its unknown members stay). When
// any text differs, the version it had joins the front of its history
// (dropping the oldest beyond kMaxHistory), it is modified at `now`, and true
// is returned; else nothing changes and false is returned. Throws EntryError
// when there is no such entry, the new title is empty, or the title changes
// to one another entry has; `document` is unchanged then.
bool update(Document& document, std::string_view id, const Version& texts, std::int64_t now);

// Removes the entry `id` and records its deletion at `now`. Throws
// EntryError when there is none; `document` is unchanged then.
void remove(Document& document, std::string_view id, std::int64_t now);

// What add_all() did.
struct Added {
  std::size_t count = 0;
  std::vector<std::string> renamed;  // the titles that got a number, as they were
};

// Adds every entry of `incoming` as add() does, except that a title already
// taken (by an entry of either) gets " (2)", " (3)"... Takes time in
// proportion to n log n. Throws EntryError when a title is empty; nothing is
// added then.
Added add_all(Document& document, Entries incoming, std::int64_t now);

// `text` with its control characters, its bidirectional overrides and
// isolates and any byte that is not UTF-8 written out as escapes (\n, \t,
// \xHH, \uHHHH: see write_printable() in printable.h), so that it stays on
// one line of output, can't pass for another and shows in the order it has.
std::string printable(std::string_view text);

// printable(`title`) between single quotes, for messages.
std::string quote_title(std::string_view title);

}  // namespace vorlask::storage
