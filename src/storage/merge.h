// Two copies of one vault's entries document, changed apart on two devices,
// made one again: whatever moved the file between them, no entry is lost.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "storage/entries.h"

namespace vorlask::storage {

// What a merge did to `mine`, the document it went into, for a one-line
// summary.
struct MergeReport {
  std::size_t added = 0;             // ids that `mine` had no live entry for
  std::size_t updated = 0;           // entries of `mine` whose current version changed
  std::size_t removed = 0;           // entries of `mine` gone to the trash or for good
  std::size_t kept_in_history = 0;   // versions new to the history of an entry of `mine`
  std::vector<std::string> trashed;  // the titles, in `mine`, of the entries moved to the trash
  std::vector<std::string> doubled;  // titles several live entries now share, as `mine` did not

  bool operator==(const MergeReport&) const = default;
};

// A merged document and what the merge did.
struct Merged {
  Document document;
  MergeReport report;
  // Whether `document` differs from `mine` at all, deletion records and
  // members this program doesn't know included, which change no count.
  bool changed = false;
};

// Combines two entries documents by id, so that neither side's order
// matters: merge(a, b) and merge(b, a) give the same document, merge(a, a)
// is `a`, and merging a document again changes nothing. No version that
// either side holds is lost but to the cap on the history, which drops only
// the versions replaced longest ago.
//
// - Change counters order versions, not clocks: a change gets a counter one
//   past every counter its entry had seen, so a change made after another
//   was seen is newer than it, whatever time either device's clock gave it.
//   Versions compare by counter, then (for changes that did not see each
//   other, and versions from before counters) by `modified`, then by their
//   texts bytewise in the order of kTexts.
// - An id's copies (live on either side, or in either side's trash) make one
//   entry: every version of each once (a version is its time and texts; its
//   copies' counters merge by their maximum), the newest of their current
//   versions current. Every other current version whose texts differ joins
//   the history as replaced by it: the history goes most recently replaced
//   first (a version's `replaced`, then newest first), so a current version
//   that lost a merge is among the first earlier versions, and the cap of
//   kMaxHistory drops the versions replaced longest ago. `created` is the
//   earliest.
// - Deletion records of one id make one: the highest counter, the latest
//   time, removed for good when a record of that counter holds no entry.
//   The record wins when it came after the entry's current version: its
//   counter is greater (an edit concurrent with a deletion keeps the entry),
//   or, where either lacks a counter, as before counters: the entry was not
//   modified strictly after the deletion. A winning record holds the entry
//   in the trash, unless it was removed for good; an entry that wins is
//   live, and the record it outlived goes. Records come in order of time,
//   then id.
// - Members that this program doesn't know (`unknown`, of the document, of
//   entries, history items and deletion records) are united by name. Where
//   both have a name with different values, the newer entry's or deletion
//   record's value is kept; where neither is newer (and for the document's
//   own), the greater value as JSON text.
// - Entries stay in title order; two ids with one title are both kept, and
//   named in `doubled`.
//
// Takes time in proportion to n log n in the number of entries. Throws
// EntryError when either document holds two live entries with one id (it
// could not tell which one the other side's is); nothing is merged then.
Merged merge(const Document& mine, const Document& theirs);

}  // namespace vorlask::storage
