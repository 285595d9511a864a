/*
 * Carries out one user request against an open vault and describes the result in an Outcome.
 * perform() dispatches on the request's type to an act() overload. Most overloads that write pass
 * an edit to storage::change, and what the edit learns comes back through captured or referenced
 * locals, so these are read only after change returns; a merge goes through storage::merge_into
 * instead. Expected refusals are returned as text in `problem`, while exceptions pass through to
 * the caller. A new kind of request needs an act() overload, a name at its place in name(), and a
 * decision in changes().
 */
#include "session/actions.h"

#include <cctype>
#include <system_error>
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

// The edit stamps the entry with the time storage::change hands it, not with perform()'s, so the
// outer time goes unused.
Outcome act(storage::Vault& vault, const Save& request, std::int64_t /*now*/) {
  Outcome outcome;
  outcome.changed = storage::change(vault, [&](storage::Document& document, std::int64_t now) {
    // Checked inside the edit, against the very document about to be changed. On a problem nothing
    // is put, and the outcome's id and title stay unset.
    outcome.problem = entry_problem(document.entries, request.seen.id, request.texts);
    if (!outcome.problem.empty()) {
      return false;
    }
    const storage::Entry* current = storage::find_id(document.entries, request.seen.id);
    // Compared before put() can alter the entry. An id that isn't found leaves the flag false, and
    // a true flag only reports the difference: the save still goes ahead.
    outcome.changed_elsewhere = current != nullptr && !same_version(*current, request.seen);
    const Saved saved = put(document, request.seen.id, request.texts, now);
    outcome.id = saved.id;
    outcome.title = request.texts.title;
    return saved.changed;
  });
  return outcome;
}

Outcome act(storage::Vault& vault, const Remove& request, std::int64_t /*now*/) {
  Outcome outcome;
  outcome.id = request.id;
  outcome.changed = storage::change(vault, [&](storage::Document& document, std::int64_t now) {
    const storage::Entry* entry = storage::find_id(document.entries, request.id);
    if (entry == nullptr) {
      outcome.problem = kGone;
      return false;
    }
    // Read before the removal, after which `entry` may no longer point at a valid element.
    outcome.title = entry->title;
    storage::remove(document, request.id, now);
    return true;
  });
  return outcome;
}

Outcome act(storage::Vault& vault, const Undelete& request, std::int64_t /*now*/) {
  Outcome outcome;
  outcome.id = request.id;
  TrashOutcome trash;
  // The edit reports through `trash`, which therefore has to outlive the change.
  outcome.changed = storage::change(vault, undelete_edit(request.id, trash));
  outcome.problem = trash.problem;
  outcome.title = trash.title;
  return outcome;
}

Outcome act(storage::Vault& vault, const Purge& request, std::int64_t /*now*/) {
  Outcome outcome;
  outcome.id = request.id;
  TrashOutcome trash;
  outcome.changed = storage::change(vault, purge_edit(request.id, trash, request.live_too));
  outcome.problem = trash.problem;
  outcome.title = trash.title;
  return outcome;
}

Outcome act(storage::Vault& vault, const EmptyTrash& /*request*/, std::int64_t /*now*/) {
  Outcome outcome;
  outcome.changed = storage::change(vault, empty_trash_edit(outcome.count));
  return outcome;
}

Outcome act(storage::Vault& vault, const Restore& request, std::int64_t /*now*/) {
  Outcome outcome;
  outcome.id = request.seen.id;
  RestoreOutcome restored;
  outcome.changed = storage::change(vault, restore_edit(request.seen, request.number, restored));
  outcome.problem = restored.problem;
  // Looked up after the change, so this is the title the entry now has; if the entry isn't found,
  // the title stays empty.
  if (const storage::Entry* entry = storage::find_id(vault.entries(), request.seen.id)) {
    outcome.title = entry->title;
  }
  return outcome;
}

Outcome act(storage::Vault& vault, const Import& request, std::int64_t /*now*/) {
  Outcome outcome;
  storage::Imported imported;
  outcome.changed = storage::change(vault, import_edit(request.csv.text(), imported));
  outcome.count = imported.added.count;
  outcome.summary = sentence(storage::import_summary(imported, request.source));
  return outcome;
}

Outcome act(const storage::Vault& vault, const Export& request, std::int64_t /*now*/) {
  Outcome outcome;
  outcome.count = vault.entries().size();
  storage::Secret text(storage::to_csv(vault.entries()));
  // Without a file the CSV text itself is handed back in `secret`; with one, `secret` stays empty
  // and the text goes to disk. The count is set either way.
  if (request.file.empty()) {
    outcome.secret = std::move(text);
  } else {
    storage::files::write_new(request.file, text.text(), "vault export");
  }
  return outcome;
}

Outcome act(storage::Vault& vault, const Merge& request, std::int64_t /*now*/) {
  Outcome outcome;
  // Merging comes first: if it throws, the other file has not been touched.
  const storage::MergeReport report = storage::merge_into(vault, request.theirs);
  outcome.changed = true;
  outcome.summary = storage::merge_summary(report);
  // A sync tool's conflict copy has done its work once merged; any other
  // file is the user's.
  const std::filesystem::path real = storage::files::real_path(request.file);
  // Both tests must hold before the file is deleted: it lies in the vault's own folder, and its
  // name marks it as a conflict copy of this vault's file.
  if (real.parent_path() == vault.path().parent_path() &&
      storage::conflict_copy_of(real.filename().string(), vault.path().filename().string())) {
    std::error_code error;
    // The error_code form doesn't throw, since the merge is already done and a failed deletion
    // deserves only a note. A file that is already gone is no error and gives no note.
    std::filesystem::remove(real, error);
    if (error) {
      outcome.note = "the conflict copy " + storage::shell_quoted(real) +
                     " was merged but stays: " + error.message();
    }
  }
  return outcome;
}

Outcome act(const storage::Vault& vault, const Code& request, std::int64_t now) {
  Outcome outcome;
  outcome.id = request.id;
  const storage::Entry* entry = storage::find_id(vault.entries(), request.id);
  if (entry == nullptr) {
    outcome.problem = kGone;
    return outcome;
  }
  outcome.title = entry->title;
  // Tested ahead of parse(), so an entry without a code gives a plain problem text.
  if (entry->otp.empty()) {
    outcome.problem = storage::quote_title(entry->title) + " has no one-time code";
    return outcome;
  }
  const storage::otp::Parameters parameters = storage::otp::parse(entry->otp);
  // The code and its remaining seconds use the same `now`; two clock readings could straddle a
  // change of code and pair an old code with a new countdown.
  outcome.secret = storage::otp::code(parameters, now);
  outcome.seconds_left = storage::otp::seconds_left(parameters, now);
  return outcome;
}

Outcome act(const storage::Vault& vault, const Check& /*request*/, std::int64_t now) {
  Outcome outcome;
  outcome.report = storage::health::check(vault.entries(), now);
  return outcome;
}

Outcome act(const storage::Vault& /*vault*/, const Generate& /*request*/, std::int64_t /*now*/) {
  return generate();
}

}  // namespace

// The names must stand in the order of Request's alternatives, as index() selects them. The
// assertion compares only the counts, so two swapped names would still compile and mislabel both
// requests.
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

// Lists the requests that only read, so a new kind counts as changing until it is added here. The
// answer concerns the kind of request, not its result: a Save that alters nothing still gives
// true.
bool changes(const Request& request) {
  return !std::holds_alternative<Export>(request) && !std::holds_alternative<Check>(request) &&
         !std::holds_alternative<Code>(request) && !std::holds_alternative<Generate>(request);
}

// The overload is chosen at compile time for every alternative, so a Request type without a
// matching act() does not build.
Outcome perform(storage::Vault& vault, const Request& request, std::int64_t now) {
  return std::visit([&](const auto& action) { return act(vault, action, now); }, request);
}

// Needs no vault. A run that keeps failing throws after the retries are used up, and a failed
// random source throws at once.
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
    // The cast matters for bytes above 127: where char is signed they are negative, and toupper is
    // undefined for those. "merged 2 entries" becomes "Merged 2 entries.", and an empty clause
    // becomes a lone full stop.
    clause.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(clause.front())));
  }
  clause += '.';
  return clause;
}

}  // namespace vorlask::session
