// The vault window's changes to a vault's entries, and its checks of what the
// user typed, without Qt: the window hands them to storage::change().
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/csv.h"
#include "storage/entries.h"
#include "storage/sync.h"
#include "storage/vault.h"

namespace vorlask::session {

// What is wrong with a new master password typed twice: "" when nothing is,
// else a sentence for the user (empty, or the two differ).
std::string new_password_problem(std::string_view first, std::string_view second);

// What is wrong with saving the texts of `texts` as the entry whose id is `id`
// ("" for a new entry): "" when nothing is, else a sentence for the user (no
// title; no entry with that id any more; a one-time code that can't be read,
// where the code is new to the entry; a title that another entry has, where
// the title is new to the entry: an entry keeps its own title even when
// another entry shares it).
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

// The names of the texts in which `older` differs from `newer`, as the
// editor's captions name them ("title, user name, password, URL, notes",
// in that order), or "nothing".
std::string differences(const storage::Version& older, const storage::Version& newer);

// One line of the editor's history of an entry.
struct PastVersion {
  std::size_t number = 0;     // from 1, newest first, as vorlask-cli's history numbers it
  std::int64_t modified = 0;  // when it was saved, in Unix seconds
  std::string differs;        // differences() from the next newer version
};

// The lines of `entry`'s history, newest first: each earlier version against
// the one after it (the first against the current version).
std::vector<PastVersion> past_versions(const storage::Entry& entry);

// The earlier version `number` (from 1, newest first) of the entry whose id
// is `id`, or null when there is no such entry or version.
const storage::Version* earlier_version(const storage::Entries& entries, std::string_view id,
                                        std::size_t number);

// Whether `a` and `b` are the same version: the same texts, saved at the same
// time. A change saved meanwhile shifts the history's numbers; this tells
// whether a number still names what the user saw.
bool same_version(const storage::Version& a, const storage::Version& b);

// The entry `id` as the trash of `document` holds it, or null when the trash
// holds no such entry.
const storage::Entry* trashed(const storage::Document& document, std::string_view id);

// What is wrong with bringing the entry `id` back from the trash: "" when
// nothing is, else a sentence for the user (the trash no longer holds it, or
// a live entry has its title).
std::string undelete_problem(const storage::Document& document, std::string_view id);

// What is wrong with making the earlier version `number` of `seen` (the entry
// as the editor showed it) current again: "" when nothing is, else a sentence
// for the user (the entry is gone, or changed since it was shown; the
// version is no longer there; its title is another entry's now).
std::string restore_problem(const storage::Entries& entries, const storage::Entry& seen,
                            std::size_t number);

// Makes the earlier version `number` of `seen` current again
// (storage::update(): the current version joins the history, and the entry
// is modified at `now`). Returns whether the document changed: not when the
// version's texts are the current ones. `document.entries` stays in title
// order. Throws EntryError with restore_problem()'s sentence when there is
// one; `document` is unchanged then.
bool restore(storage::Document& document, const storage::Entry& seen, std::size_t number,
             std::int64_t now);

// What became of the sync conflict copies found at unlock (told() of each),
// as sentences for the window's message line; "" for none.
std::string copies_note(const std::vector<storage::CopyResult>& results,
                        const std::filesystem::path& vault);

// The window's changes as storage::change() applies them, each to the
// vault as it reads it again under its lock, so that what another program
// saved meanwhile is checked and kept. Each writes what it found and did to
// its `outcome`, which must outlive the change.

// What restoring an earlier version found and did.
struct RestoreOutcome {
  std::string problem;  // restore_problem()'s, when there is one: nothing changed
  bool changed = false;
};
// Makes the earlier version `number` of `seen` current again (restore()),
// unless restore_problem() finds a problem.
storage::Edit restore_edit(const storage::Entry& seen, std::size_t number, RestoreOutcome& outcome);

// What a change to one entry in the trash found and did.
struct TrashOutcome {
  std::string problem;  // a sentence for the user, when there is one: nothing changed
  std::string title;    // the entry's, when it changed
};
// Brings the entry `id` back from the trash with its history
// (storage::undelete()), unless undelete_problem() finds a problem.
storage::Edit undelete_edit(std::string id, TrashOutcome& outcome);
// Deletes the entry `id` in the trash for good (storage::purge()), unless
// the trash no longer holds it (restored elsewhere meanwhile, say); with
// `live_too`, a live entry of that id too.
storage::Edit purge_edit(std::string id, TrashOutcome& outcome, bool live_too = false);
// Deletes every entry in the trash for good (storage::empty_trash()); `count`
// gets how many went.
storage::Edit empty_trash_edit(std::size_t& count);

// Adds the entries of the CSV text `csv` (storage::from_csv(),
// storage::import_entries()), and writes what it did to `outcome` for the
// summary (storage::import_summary()). Throws what from_csv() and
// import_entries() throw; nothing is added then.
storage::Edit import_edit(const storage::SecretText& csv, storage::Imported& outcome);

// A vault unlocked, and what became of the sync conflict copies beside it.
struct Unlocked {
  storage::Vault vault;
  std::vector<storage::CopyResult> copies;
  // The key derived from the master password, which opens the conflict
  // copies that arrive later.
  storage::Secret password_key;
};
// Unlocks the vault at `path` with `password`, then merges the conflict
// copies that sync tools left beside it (but the one at `except`), while
// the master password is at hand. Throws what storage::unlock() throws.
Unlocked unlock_merging(const std::filesystem::path& path, std::string_view password,
                        const std::filesystem::path& except = {});

}  // namespace vorlask::session
