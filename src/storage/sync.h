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

// Merges `other` (the entries of another copy of the vault) into `vault`,
// as one change(): under the vault's lock, into the entries as saved last.
// Nothing is written when the merge changes nothing. Returns what the merge
// did. Throws as change() does, and EntryError as merge() does (nothing is
// saved then).
MergeReport merge_into(Vault& vault, const Document& other);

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
  other_key,       // left in place: it is sealed under another master password or salt
  wrong_password,  // left in place: its salt is the vault's, but it doesn't open with its key
  unreadable,      // left in place: damaged, or not a vault this program reads
  not_merged,      // left in place: the merge could not be saved (see reason)
  backup_removed,  // a copy of the backup, removed unread
  backup_kept,     // a copy of the backup that could not be removed (see reason)
};

// One conflict copy and what became of it.
struct CopyResult {
  std::filesystem::path path;
  CopyOutcome outcome = CopyOutcome::merged;
  MergeReport report;  // what merging it did (merged, merged_kept)
  std::string reason;  // why it is still there, in words; empty when it went
};

// What every unlock runs once the vault is open with `password_key`, the
// key that unlocking derived: each conflict copy of the vault sealed under
// the same salt and parameters opens with that key and is merged into the
// vault (merge_into()), then removed. No other key is derived, so that
// files put beside the vault cost no key derivation: a copy under another
// salt or parameters (another master password) is left in place, and so is
// one that doesn't open, is damaged, or whose merge could not be saved;
// copies of the backup are removed. The copy at `except`, when given, is
// left alone (a caller merging it by itself). Returns one result for each
// copy, in name order. Throws PasswordChangedError when the vault's master
// password changed since it was unlocked, PlatformError when a primitive
// fails; other failures are results.
std::vector<CopyResult> merge_conflict_copies(Vault& vault, const Secret& password_key,
                                              const std::filesystem::path& except = {});

// "N added, M updated, K removed, H kept in history", for `report`, then
// the titles it moved to the trash and those it now holds twice, if any.
std::string merge_summary(const MergeReport& report);

// `path` between single quotes as a POSIX shell reads it, so that a command
// shown with it can be pasted; control characters escaped as printable()
// does.
std::string shell_quoted(const std::filesystem::path& path);

// What became of `result`, a copy beside the vault file `vault`, as one
// sentence without its capital and full stop, such as "merged the sync
// conflict copy '…': 1 added, …"; the same words in the command line and
// the window. A copy that needs another master password is told with the
// command that merges it, naming the vault unless it is the default one.
std::string told(const CopyResult& result, const std::filesystem::path& vault);

// Merges `theirs` into the vault `ours` and puts the result in place as its
// file whole, under its vault key, without a lock or a backup beside it: for
// a file that is not a vault's home, such as the temporary file of git's
// merge driver. `ours` then holds what was written. Returns what the merge
// did. Throws EntryError as merge() does and when the result would be larger
// than kMaxVaultFileSize, VaultFileError when the file can't be written:
// the file is unchanged then, and so is `ours`. FolderSyncError when only
// the last sync failed (the merge is in place, and `ours` holds it).
MergeReport write_merged(Vault& ours, const Document& theirs);

}  // namespace vorlask::storage
