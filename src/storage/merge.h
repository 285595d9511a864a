// Two copies of one vault's entries document, changed apart on two devices,
// made one again: whatever moved the file between them, no entry is lost.
#pragma once

#include <cstddef>

#include "storage/entries.h"

namespace vorlask::storage {

// A merged document and what the merge did to `mine`, for a one-line
// summary.
struct Merged {
  Document document;
  std::size_t added = 0;            // ids that `mine` had no live entry for
  std::size_t updated = 0;          // entries of `mine` whose current version changed
  std::size_t removed = 0;          // entries of `mine` gone by a deletion record
  std::size_t kept_in_history = 0;  // versions new to the history of an entry of `mine`
};

// Combines two entries documents by id, so that neither side's order
// matters: merge(a, b) and merge(b, a) give the same document, merge(a, a)
// is `a`, and merging a document again changes nothing.
//
// - An id live on one side only is kept, unless the other side has a
//   deletion record for it and the entry was not modified strictly after
//   that deletion: then it is removed. A record that an entry outlived goes.
// - An id live on both sides keeps the later `modified` as its current
//   version (at the same time, the greater texts, compared bytewise in the
//   order title, username, password, url, notes); the other version joins
//   the history when its texts differ. Histories are united, a version with
//   the same texts and time kept once, newest first (ties: greater texts
//   first), the current version left out, at most kMaxHistory. `created` is
//   the earlier of the two.
// - Deletion records are united, one per id, the later time kept; they come
//   in order of time, then id (as remove() appends them).
// - Members that this program doesn't know (`unknown`, of the document, of
//   entries, history items and deletion records) are united by name. Where
//   both have a name with different values, the newer entry's or deletion
//   record's value is kept; where neither is newer (and for the document's
//   own), the greater value as JSON text.
// - Entries stay in title order; two ids with one title are both kept.
//
// Takes time in proportion to n log n in the number of entries. Throws
// EntryError when either document holds two entries with one id (it could
// not tell which one the other side's is); nothing is merged then.
Merged merge(const Document& mine, const Document& theirs);

}  // namespace vorlask::storage
