// The vault window's changes to a vault's entries, and its checks of what the
// user typed, without Qt: the window hands them to storage::change().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/entries.h"

namespace vorlask::app::vault_edits {

// What is wrong with a new master password typed twice: "" when nothing is,
// else a sentence for the user (empty, or the two differ).
std::string new_password_problem(std::string_view first, std::string_view second);

// What is wrong with saving the texts of `texts` as the entry whose id is `id`
// ("" for a new entry): "" when nothing is, else a sentence for the user (no
// title; no entry with that id any more; a title that another entry has,
// where the title is new to the entry: an entry keeps its own title even
// when another entry shares it).
std::string entry_problem(const storage::Entries& entries, std::string_view id,
                          const storage::Version& texts);

// What put() did.
struct Saved {
  std::string id;        // the saved entry's
  bool changed = false;  // whether the document changed (always, for a new entry)
};

// Saves the texts of `texts` as the entry `id`, or as a new entry when `id`
// is "". A new entry gets a new id and is created and modified at `now`
// (storage::add()); an existing one keeps its id and creation time, and when
// any text differs its version so far joins its history and it is modified
// at `now` (storage::update()), else nothing changes. `document.entries`
// stays in title order. Throws EntryError with entry_problem()'s sentence
// when there is one; `document` is unchanged then.
Saved put(storage::Document& document, std::string_view id, const storage::Version& texts,
          std::int64_t now);

}  // namespace vorlask::app::vault_edits
