// Every user action on an unlocked vault, as a request and an outcome, both
// plain data: the windows, the command line and the agent send the same
// requests, and each action's rule is written here once. A request that
// changes entries is one storage::change(), so that it is checked against
// the vault as it reads it again under its lock, and what another program
// saved meanwhile is kept.
//
// Thread safety: perform() may run on any thread, one call per vault at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "storage/entries.h"
#include "storage/health.h"
#include "storage/vault.h"

namespace vorlask::session {

// Saves `texts` as the entry `seen` (as it was shown when the typing began),
// or adds it when `seen.id` is "". When the entry changed elsewhere
// meanwhile, the version saved there joins its history.
struct Save {
  storage::Entry seen;
  storage::Version texts;
};
// Moves the entry `id` to the trash.
struct Remove {
  std::string id;
};
// Brings the entry `id` back from the trash, with its history.
struct Undelete {
  std::string id;
};
// Deletes the entry `id` in the trash for good; with `live_too`, a live
// entry of that id too (vorlask-cli's rm --purge names either).
struct Purge {
  std::string id;
  bool live_too = false;
};
// Deletes every entry in the trash for good.
struct EmptyTrash {};
// Makes the earlier version `number` (from 1, newest first) of `seen`, the
// entry as it was shown, current again: refused when it changed since.
struct Restore {
  storage::Entry seen;
  std::size_t number = 0;
};
// Adds the entries of a CSV text read from `source` (a file name, for the
// summary).
struct Import {
  storage::Secret csv;
  std::string source;
};
// Writes every live entry as CSV to the new file `file`, which is never
// replaced; with no file, the outcome's secret holds the CSV.
struct Export {
  std::filesystem::path file;
};
// Merges `theirs`, the entries of another copy of the vault read from
// `file`, into the vault. A sync tool's conflict copy beside the vault has
// done its work then and is removed.
struct Merge {
  std::filesystem::path file;
  storage::Document theirs;
};
// The health report over the live entries.
struct Check {};
// The one-time code of the entry `id`.
struct Code {
  std::string id;
};
// A new password, as Quick Password makes it.
struct Generate {};

using Request = std::variant<Save, Remove, Undelete, Purge, EmptyTrash, Restore, Import, Export,
                             Merge, Check, Code, Generate>;

// The request's name in the words of the failure boxes and the trace
// ("Save", "Import"...).
const char* name(const Request& request);
// Whether `request` may change the vault's file.
bool changes(const Request& request);

// What a request found and did.
struct Outcome {
  // Why nothing was done, as a sentence for the user; "" when it was done.
  // Refusals the user can mend (no title, a title taken, gone elsewhere)
  // are problems; failures (a full disk, a damaged file) are thrown.
  std::string problem;
  bool changed = false;  // whether the vault's file changed
  std::string id;        // the entry saved, restored, removed or brought back
  storage::SecretText title;
  // Save: the entry was changed elsewhere since it was shown; that version
  // is its earlier version 1 now.
  bool changed_elsewhere = false;
  // Import, Merge, Export, EmptyTrash: what was done, as one sentence.
  std::string summary;
  // What the user should know although the request was done.
  std::string note;
  std::size_t count = 0;  // entries imported, exported or deleted for good
  // Generate: the password; Code: the code; Export without a file: the CSV.
  storage::Secret secret;
  std::int64_t seconds_left = 0;                  // Code: how long the code holds
  std::optional<storage::health::Report> report;  // Check
};

// Performs `request` on `vault`; `now` is the time of the one-time code and
// of the health report (changes take theirs from storage::change()). Throws
// what storage::change() throws, VaultFileError when an export can't be
// written, OtpError when an entry's stored code makes no code.
Outcome perform(storage::Vault& vault, const Request& request, std::int64_t now);

// What Generate does: it needs no vault.
Outcome generate();

// `text` between double quotes, as the sentences name titles; escaped as
// storage::printable() escapes it, so that a title can't reorder or break
// the sentence around it.
std::string in_quotes(std::string_view text);

// `clause` as a sentence: a capital first, a full stop last.
std::string sentence(std::string clause);

}  // namespace vorlask::session
