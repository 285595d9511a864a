// The vault window's changes to a vault's entries, and its checks of what the
// user typed, without Qt: the window hands them to storage::change().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/vault.h"

namespace vorlask::app::vault_edits {

// What is wrong with a new master password typed twice: "" when nothing is,
// else a sentence for the user (empty, or the two differ).
std::string new_password_problem(std::string_view first, std::string_view second);

// What is wrong with saving `entry` in place of the entry titled `old_title`
// ("" for a new entry): "" when nothing is, else a sentence for the user (no
// title, a title another entry has, the entry no longer there).
std::string entry_problem(const storage::Entries& entries, std::string_view old_title,
                          const storage::Entry& entry);

// Saves `entry` in place of the entry titled `old_title`, or adds it when
// `old_title` is "", keeping `entries` sorted by title. A new entry is created
// and modified at `now`; a replaced one keeps its creation time and is
// modified at `now`; the replaced entry's texts are wiped. Throws EntryError
// with entry_problem()'s sentence when there is one; `entries` is unchanged
// then.
void put(storage::Entries& entries, std::string_view old_title, storage::Entry entry,
         std::int64_t now);

}  // namespace vorlask::app::vault_edits
