/*
 * Finds the conflict copies beside a vault by the exact shape of their file names, merges each
 * into the open vault and deletes it afterwards. merge_conflict_copies() drives this:
 * conflict_copies() lists the folder, merge_copy() opens, merges and removes one copy, and told()
 * puts its result into words. A copy of the vault is deleted only after merge_into() has returned,
 * while a copy of the backup is deleted without being opened. merge_into() saves through change()
 * and so under the vault's lock; write_merged() calls save_document() directly and takes no lock.
 */
#include "storage/sync.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "storage/durable_files.h"
#include "storage/vault_access.h"
#include "storage/vault_file.h"

namespace vorlask::storage {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number written by the `count` digits at `text`'s `at`, or -1.
int number_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) {
    // Callers pass the -1 on untested: real_date() and real_time() refuse negative numbers, so a
    // short or non-digit field fails there.
    return -1;
  }
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) {
      return -1;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool real_date(int year, int month, int day) {
  constexpr std::array<int, 12> kDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it is used as an index, so month - 1 stays within 0 to 11.
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > kDays[static_cast<std::size_t>(month - 1)]) {
    return false;
  }
  // The table lets 29 February through for every year, and this decides it: 2000 passes as a
  // multiple of 400, 1900 fails as a multiple of 100 only.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day <= 28 || leap;
}

bool real_time(int hour, int minute, int second) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// YYYYMMDD, or YYYY-MM-DD when `dashes`, exactly.
bool is_date(std::string_view text, bool dashes) {
  // Each dash shifts what follows by one: without dashes the month starts at 4 and the day at 6 of
  // 8 characters, with them at 5 and 8 of 10. The size is tested first, so that text[4] and
  // text[7] exist.
  const std::size_t step = dashes ? 1 : 0;
  if (text.size() != 8 + 2 * step || (dashes && (text[4] != '-' || text[7] != '-'))) {
    return false;
  }
  return real_date(number_at(text, 0, 4), number_at(text, 4 + step, 2),
                   number_at(text, 6 + 2 * step, 2));
}

// HHMMSS, exactly.
bool is_time(std::string_view text) {
  return text.size() == 6 &&
         real_time(number_at(text, 0, 2), number_at(text, 2, 2), number_at(text, 4, 2));
}

// The start of a Syncthing device id: 7 characters of its base32 alphabet.
bool is_device(std::string_view text) {
  return text.size() == 7 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
         });
}

// A Dropbox user's name as it shows in a copy's name.
bool is_user(std::string_view text) {
  // Bytes from 0x80 up pass, so names in UTF-8 are accepted; without the cast, a signed char would
  // make them negative and count them as control characters.
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return c == '(' || c == ')' || c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// ".sync-conflict-YYYYMMDD-HHMMSS-DEVICE"
bool is_syncthing_mark(std::string_view mark) {
  constexpr std::string_view kStart = ".sync-conflict-";
  if (!mark.starts_with(kStart)) {
    return false;
  }
  mark.remove_prefix(kStart.size());
  // After the prefix 23 characters must remain: date at 0 to 7, dash at 8, time at 9 to 14, dash
  // at 15, device at 16 to 22. The size comes first because substr() throws when its start lies
  // past the end.
  return mark.size() == 8 + 1 + 6 + 1 + 7 && is_date(mark.substr(0, 8), false) && mark[8] == '-' &&
         is_time(mark.substr(9, 6)) && mark[15] == '-' && is_device(mark.substr(16));
}

// " (conflicted copy YYYY-MM-DD HHMMSS)"
bool is_nextcloud_mark(std::string_view mark) {
  constexpr std::string_view kStart = " (conflicted copy ";
  if (!mark.starts_with(kStart) || !mark.ends_with(')')) {
    return false;
  }
  mark.remove_prefix(kStart.size());
  mark.remove_suffix(1);
  // 17 characters are left: the date at 0 to 9, a space at 10 and the time at 11 to 16.
  return mark.size() == 10 + 1 + 6 && is_date(mark.substr(0, 10), true) && mark[10] == ' ' &&
         is_time(mark.substr(11));
}

// " (USER's conflicted copy YYYY-MM-DD)"
bool is_dropbox_mark(std::string_view mark) {
  constexpr std::string_view kStart = " (";
  constexpr std::string_view kMiddle = "'s conflicted copy ";
  // 19 + 10 + 1 = 30 characters. The mark is split from its end because only the user's name
  // varies in length: with a name of 4 characters the whole mark has 2 + 4 + 30 = 36.
  constexpr std::size_t kEnd = kMiddle.size() + 10 + 1;  // and the date and ')'
  // The length test keeps the unsigned subtractions below from wrapping around.
  if (!mark.starts_with(kStart) || !mark.ends_with(')') || mark.size() < kStart.size() + kEnd) {
    return false;
  }
  const std::string_view end = mark.substr(mark.size() - kEnd);
  return end.starts_with(kMiddle) && is_date(end.substr(kMiddle.size(), 10), true) &&
         is_user(mark.substr(kStart.size(), mark.size() - kStart.size() - kEnd));
}

// Whether `name` is a conflict copy's name of the file named `original`.
bool is_copy_of(std::string_view name, std::string_view original) {
  // Every tool marks the copy before the last extension.
  const std::size_t dot = original.rfind('.');
  // A name whose only dot comes first, such as ".vault", has no extension: all of it is the stem,
  // and the mark is expected at its very end.
  const std::size_t split = dot == std::string_view::npos || dot == 0 ? original.size() : dot;
  const std::string_view stem = original.substr(0, split);
  const std::string_view extension = original.substr(split);
  // Being longer than the original guarantees that stem and extension don't overlap in `name`, so
  // the length of the mark below is at least 1 and can't wrap around.
  if (name.size() <= original.size() || !name.starts_with(stem) || !name.ends_with(extension)) {
    return false;
  }
  const std::string_view mark =
      name.substr(stem.size(), name.size() - stem.size() - extension.size());
  return is_syncthing_mark(mark) || is_nextcloud_mark(mark) || is_dropbox_mark(mark);
}

// Whether `vault` is the file used when none is named.
bool is_default_vault(const std::filesystem::path& vault) {
  try {
    std::error_code error;
    // A comparison that fails gives false as well. told() then names the vault in its command,
    // which is right for the default vault too.
    return std::filesystem::equivalent(files::default_vault_path(), vault, error);
  } catch (const VaultFileError&) {
    return false;  // without a home folder there is no default
  }
}

// Removes the copy; says why when it can't.
std::string remove_copy(const std::filesystem::path& path) {
  std::error_code error;
  // A file that is already gone is no error to remove(), so it counts as removed.
  std::filesystem::remove(path, error);
  if (error) {
    std::string reason = "cannot remove '";
    reason += path.string();
    reason += "': ";
    reason += error.message();
    return reason;
  }
  return {};
}

// Takes one copy from file to outcome. Each early return leaves the copy in place, except the one
// for backups, and exceptions not caught here end the whole run of merge_conflict_copies().
CopyResult merge_copy(Vault& vault, const ConflictCopy& copy, const Secret& password_key) {
  CopyResult result;
  result.path = copy.path;
  if (copy.of == CopyOf::backup) {
    result.reason = remove_copy(copy.path);
    result.outcome = result.reason.empty() ? CopyOutcome::backup_removed : CopyOutcome::backup_kept;
    return result;
  }
  // Declared outside the try so that the handlers below cover only reading and opening; a failure
  // of the merge itself gets another outcome.
  std::optional<Vault> other;
  try {
    const Sealed sealed = read_sealed(copy.path);
    const Sealed& own = VaultAccess::sealed(vault);
    // `password_key` was derived from the vault's own salt and parameters, so it can only fit a
    // copy that has the same ones. Comparing them first tells another key from a wrong password
    // without running scrypt.
    if (sealed.salt != own.salt || sealed.kdf.n != own.kdf.n || sealed.kdf.r != own.kdf.r ||
        sealed.kdf.p != own.kdf.p) {
      result.outcome = CopyOutcome::other_key;
      return result;
    }
    // The copy is opened with the vault key from its own key token, which may differ from the
    // vault's; the merged entries are sealed under the vault's key again.
    other.emplace(open(copy.path, sealed, password_key));
  } catch (const WrongPasswordError& error) {
    result.outcome = CopyOutcome::wrong_password;
    result.reason = error.reason();
    return result;
  } catch (const VaultFormatError& error) {
    result.outcome = CopyOutcome::unreadable;
    result.reason = error.reason();
    return result;
  } catch (const VaultFileError& error) {
    result.outcome = CopyOutcome::unreadable;
    result.reason = error.reason();
    return result;
  }
  try {
    // This also returns normally when the copy held nothing new, and the copy is then removed like
    // any other.
    result.report = merge_into(vault, other->document());
  } catch (const FolderSyncError& error) {
    // The merge is saved, but a crash might still undo it: the copy stays
    // until an unlock finds it merged.
    result.outcome = CopyOutcome::not_merged;
    result.reason = error.reason();
    return result;
  } catch (const VaultFileError& error) {
    result.outcome = CopyOutcome::not_merged;
    result.reason = error.reason();
    return result;
  } catch (const VaultFormatError& error) {
    result.outcome = CopyOutcome::not_merged;
    result.reason = error.reason();
    return result;
  } catch (const EntryError& error) {
    result.outcome = CopyOutcome::not_merged;
    result.reason = error.reason();
    return result;
  }
  // Reached only once the merge is saved or was not needed. An empty reason means that the copy is
  // gone.
  result.reason = remove_copy(copy.path);
  result.outcome = result.reason.empty() ? CopyOutcome::merged : CopyOutcome::merged_kept;
  return result;
}

}  // namespace

MergeReport merge_into(Vault& vault, const Document& other) {
  MergeReport report;
  // The edit can only return a bool to change(), so the report leaves through the capture. It is
  // set before the early return and so is filled in even when nothing is saved.
  change(vault, [&](Document& document, std::int64_t /*now*/) {
    Merged merged = merge(document, other);
    report = std::move(merged.report);
    if (!merged.changed) {
      return false;
    }
    document = std::move(merged.document);
    return true;
  });
  return report;
}

std::optional<CopyOf> conflict_copy_of(std::string_view name, std::string_view vault_name) {
  // With an empty name, stem and extension would be empty too, and a file named by nothing but a
  // mark would pass as a copy.
  if (vault_name.empty()) {
    return std::nullopt;
  }
  if (is_copy_of(name, vault_name)) {
    return CopyOf::vault;
  }
  // For "vault.json" this looks for marks between "vault.json" and ".bak". The test above can't
  // have taken such a name, since it wants ".json" at the end.
  std::string backup(vault_name);
  backup += ".bak";
  if (is_copy_of(name, backup)) {
    return CopyOf::backup;
  }
  return std::nullopt;
}

std::vector<ConflictCopy> conflict_copies(const std::filesystem::path& vault) {
  std::vector<ConflictCopy> copies;
  const std::string vault_name = vault.filename().string();
  std::filesystem::path folder = vault.parent_path();
  // A bare file name has no parent path, and an empty path can't be listed.
  if (folder.empty()) {
    folder = ".";
  }
  std::error_code error;
  std::filesystem::directory_iterator item(folder, error);
  // An error while opening the folder skips the loop; one while stepping ends it, and the copies
  // found so far are kept.
  for (; !error && item != std::filesystem::directory_iterator(); item.increment(error)) {
    const std::optional<CopyOf> of = conflict_copy_of(item->path().filename().string(), vault_name);
    std::error_code ignored;  // a file gone meanwhile is no copy
    // symlink_status() doesn't follow links, so a symbolic link with a copy's name is passed over.
    if (of && item->symlink_status(ignored).type() == std::filesystem::file_type::regular) {
      copies.push_back({item->path(), *of});
    }
  }
  // Directory order is unspecified; sorting makes the order of the merges repeatable.
  std::sort(copies.begin(), copies.end(), [](const ConflictCopy& a, const ConflictCopy& b) {
    return a.path.filename() < b.path.filename();
  });
  return copies;
}

std::vector<CopyResult> merge_conflict_copies(Vault& vault, const Secret& password_key,
                                              const std::filesystem::path& except) {
  const std::filesystem::path skipped = except.empty() ? except : files::real_path(except);
  std::vector<CopyResult> results;
  // The list is complete before the first merge, so files written or removed by the merges don't
  // disturb the directory walk. Each merge builds on what the ones before it saved.
  for (const ConflictCopy& copy : conflict_copies(vault.path())) {
    if (!skipped.empty() && files::real_path(copy.path) == skipped) {
      continue;
    }
    results.push_back(merge_copy(vault, copy, password_key));
  }
  return results;
}

std::string merge_summary(const MergeReport& report) {
  std::string text = std::to_string(report.added);
  text += " added, ";
  text += std::to_string(report.updated);
  text += " updated, ";
  text += std::to_string(report.removed);
  text += " removed, ";
  text += std::to_string(report.kept_in_history);
  text += " kept in history";
  const auto name = [&text](const char* what, const std::vector<std::string>& titles) {
    if (titles.empty()) {
      return;
    }
    text += what;
    for (const std::string& title : titles) {
      // Compares addresses, not texts, to spot the first element, so that equal titles still get
      // their comma.
      text += &title == titles.data() ? "" : ", ";
      text += quote_title(title);
    }
  };
  name("; moved to the trash: ", report.trashed);
  name("; now held twice (vorlask-cli vault ls --ids tells them apart): ", report.doubled);
  return text;
}

std::string shell_quoted(const std::filesystem::path& path) {
  std::string text = "'";
  for (const char c : printable(path.string())) {
    if (c == '\'') {
      // A single-quoted shell string can't hold a single quote: this closes the string, adds an
      // escaped quote and opens it again, so that it's becomes 'it'\''s'.
      text += "'\\''";
    } else {
      text += c;
    }
  }
  text += '\'';
  return text;
}

std::string told(const CopyResult& result, const std::filesystem::path& vault) {
  std::string copy = "the sync conflict copy '";
  copy += printable(result.path.string());
  copy += '\'';
  std::string text;
  // Used for the two outcomes that another password may solve; the others give their reason
  // instead of a command.
  const auto merge_by_hand = [&](const char* why) {
    text = copy;
    text += why;
    text += ": merge it with vorlask-cli vault ";
    if (!is_default_vault(vault)) {
      text += "--vault ";
      text += shell_quoted(vault);
      text += ' ';
    }
    text += "merge ";
    text += shell_quoted(result.path);
  };
  // There is no default case: an outcome added to CopyOutcome without a case here would give an
  // empty sentence.
  switch (result.outcome) {
    case CopyOutcome::merged:
    case CopyOutcome::merged_kept:
      text = "merged ";
      text += copy;
      text += ": ";
      text += merge_summary(result.report);
      if (result.outcome == CopyOutcome::merged_kept) {
        text += "; but ";
        text += result.reason;
      }
      break;
    case CopyOutcome::other_key:
      merge_by_hand(" was sealed under another master password");
      break;
    case CopyOutcome::wrong_password:
      merge_by_hand(" doesn't open with this master password");
      break;
    case CopyOutcome::unreadable:
      text = copy;
      text += " was left as it is: ";
      text += result.reason;
      break;
    case CopyOutcome::not_merged:
      text = copy;
      text += " was not merged and stays: ";
      text += result.reason;
      break;
    case CopyOutcome::backup_removed:
      text = "removed ";
      text += copy;
      text += " of the backup";
      break;
    case CopyOutcome::backup_kept:
      text = copy;
      text += " of the backup stays: ";
      text += result.reason;
      break;
  }
  return text;
}

MergeReport write_merged(Vault& ours, const Document& theirs) {
  constexpr const char* kWhere = "storage::write_merged";
  Merged merged = merge(ours.document(), theirs);
  if (!merged.changed) {
    // The move is spelled out because returning a member of a local object would copy it.
    return std::move(merged.report);  // the file holds the merge already
  }
  // The header is taken from `ours` as it was opened, not read again, so nobody else may write the
  // file between opening it and this call.
  save_document(ours, VaultAccess::sealed(ours), std::move(merged.document), files::Backup::none,
                kWhere);
  return std::move(merged.report);
}

}  // namespace vorlask::storage
