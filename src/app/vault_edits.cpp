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
    entry.created = storage::find(entries, old_title)->created;
    storage::remove(entries, old_title);
  }
  storage::add(entries, std::move(entry));
}

}  // namespace vorlask::app::vault_edits
