/*
 * Checks typed passwords and entry texts, and writes an accepted entry into a document. Both
 * checks answer with a sentence for the user, an empty one meaning that nothing is wrong. put()
 * runs entry_problem() first and throws its sentence, so the storage functions that change the
 * document are reached only by texts that passed. An empty id then leads to storage::add(), any
 * other to storage::update().
 */
#include "app/vault_edits.h"

#include <utility>

#include "storage/errors.h"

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

std::string entry_problem(const storage::Entries& entries, std::string_view id,
                          const storage::Version& texts) {
  if (texts.title.empty()) {
    return "Give the entry a title.";
  }
  if (!id.empty()) {
    const storage::Entry* edited = storage::find_id(entries, id);
    if (edited == nullptr) {
      return "The entry being edited is no longer in the vault.";
    }
    // This must come before the search below. With two entries titled "Mail", either can get a new
    // password here, while renaming a third to "Mail" is refused.
    if (edited->title == texts.title) {
      return "";  // its own title, even when another entry shares it
    }
  }
  if (!storage::titled(entries, texts.title).empty()) {
    return "Another entry is titled " + in_quotes(texts.title) + ": choose another title.";
  }
  return "";
}

Saved put(storage::Document& document, std::string_view id, const storage::Version& texts,
          std::int64_t now) {
  if (const std::string problem = entry_problem(document.entries, id, texts); !problem.empty()) {
    throw storage::EntryError(kWhere, problem);
  }
  if (!id.empty()) {
    const bool changed = storage::update(document, id, texts, now);
    return {std::string(id), changed};
  }
  storage::Entry entry;
  // The cast assigns only the Version part; the entry's other fields keep their defaults until
  // storage::add().
  static_cast<storage::Version&>(entry) = texts;
  return {storage::add(document, std::move(entry), now).id, true};
}

}  // namespace vorlask::app::vault_edits
