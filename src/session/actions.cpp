#include "session/actions.h"

#include <cctype>
#include <system_error>
#include <type_traits>
#include <utility>

#include "generator/quick_retry.h"
#include "session/edits.h"
#include "storage/csv.h"
#include "storage/durable_files.h"
#include "storage/otp.h"
#include "storage/sync.h"

namespace vorlask::session {
namespace {

constexpr char kGone[] = "The entry is no longer in the vault: it was deleted elsewhere.";

Outcome save(storage::Vault& vault, const Save& request) {
  Outcome outcome;
  outcome.changed = storage::change(vault, [&](storage::Document& document, std::int64_t now) {
    outcome.problem = entry_problem(document.entries, request.seen.id, request.texts);
    if (!outcome.problem.empty()) {
      return false;
    }
    const storage::Entry* current = storage::find_id(document.entries, request.seen.id);
    outcome.changed_elsewhere = current != nullptr && !same_version(*current, request.seen);
    const Saved saved = put(document, request.seen.id, request.texts, now);
    outcome.id = saved.id;
    outcome.title = request.texts.title;
    return saved.changed;
  });
  return outcome;
}

Outcome remove(storage::Vault& vault, const Remove& request) {
  Outcome outcome;
  outcome.id = request.id;
  outcome.changed = storage::change(vault, [&](storage::Document& document, std::int64_t now) {
    const storage::Entry* entry = storage::find_id(document.entries, request.id);
    if (entry == nullptr) {
      outcome.problem = kGone;
      return false;
    }
    outcome.title = entry->title;
    storage::remove(document, request.id, now);
    return true;
  });
  return outcome;
}

Outcome undelete(storage::Vault& vault, const Undelete& request) {
  Outcome outcome;
  outcome.id = request.id;
  TrashOutcome trash;
  outcome.changed = storage::change(vault, undelete_edit(request.id, trash));
  outcome.problem = trash.problem;
  outcome.title = trash.title;
  return outcome;
}

Outcome purge(storage::Vault& vault, const Purge& request) {
  Outcome outcome;
  outcome.id = request.id;
  TrashOutcome trash;
  outcome.changed = storage::change(vault, purge_edit(request.id, trash, request.live_too));
  outcome.problem = trash.problem;
  outcome.title = trash.title;
  return outcome;
}

Outcome empty(storage::Vault& vault) {
  Outcome outcome;
  outcome.changed = storage::change(vault, empty_trash_edit(outcome.count));
  return outcome;
}

Outcome restore(storage::Vault& vault, const Restore& request) {
  Outcome outcome;
  outcome.id = request.seen.id;
  RestoreOutcome restored;
  outcome.changed = storage::change(vault, restore_edit(request.seen, request.number, restored));
  outcome.problem = restored.problem;
  if (const storage::Entry* entry = storage::find_id(vault.entries(), request.seen.id)) {
    outcome.title = entry->title;
  }
  return outcome;
}

Outcome import(storage::Vault& vault, const Import& request) {
  Outcome outcome;
  storage::Imported imported;
  outcome.changed = storage::change(vault, import_edit(request.csv.text(), imported));
  outcome.count = imported.added.count;
  outcome.summary = sentence(storage::import_summary(imported, request.source));
  return outcome;
}

Outcome export_csv(const storage::Vault& vault, const Export& request) {
  Outcome outcome;
  outcome.count = vault.entries().size();
  storage::Secret text(storage::to_csv(vault.entries()));
  if (request.file.empty()) {
    outcome.secret = std::move(text);
  } else {
    storage::files::write_new(request.file, text.text(), "vault export");
  }
  return outcome;
}

Outcome merge(storage::Vault& vault, const Merge& request) {
  Outcome outcome;
  const storage::MergeReport report = storage::merge_into(vault, request.theirs);
  outcome.changed = true;
  outcome.summary = storage::merge_summary(report);
  // A sync tool's conflict copy has done its work once merged; any other
  // file is the user's.
  const std::filesystem::path real = storage::files::real_path(request.file);
  if (real.parent_path() == vault.path().parent_path() &&
      storage::conflict_copy_of(real.filename().string(), vault.path().filename().string())) {
    std::error_code error;
    std::filesystem::remove(real, error);
    if (error) {
      outcome.note = "the conflict copy " + storage::shell_quoted(real) +
                     " was merged but stays: " + error.message();
    }
  }
  return outcome;
}

Outcome code(const storage::Vault& vault, const Code& request, std::int64_t now) {
  Outcome outcome;
  outcome.id = request.id;
  const storage::Entry* entry = storage::find_id(vault.entries(), request.id);
  if (entry == nullptr) {
    outcome.problem = kGone;
    return outcome;
  }
  outcome.title = entry->title;
  if (entry->otp.empty()) {
    outcome.problem = storage::quote_title(entry->title) + " has no one-time code";
    return outcome;
  }
  const storage::otp::Parameters parameters = storage::otp::parse(entry->otp);
  outcome.secret = storage::otp::code(parameters, now);
  outcome.seconds_left = storage::otp::seconds_left(parameters, now);
  return outcome;
}

}  // namespace

const char* name(const Request& request) {
  static constexpr const char* kNames[] = {"Save",
                                           "Delete",
                                           "Restore from trash",
                                           "Delete for good",
                                           "Empty trash",
                                           "Restore",
                                           "Import",
                                           "Export",
                                           "Merge",
                                           "Check",
                                           "One-time code",
                                           "Generate"};
  static_assert(std::size(kNames) == std::variant_size_v<Request>);
  return kNames[request.index()];
}

bool changes(const Request& request) {
  return !std::holds_alternative<Export>(request) && !std::holds_alternative<Check>(request) &&
         !std::holds_alternative<Code>(request) && !std::holds_alternative<Generate>(request);
}

Outcome perform(storage::Vault& vault, const Request& request, std::int64_t now) {
  return std::visit(
      [&](const auto& action) -> Outcome {
        using Action = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<Action, Save>) {
          return save(vault, action);
        } else if constexpr (std::is_same_v<Action, Remove>) {
          return remove(vault, action);
        } else if constexpr (std::is_same_v<Action, Undelete>) {
          return undelete(vault, action);
        } else if constexpr (std::is_same_v<Action, Purge>) {
          return purge(vault, action);
        } else if constexpr (std::is_same_v<Action, EmptyTrash>) {
          return empty(vault);
        } else if constexpr (std::is_same_v<Action, Restore>) {
          return restore(vault, action);
        } else if constexpr (std::is_same_v<Action, Import>) {
          return import(vault, action);
        } else if constexpr (std::is_same_v<Action, Export>) {
          return export_csv(vault, action);
        } else if constexpr (std::is_same_v<Action, Merge>) {
          return merge(vault, action);
        } else if constexpr (std::is_same_v<Action, Check>) {
          Outcome outcome;
          outcome.report = storage::health::check(vault.entries(), now);
          return outcome;
        } else if constexpr (std::is_same_v<Action, Code>) {
          return code(vault, action, now);
        } else {
          static_assert(std::is_same_v<Action, Generate>);
          return generate();
        }
      },
      request);
}

Outcome generate() {
  Outcome outcome;
  outcome.secret = storage::Secret(generator::retried_quick_password());
  return outcome;
}

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out += storage::printable(text);
  out += '"';
  return out;
}

std::string sentence(std::string clause) {
  if (!clause.empty()) {
    clause.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(clause.front())));
  }
  clause += '.';
  return clause;
}

}  // namespace vorlask::session
