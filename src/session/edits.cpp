/*
 * Checks and applies changes to a vault's entries. The functions ending in _problem return "" or a
 * sentence for the user and change nothing; put() and restore() run the matching check first and
 * throw its sentence. The functions ending in _edit wrap such work in a closure that reports
 * through an outcome the caller owns, and return whether the document changed. Pointers to entries
 * and versions point into the document, so they hold only until it changes.
 */
#include "session/edits.h"

#include <array>
#include <utility>

#include "session/actions.h"
#include "storage/csv.h"
#include "storage/errors.h"
#include "storage/otp.h"

namespace vorlask::session {
namespace {

constexpr char kWhere[] = "vault_edits";

constexpr char kNoLongerInTrash[] =
    "That entry is no longer in the trash: it was restored or deleted for good elsewhere.";

constexpr char kNoLongerThere[] =
    "That entry is no longer in the vault or its trash: it was deleted for good elsewhere.";

}  // namespace

std::string new_password_problem(std::string_view first, std::string_view second) {
  // Tested before the comparison, so that two empty passwords, which are equal, are still refused.
  if (first.empty()) {
    return "Type a master password: it can't be empty.";
  }
  if (first != second) {
    return "The two master passwords differ: type the same one twice.";
  }
  return "";
}

std::string entry_problem(const storage::Entries& entries, std::string_view id,
                          const storage::Version& texts) {
  if (texts.title.empty()) {
    return "Give the entry a title.";
  }
  // `edited` stays null for a new entry, which has no code or title of its own to keep; the two
  // tests below rely on that.
  const storage::Entry* edited = id.empty() ? nullptr : storage::find_id(entries, id);
  if (!id.empty() && edited == nullptr) {
    return "The entry being edited is no longer in the vault.";
  }
  // A code is read when it is typed; one the entry holds already stays, as
  // another program wrote it.
  if (!texts.otp.empty() && (edited == nullptr || edited->otp != texts.otp)) {
    try {
      storage::otp::parse(texts.otp);
    } catch (const storage::OtpError& e) {
      return "The one-time code can't be read: " + e.reason() + ".";
    }
  }
  // With two entries already titled "Mail", either can have its notes saved, but a third can't be
  // renamed to "Mail".
  if (edited != nullptr && edited->title == texts.title) {
    return "";  // its own title, even when another entry shares it
  }
  if (!storage::titled(entries, texts.title).empty()) {
    return "Another entry is titled " + session::in_quotes(texts.title) + ": choose another title.";
  }
  return "";
}

Saved put(storage::Document& document, std::string_view id, const storage::Version& texts,
          std::int64_t now) {
  // Checked before anything is touched, so that a throw leaves the document as it was.
  if (const std::string problem = entry_problem(document.entries, id, texts); !problem.empty()) {
    throw storage::EntryError(kWhere, problem);
  }
  if (!id.empty()) {
    const bool changed = storage::update(document, id, texts, now);
    return {std::string(id), changed};
  }
  storage::Entry entry;
  // Assigns the Version part alone: the id, the history and the other fields of Entry keep their
  // defaults until storage::add() takes the entry.
  static_cast<storage::Version&>(entry) = texts;
  return {storage::add(document, std::move(entry), now).id, true};
}

std::string differences(const storage::Version& older, const storage::Version& newer) {
  return storage::differing_texts(
      older, newer, {"title", "user name", "password", "URL", "notes", "one-time code"});
}

std::vector<PastVersion> past_versions(const storage::Entry& entry) {
  std::vector<PastVersion> lines;
  lines.reserve(entry.history.size());
  const storage::Version* newer = &entry;
  for (const storage::Version& version : entry.history) {
    lines.push_back({lines.size() + 1, version.modified, differences(version, *newer)});
    newer = &version;
  }
  return lines;
}

const storage::Version* earlier_version(const storage::Entries& entries, std::string_view id,
                                        std::size_t number) {
  const storage::Entry* entry = storage::find_id(entries, id);
  // The zero test comes before number - 1, which would wrap to a huge index. Number 1 is
  // history[0], and a history of 3 takes numbers 1 to 3.
  if (entry == nullptr || number < 1 || number > entry->history.size()) {
    return nullptr;
  }
  return &entry->history[number - 1];
}

bool same_version(const storage::Version& a, const storage::Version& b) {
  // Texts alone don't tell versions apart: an entry changed and then changed back holds the same
  // texts saved at two times.
  return a.modified == b.modified && a.same_texts(b);
}

const storage::Entry* trashed(const storage::Document& document, std::string_view id) {
  const storage::Deletion* record = storage::find_deletion(document, id);
  // A deletion record can be there without its entry being in the trash, so finding one is not
  // enough: in_trash() is asked before `trashed` is dereferenced.
  return record != nullptr && record->in_trash() ? &*record->trashed : nullptr;
}

std::string undelete_problem(const storage::Document& document, std::string_view id) {
  // Looked up first, because the title to compare with the live entries is read from the trashed
  // entry.
  const storage::Entry* entry = trashed(document, id);
  if (entry == nullptr) {
    return kNoLongerInTrash;
  }
  if (!storage::titled(document.entries, entry->title).empty()) {
    std::string problem = "Another entry is titled ";
    problem += session::in_quotes(entry->title);
    problem += ": rename it first, then restore this one.";
    return problem;
  }
  return "";
}

std::string restore_problem(const storage::Entries& entries, const storage::Entry& seen,
                            std::size_t number) {
  const storage::Entry* entry = storage::find_id(entries, seen.id);
  if (entry == nullptr) {
    return "The entry being edited is no longer in the vault.";
  }
  // Compares the current versions only; the history may still differ, which the next check
  // catches.
  if (!same_version(*entry, seen)) {
    return "The entry was changed meanwhile: nothing was restored. Cancel and edit it again to "
           "see its history as it is now.";
  }
  // The number is looked up both in the vault and in what was shown, and both must give the same
  // version. If the user saw B, A and asks for 2, which is A, while the vault now holds X, B, A,
  // then 2 names B there and the restore is refused.
  const storage::Version* wanted = earlier_version(entries, seen.id, number);
  const storage::Version* shown =
      number >= 1 && number <= seen.history.size() ? &seen.history[number - 1] : nullptr;
  if (wanted == nullptr || shown == nullptr || !same_version(*wanted, *shown)) {
    return "That earlier version is no longer in the entry's history: nothing was restored.";
  }
  // As in entry_problem(), a title the entry already has is no conflict, even when another entry
  // shares it.
  if (wanted->title != entry->title && !storage::titled(entries, wanted->title).empty()) {
    std::string problem = "Another entry is titled ";
    problem += session::in_quotes(wanted->title);
    problem += " now, the title of that version: nothing was restored.";
    return problem;
  }
  return "";
}

bool restore(storage::Document& document, const storage::Entry& seen, std::size_t number,
             std::int64_t now) {
  // An empty problem also proves that earlier_version() below finds the version, so its result is
  // dereferenced without a test.
  if (const std::string problem = restore_problem(document.entries, seen, number);
      !problem.empty()) {
    throw storage::EntryError(kWhere, problem);
  }
  // storage::update() takes the texts before the history they are in moves.
  return storage::update(document, seen.id, *earlier_version(document.entries, seen.id, number),
                         now);
}

std::string copies_note(const std::vector<storage::CopyResult>& results,
                        const std::filesystem::path& vault) {
  std::string note;
  for (const storage::CopyResult& result : results) {
    if (!note.empty()) {
      note += ' ';
    }
    note += session::sentence(storage::told(result, vault));
  }
  return note;
}

storage::Edit restore_edit(const storage::Entry& seen, std::size_t number,
                           RestoreOutcome& outcome) {
  // `seen` and `outcome` are held by reference, so both must outlive the edit.
  return [&seen, number, &outcome](storage::Document& document, std::int64_t now) {
    // Asked here although restore() asks again: a refusal then reaches the caller as
    // outcome.problem instead of as an EntryError.
    outcome.problem = restore_problem(document.entries, seen, number);
    if (!outcome.problem.empty()) {
      return false;
    }
    outcome.changed = restore(document, seen, number, now);
    return outcome.changed;
  };
}

storage::Edit undelete_edit(std::string id, TrashOutcome& outcome) {
  return [id = std::move(id), &outcome](storage::Document& document, std::int64_t) {
    outcome.problem = undelete_problem(document, id);
    if (!outcome.problem.empty()) {
      return false;
    }
    outcome.title = storage::undelete(document, id).title;
    return true;
  };
}

storage::Edit purge_edit(std::string id, TrashOutcome& outcome, bool live_too) {
  return [id = std::move(id), &outcome, live_too](storage::Document& document, std::int64_t now) {
    // With `live_too` a live entry is looked for first and the trash second; without it a live
    // entry of this id is left alone.
    const storage::Entry* entry = live_too ? storage::find_id(document.entries, id) : nullptr;
    if (entry == nullptr) {
      entry = trashed(document, id);
    }
    if (entry == nullptr) {
      outcome.problem = live_too ? kNoLongerThere : kNoLongerInTrash;
      return false;
    }
    // Copied before the purge, which destroys the entry that `entry` points to.
    outcome.title = entry->title;
    storage::purge(document, id, now);
    return true;
  };
}

storage::Edit empty_trash_edit(std::size_t& count) {
  return [&count](storage::Document& document, std::int64_t) {
    count = storage::empty_trash(document);
    // An empty trash gives a count of 0 and reports no change.
    return count > 0;
  };
}

storage::Edit import_edit(const storage::SecretText& csv, storage::Imported& outcome) {
  return [&csv, &outcome](storage::Document& document, std::int64_t now) {
    // The CSV is parsed in full before import_entries() is called, so a text that can't be read
    // throws while the document is still untouched.
    outcome = storage::import_entries(document, storage::from_csv(csv), now);
    return outcome.added.count > 0;
  };
}

Unlocked unlock_merging(const std::filesystem::path& path, std::string_view password,
                        const std::filesystem::path& except) {
  // The sealed file is read once and serves both the key derivation and the opening, so the key
  // belongs to the very file that is opened.
  const storage::Sealed sealed = storage::read_sealed(path);
  storage::Secret password_key = storage::derive_password_key(password, sealed);
  storage::Vault vault = storage::open(path, sealed, password_key);
  // The same derived key is tried on the conflict copies, so the password itself isn't needed
  // again; the key is then handed on for copies that arrive later.
  std::vector<storage::CopyResult> copies =
      storage::merge_conflict_copies(vault, password_key, except);
  return {std::move(vault), std::move(copies), std::move(password_key)};
}

}  // namespace vorlask::session
