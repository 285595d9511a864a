// One vault changed apart on several devices: another copy merged into the
// vault, the conflict copies that sync tools leave beside it, and a merge
// written into a file that is not a vault's home (git's merge driver).
// Nothing here loses an entry: a copy goes only once the vault holds it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/entries.h"
#include "storage/merge.h"
#include "storage/vault.h"

namespace vorlask::storage {

// What a merge did to the vault it went into, as Merged counts it.
struct MergeCounts {
  std::size_t added = 0;
  std::size_t updated = 0;
  std::size_t removed = 0;
  std::size_t kept_in_history = 0;
};

// `merged`'s counts without its document.
MergeCounts counts_of(const Merged& merged);

// Merges `other` (the entries of another copy of the vault) into `vault`,
// as one change(): under the vault's lock, into the entries as saved last.
// Nothing is written when the merge changes nothing. Returns what the merge
// did. Throws as change() does, and EntryError as merge() does (nothing is
// saved then).
MergeCounts merge_into(Vault& vault, const Document& other);

// What a sync tool's conflict copy beside a vault file is a copy of.
enum class CopyOf {
  vault,   // the vault file: merged, then removed
  backup,  // its backup "<vault>.bak": removed unread, as a new backup comes with every save
};

// Whether the file name `name` is a sync tool's conflict copy of the vault
// file named `vault_name` or of its backup, and of which. With STEM the name
// (the vault's, or "<vault>.bak") up to its last dot and EXT the rest from
// that dot (so "vault" and ".json" for "vault.json", "vault.json" and ".bak"
// for its backup), the names are exactly:
//   Syncthing:           STEM.sync-conflict-YYYYMMDD-HHMMSS-DEVICE EXT
//                        (DEVICE: 7 of A-Z and 2-7, the device id's start)
//   Nextcloud, ownCloud: STEM (conflicted copy YYYY-MM-DD HHMMSS)EXT
//   Dropbox:             STEM (USER's conflicted copy YYYY-MM-DD)EXT
//                        (USER: text without parentheses, slashes or
//                        control characters, not empty)
// with real months, days and times of day. Anything else is not a copy.
std::optional<CopyOf> conflict_copy_of(std::string_view name, std::string_view vault_name);

// A conflict copy found beside a vault file.
struct ConflictCopy {
  std::filesystem::path path;
  CopyOf of = CopyOf::vault;
};

// The conflict copies (conflict_copy_of()) of the vault file `vault` in its
// folder, regular files only, sorted by name. Nothing when the folder can't
// be read.
std::vector<ConflictCopy> conflict_copies(const std::filesystem::path& vault);

// What became of one conflict copy.
enum class CopyOutcome {
  merged,          // merged into the vault, then removed
  merged_kept,     // merged into the vault, but it could not be removed (see reason)
  wrong_password,  // left in place: it doesn't open with the master password
  unreadable,      // left in place: damaged, or not a vault this program reads
  not_merged,      // left in place: the merge could not be saved (see reason)
  backup_removed,  // a copy of the backup, removed unread
  backup_kept,     // a copy of the backup that could not be removed (see reason)
};

// One conflict copy and what became of it.
struct CopyResult {
  std::filesystem::path path;
  CopyOutcome outcome = CopyOutcome::merged;
  MergeCounts counts;  // what merging it did (merged, merged_kept)
  std::string reason;  // why it is still there, in words; empty when it went
};

// What every unlock runs once the vault is open with `password`: each
// conflict copy of the vault that opens with `password` (derived with the
// copy's own salt and parameters, each pair once) is merged into the vault
// (merge_into()), then removed; a copy that doesn't open, is damaged, or
// whose merge could not be saved is left in place; copies of the backup are
// removed. The copy at `except`, when given, is left alone (a caller merging
// it by itself). Returns one result for each copy, in name order. Throws
// PasswordChangedError when the vault's master password changed since it
// was unlocked, PlatformError when a primitive fails; other failures are
// results.
std::vector<CopyResult> merge_conflict_copies(Vault& vault, std::string_view password,
                                              const std::filesystem::path& except = {});

// "N added, M updated, K removed, H kept in history", for `counts`.
std::string merge_summary(const MergeCounts& counts);

// `path` between single quotes as a POSIX shell reads it, so that a command
// shown with it can be pasted; control characters escaped as printable()
// does.
std::string shell_quoted(const std::filesystem::path& path);

// What became of `result`, as one sentence without its capital and full
// stop, such as "merged the sync conflict copy '…': 1 added, …"; the same
// words in the command line and the window.
std::string told(const CopyResult& result);

// Merges `theirs` into the vault `ours` and puts the result in place as its
// file whole, under its vault key, without a lock or a backup beside it: for
// a file that is not a vault's home, such as the temporary file of git's
// merge driver. `ours` then holds what was written. Returns what the merge
// did. Throws EntryError as merge() does and when the result would be larger
// than kMaxVaultFileSize, VaultFileError when the file can't be written:
// the file is unchanged then, and so is `ours`. FolderSyncError when only
// the last sync failed (the merge is in place, and `ours` holds it).
MergeCounts write_merged(Vault& ours, const Document& theirs);

}  // namespace vorlask::storage
