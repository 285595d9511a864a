#include "app/vault_edits.h"

#include <utility>

namespace vorlask::app::vault_edits {
namespace {

constexpr char kWhere[] = "vault_edits";

std::string in_quotes(std::string_view title) {
  std::string text(1, '"');
  text.append(title).push_back('"');
  return text;
}

// Takes the entry at `at` out of `entries` and wipes its texts.
void erase_wiped(storage::Entries& entries, storage::Entries::iterator at) {
  storage::Entries gone;
  gone.push_back(std::move(*at));
  entries.erase(at);
  storage::wipe(gone);
}

storage::Entries::iterator position_of(storage::Entries& entries, std::string_view title) {
  const storage::Entry* found = storage::find(entries, title);
  return found == nullptr ? entries.end() : entries.begin() + (found - entries.data());
}

}  // namespace

std::string new_password_problem(std::string_view first, std::string_view second) {
  if (first.empty()) {
    return "Type a master password: it can't be empty.";
  }
  if (first != second) {
    return "The two master passwords differ: type the same one twice.";
  }
  return "";
}

std::string entry_problem(const storage::Entries& entries, std::string_view old_title,
                          const storage::Entry& entry) {
  if (entry.title.empty()) {
    return "Give the entry a title.";
  }
  if (!old_title.empty() && storage::find(entries, old_title) == nullptr) {
    return "The entry " + in_quotes(old_title) + " is no longer in the vault.";
  }
  if (entry.title != old_title && storage::find(entries, entry.title) != nullptr) {
    return "Another entry is titled " + in_quotes(entry.title) + ": choose another title.";
  }
  return "";
}

void put(storage::Entries& entries, std::string_view old_title, storage::Entry entry,
         std::int64_t now) {
  if (const std::string problem = entry_problem(entries, old_title, entry); !problem.empty()) {
    throw storage::EntryError(kWhere, problem);
  }
  entry.created = now;
  entry.modified = now;
  if (!old_title.empty()) {
    const auto old = position_of(entries, old_title);
    entry.created = old->created;
    erase_wiped(entries, old);
  }
  storage::add(entries, std::move(entry));
}

void remove(storage::Entries& entries, std::string_view title) {
  const auto at = position_of(entries, title);
  if (at == entries.end()) {
    throw storage::EntryError(kWhere,
                              "The entry " + in_quotes(title) + " is no longer in the vault.");
  }
  erase_wiped(entries, at);
}

}  // namespace vorlask::app::vault_edits
