// One vault changed apart: another copy merged in, the sync tools' conflict
// copies beside it, and a merge written into git's temporary file. The
// merge of two documents itself is in vault_merge_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_contents.h"
#include "storage/sync.h"
#include "storage/vault.h"
#include "temp_folder.h"

namespace vorlask::storage {
namespace {

namespace fs = std::filesystem;

// The cheapest parameters within bounds, so that tests stay quick.
const ScryptParams kFast{std::uint64_t{1} << 14, 8, 1};
constexpr std::string_view kPassword = "correct horse battery staple";
constexpr std::string_view kOtherPassword = "another master password";

// In a folder listing sorted by name these three come out as Dropbox, Nextcloud, Syncthing: a
// space sorts before a dot, and the capital A before the small c. The tests below that index into
// results rely on that order.
constexpr const char* kSyncthingCopy = "vault.sync-conflict-20261215-163048-3NYKZMH.json";
constexpr const char* kNextcloudCopy = "vault (conflicted copy 2026-12-15 163048).json";
constexpr const char* kDropboxCopy = "vault (Alice Smith's conflicted copy 2026-12-15).json";

using testing::content_of;
using testing::names_in;
using testing::write_file;

// Keeps the order the entries come in, which is title order and not the order of adding, so the
// expected lists in the tests are sorted by title. A test that adds "here" before "from syncthing"
// still expects "from syncthing" first.
std::vector<std::string> titles(const Entries& entries) {
  std::vector<std::string> result;
  for (const Entry& entry : entries) {
    // Each title becomes a string of its own, so the list stays valid after a temporary vault, as
    // in titles(unlock(...).entries()), is gone.
    result.emplace_back(entry.title);
  }
  return result;
}

// Goes through change(), so the entry is in the vault's file as well as in memory when this
// returns. The fixtures depend on that: they copy the file, and a copy sees nothing that was not
// saved.
void add_titled(Vault& vault, std::string_view title, std::string_view password = "pw") {
  change(vault, [&](Document& document, std::int64_t now) {
    Entry entry;
    entry.title = title;
    entry.password = password;
    add(document, entry, now);
    return true;
  });
}

// One row of the name table: a file name, the name of the vault it lies beside, and what the file
// should be taken for. The same file name can be a copy for one vault and nothing for another, so
// both are given.
struct NameCase {
  const char* name;
  const char* vault;
  // No value means that the name is not a copy of this vault or of its backup, and has to be left
  // alone.
  std::optional<CopyOf> expected;
};

// The password key that unlocking the vault at `path` derives.
Secret key_of(const fs::path& path) { return derive_password_key(kPassword, read_sealed(path)); }

// A name that matches is later merged and deleted, or for a backup deleted without being read, so
// a false match costs a user's file. That is why the rows that must be refused outnumber the rest,
// many of them one detail away from a valid name.
TEST(ConflictCopyNames, MatchExactlyTheToolsNamesOfTheVaultAndItsBackup) {
  // Dates follow the calendar: 20240229 is a leap day and passes, while 20230229 and 2026-02-30
  // fail. Times are checked too: 243048 has hour 24 and 166048 has minute 60. Syncthing's device
  // id is seven characters from the capitals and the digits 2 to 7, so 2345672 passes, but
  // 3NYKZM1, the lower-case form and ids of six or eight characters do not.
  const std::vector<NameCase> cases = {
      // The vault's own copies.
      {kSyncthingCopy, "vault.json", CopyOf::vault},
      {"vault.sync-conflict-20240229-235959-ABCDEFG.json", "vault.json", CopyOf::vault},
      {"vault.sync-conflict-20261215-000000-2345672.json", "vault.json", CopyOf::vault},
      {kNextcloudCopy, "vault.json", CopyOf::vault},
      {kDropboxCopy, "vault.json", CopyOf::vault},
      {"vault (bob's conflicted copy 2026-01-31).json", "vault.json", CopyOf::vault},
      {"my.vault.sync-conflict-20261215-163048-3NYKZMH.json", "my.vault.json", CopyOf::vault},
      {"keys.sync-conflict-20261215-163048-3NYKZMH.db", "keys.db", CopyOf::vault},
      {"keys.sync-conflict-20261215-163048-3NYKZMH", "keys", CopyOf::vault},
      // The backup's copies: the mark goes before ".bak".
      {"vault.json.sync-conflict-20261215-163048-3NYKZMH.bak", "vault.json", CopyOf::backup},
      {"vault.json (conflicted copy 2026-12-15 163048).bak", "vault.json", CopyOf::backup},
      {"vault.json (bob's conflicted copy 2026-12-15).bak", "vault.json", CopyOf::backup},
      // Near misses: the files themselves and their companions.
      {"vault.json", "vault.json", std::nullopt},
      {"vault.json.bak", "vault.json", std::nullopt},
      {"vault.json.lock", "vault.json", std::nullopt},
      {".vault.json.new-AbC123", "vault.json", std::nullopt},
      // Another file's copy.
      {"other.sync-conflict-20261215-163048-3NYKZMH.json", "vault.json", std::nullopt},
      {"myvault.sync-conflict-20261215-163048-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-163048-3NYKZMH.json", "vault2.json", std::nullopt},
      // The mark in the wrong place, or the extension changed.
      {"vault.json.sync-conflict-20261215-163048-3NYKZMH", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-163048-3NYKZMH.json.bak", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-163048-3NYKZMH.txt", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-163048-3NYKZMH.json~", "vault.json", std::nullopt},
      {"vault.json (conflicted copy 2026-12-15 163048)", "vault.json", std::nullopt},
      // Syncthing: dates, times and device ids that are not.
      {"vault.sync-conflict-2026121-163048-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261315-163048-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261232-163048-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20230229-163048-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-243048-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-166048-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-1630480-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-163048-3nykzmh.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-163048-3NYKZM1.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-163048-3NYKZMHX.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-163048-3NYKZM.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215-163048.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-20261215_163048-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.Sync-Conflict-20261215-163048-3NYKZMH.json", "vault.json", std::nullopt},
      {"vault.sync-conflict-2026-12-15-163048-3NYKZMH.json", "vault.json", std::nullopt},
      // Nextcloud and ownCloud.
      {"vault (conflicted copy 2026-12-15 16304).json", "vault.json", std::nullopt},
      {"vault (conflicted copy 2026-12-15 163048) .json", "vault.json", std::nullopt},
      {"vault(conflicted copy 2026-12-15 163048).json", "vault.json", std::nullopt},
      {"vault (conflicted copy 2026-13-15 163048).json", "vault.json", std::nullopt},
      {"vault (conflicted copy 20261215 163048).json", "vault.json", std::nullopt},
      {"vault (conflicted copy 2026-12-15 16:30:48).json", "vault.json", std::nullopt},
      {"vault (Conflicted Copy 2026-12-15 163048).json", "vault.json", std::nullopt},
      {"vault (conflicted copy 2026-12-15).json", "vault.json", std::nullopt},
      // Dropbox.
      {"vault ('s conflicted copy 2026-12-15).json", "vault.json", std::nullopt},
      {"vault (bob's conflicted copy 2026-12-15 163048).json", "vault.json", std::nullopt},
      {"vault (bob's conflicted copy 2026-02-30).json", "vault.json", std::nullopt},
      {"vault (bob (work)'s conflicted copy 2026-12-15).json", "vault.json", std::nullopt},
      {"vault (bob\ts conflicted copy 2026-12-15).json", "vault.json", std::nullopt},
      {"vault (bob's conflicted copy 2026-12-15) (1).json", "vault.json", std::nullopt},
      {"vault (bob's copy 2026-12-15).json", "vault.json", std::nullopt},
      // A copy of a copy is not the vault's.
      {"vault.sync-conflict-20261215-163048-3NYKZMH.sync-conflict-20261216-163048-3NYKZMH.json",
       "vault.json", std::nullopt},
  };
  for (const NameCase& c : cases) {
    // The trace names both files, because a failing comparison of the optional values alone would
    // not tell which row it came from.
    SCOPED_TRACE(std::string(c.name) + " beside " + c.vault);
    EXPECT_EQ(conflict_copy_of(c.name, c.vault), c.expected);
  }
}

// Gives each test a fresh vault without entries in its own folder, so the titles a test expects
// are exactly those it added. Tests unlock the vault themselves, since the one create() returns is
// dropped here.
class VaultSyncTest : public vorlask::testing::TempFolderTest {
 protected:
  void SetUp() override {
    // Has to run first: the vault's path is built on dir_, which belongs to the base class.
    TempFolderTest::SetUp();
    vault_path_ = dir_ / "vault.json";
    create(vault_path_, kPassword, kFast);
  }

  // A copy of the vault as it is now, kept in its own folder so that changes
  // to it leave nothing beside the vault, then put at `name` when asked.
  fs::path copy_now(std::string_view name) {
    const fs::path apart = dir_ / "apart";
    // Does not fail when the folder is there already, so a test can take several copies, one call
    // after another.
    fs::create_directories(apart);
    fs::path copy = apart / name;
    // The copy is byte for byte, so it keeps the vault's salt and parameters. The key from
    // key_of(vault_path_) therefore opens it too, which is what lets merge_conflict_copies work
    // with a single key.
    fs::copy_file(vault_path_, copy, fs::copy_options::overwrite_existing);
    return copy;
  }

  // Moves the copy alone under the same file name, which is what marks it as a conflict copy. The
  // lock and backup that came from changing it stay behind in "apart". The tests let the Vault
  // opened on the copy go out of scope before they call this.
  fs::path into_place(const fs::path& copy) {
    fs::path placed = dir_ / copy.filename();
    fs::rename(copy, placed);
    return placed;
  }

  fs::path vault_path_;
};

TEST_F(VaultSyncTest, MergeIntoAddsTheOtherSidesEntriesAndWritesNothingWhenNothingChanges) {
  Vault vault = unlock(vault_path_, kPassword);
  add_titled(vault, "both");
  // The moment of copying matters: "both" is in the two files under one id, while "mine" comes
  // later and is unknown to the copy. The merge must not take its absence there for a removal.
  const fs::path copy = copy_now("copy.json");
  add_titled(vault, "mine");
  Vault other = unlock(copy, kPassword);
  add_titled(other, "theirs");

  // The counts tell what changed in the vault, not how the two sides differ: only "theirs" is new
  // to it, and "mine" is not counted.
  const MergeReport counts = merge_into(vault, other.document());
  EXPECT_EQ(counts.added, 1U);
  EXPECT_EQ(counts.updated, 0U);
  EXPECT_EQ(counts.removed, 0U);
  // Unlocks the file again, so that this checks what was saved and not only what the open vault
  // holds in memory.
  EXPECT_EQ(titles(unlock(vault_path_, kPassword).entries()),
            (std::vector<std::string>{"both", "mine", "theirs"}));

  // Again: the vault holds it all, so the file and its backup stay as they are.
  const std::string before = content_of(vault_path_);
  // The path is copied first because += would change vault_path_ itself. It also appends without a
  // separator, giving "vault.json.bak", where / would name a file inside a folder.
  const std::string backup = content_of(fs::path(vault_path_) += ".bak");
  const MergeReport again = merge_into(vault, other.document());
  // All four counts are checked through their sum; they are unsigned, so none can cancel out
  // another.
  EXPECT_EQ(again.added + again.updated + again.removed + again.kept_in_history, 0U);
  EXPECT_EQ(content_of(vault_path_), before);
  EXPECT_EQ(content_of(fs::path(vault_path_) += ".bak"), backup);
}

TEST_F(VaultSyncTest, MergeIntoCountsAnUpdateAndARemoval) {
  Vault vault = unlock(vault_path_, kPassword);
  add_titled(vault, "changed", "old");
  add_titled(vault, "removed");
  // Copied after both entries were saved, so each side knows them under the same ids. Without that
  // the merge would see additions and not an update and a removal.
  const fs::path copy = copy_now("copy.json");
  Vault other = unlock(copy, kPassword);
  const std::string changed_id = other.entries()[0].id;  // in title order
  const std::string removed_id = other.entries()[1].id;
  change(other, [&](Document& document, std::int64_t now) {
    // Starts from the entry's present texts, so that only the password differs and the title is
    // still "changed" when the merged file is checked.
    Version texts = *find_id(document.entries, changed_id);
    texts.password = "new";
    // Later than anything the vault saw, so that this side's changes win.
    const bool updated = update(document, changed_id, texts, now + 10);
    // The removal has to reach the merge as something recorded in the document. A mere absence
    // would look like an entry the other side never had, and such entries are kept, as "mine" is
    // in the test above.
    remove(document, removed_id, now + 10);
    return updated;
  });

  const MergeReport counts = merge_into(vault, other.document());
  EXPECT_EQ(counts.added, 0U);
  EXPECT_EQ(counts.updated, 1U);
  EXPECT_EQ(counts.removed, 1U);
  // The password that lost, "old", is not dropped: it moves into the entry's history, and the
  // report counts it.
  EXPECT_EQ(counts.kept_in_history, 1U);
  const Vault merged = unlock(vault_path_, kPassword);
  ASSERT_EQ(titles(merged.entries()), std::vector<std::string>{"changed"});
  EXPECT_EQ(merged.entries()[0].password, "new");
  // An assertion that stops the test, since the next line reads the first element and an empty
  // history has none.
  ASSERT_EQ(merged.entries()[0].history.size(), 1U);
  EXPECT_EQ(merged.entries()[0].history[0].password, "old");
}

TEST_F(VaultSyncTest, ConflictCopiesAreFoundBesideTheVaultOnly) {
  // One letter is enough as content, because the search goes by name and kind of file and opens
  // nothing as a vault.
  write_file(dir_ / kSyncthingCopy, "x");
  write_file(dir_ / kDropboxCopy, "x");
  write_file(dir_ / "vault.json.sync-conflict-20261215-163048-3NYKZMH.bak", "x");
  write_file(dir_ / "unrelated.sync-conflict-20261215-163048-3NYKZMH.json", "x");
  fs::create_directory(dir_ / kNextcloudCopy);  // a folder is no copy
  fs::create_symlink(dir_ / kDropboxCopy,
                     dir_ / "vault.sync-conflict-20261215-163049-3NYKZMH.json");  // nor a link

  const std::vector<ConflictCopy> copies = conflict_copies(vault_path_);
  // In name order.
  ASSERT_EQ(copies.size(), 3U);
  // Character order decides: a space comes before a dot, and after "vault." the j of "json" comes
  // before the s of "sync-conflict". So the backup's copy lands between the two copies of the
  // vault.
  EXPECT_EQ(copies[0].path, dir_ / kDropboxCopy);
  EXPECT_EQ(copies[0].of, CopyOf::vault);
  EXPECT_EQ(copies[1].path, dir_ / "vault.json.sync-conflict-20261215-163048-3NYKZMH.bak");
  EXPECT_EQ(copies[1].of, CopyOf::backup);
  EXPECT_EQ(copies[2].path, dir_ / kSyncthingCopy);
  EXPECT_EQ(copies[2].of, CopyOf::vault);
}

TEST_F(VaultSyncTest, ACopyThatOpensIsMergedIntoTheVaultFileAndRemoved) {
  Vault vault = unlock(vault_path_, kPassword);
  add_titled(vault, "before");
  // Both copies are taken before "here" is added, so each holds "before" and, after the next
  // block, one entry of its own that the vault lacks.
  const fs::path syncthing = copy_now(kSyncthingCopy);
  const fs::path nextcloud = copy_now(kNextcloudCopy);
  add_titled(vault, "here");
  {
    Vault other = unlock(syncthing, kPassword);
    add_titled(other, "from syncthing", "s");
    Vault third = unlock(nextcloud, kPassword);
    add_titled(third, "from nextcloud", "n");
  }
  into_place(syncthing);
  into_place(nextcloud);

  // Copies are merged one after another into the same vault. Each report covers its own merge
  // alone, so each shows one entry added and not a running total of two.
  const std::vector<CopyResult> results = merge_conflict_copies(vault, key_of(vault_path_));
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[0].path, dir_ / kNextcloudCopy);
  EXPECT_EQ(results[1].path, dir_ / kSyncthingCopy);
  for (const CopyResult& result : results) {
    EXPECT_EQ(result.outcome, CopyOutcome::merged) << result.reason;
    EXPECT_EQ(result.report.added, 1U);
    EXPECT_EQ(result.reason, "");
  }
  // The copies are gone once merged. "apart" is only the test's own folder, and the lock and
  // backup belong to the vault.
  EXPECT_EQ(names_in(dir_),
            (std::vector<std::string>{"apart", "vault.json", "vault.json.bak", "vault.json.lock"}));
  const Vault merged = unlock(vault_path_, kPassword);
  EXPECT_EQ(titles(merged.entries()),
            (std::vector<std::string>{"before", "from nextcloud", "from syncthing", "here"}));
  // The open vault must hold the merge as well as the file; otherwise the next change made through
  // it would start from old entries.
  EXPECT_EQ(titles(vault.entries()), titles(merged.entries()));
}

// No key is derived for a copy: anyone who can put files beside the vault
// could otherwise make every unlock derive one for each.
TEST_F(VaultSyncTest, ACopyUnderAnotherSaltOrParametersIsLeftInPlaceUnread) {
  Vault vault = unlock(vault_path_, kPassword);
  add_titled(vault, "mine");
  const fs::path apart = dir_ / "apart";
  fs::create_directories(apart);
  {
    // The same password, another salt and n.
    Vault other = create(apart / kDropboxCopy, kPassword, {std::uint64_t{1} << 15, 8, 1});
    add_titled(other, "made apart");
    // Another password: another salt too.
    const fs::path copy = copy_now(kSyncthingCopy);
    Vault changed = unlock(copy, kPassword);
    // Covers the other way to differ: the parameters are the vault's own kFast, and only the new
    // salt tells that the vault's key does not fit.
    change_password(changed, kOtherPassword, kFast);
  }
  into_place(apart / kDropboxCopy);
  into_place(apart / kSyncthingCopy);
  const std::string vault_before = content_of(vault_path_);

  const std::vector<CopyResult> results = merge_conflict_copies(vault, key_of(vault_path_));
  ASSERT_EQ(results.size(), 2U);
  for (const CopyResult& result : results) {
    EXPECT_EQ(result.outcome, CopyOutcome::other_key) << result.path;
    EXPECT_TRUE(fs::exists(result.path));
    const std::string told_text = told(result, vault_path_);
    // The command must work when pasted into a shell, and the Dropbox name holds spaces,
    // parentheses and an apostrophe, hence the quoting. The vault is named with --vault because it
    // is not the default one.
    EXPECT_NE(told_text.find("merge it with vorlask-cli vault --vault " +
                             shell_quoted(vault_path_) + " merge " + shell_quoted(result.path)),
              std::string::npos)
        << told_text;
  }
  EXPECT_EQ(content_of(vault_path_), vault_before);
}

TEST_F(VaultSyncTest, ACopyUnderTheVaultsSaltThatFailsItsKeyIsLeftInPlace) {
  Vault vault = unlock(vault_path_, kPassword);
  add_titled(vault, "mine");
  // The vault's salt and parameters, and another vault's key token: a copy
  // tampered with, or made by a program that keeps the salt.
  const fs::path placed = dir_ / kSyncthingCopy;
  create(dir_ / "apart" / "other.json", kOtherPassword, kFast);
  // Only the key token is exchanged, so the salt and parameters still match and the copy gets past
  // the check that gives other_key. The vault's key is then tried on the token and fails, which
  // gives wrong_password.
  Sealed sealed = read_sealed(vault_path_);
  sealed.key_token = read_sealed(dir_ / "apart" / "other.json").key_token;
  write_file(placed, sealed_text(sealed));
  const std::string copy_before = content_of(placed);

  const std::vector<CopyResult> results = merge_conflict_copies(vault, key_of(vault_path_));
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].outcome, CopyOutcome::wrong_password);
  EXPECT_EQ(content_of(placed), copy_before);
  EXPECT_EQ(titles(vault.entries()), std::vector<std::string>{"mine"});
}

TEST_F(VaultSyncTest, TheDefaultVaultIsNotNamedInTheCommandToMergeByHand) {
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied at once, because setenv may overwrite or free the text that getenv pointed to. After
  // that, before is only compared with null, to tell a variable that was not set from an empty
  // one.
  const std::string saved = before != nullptr ? before : "";
  ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  fs::create_directories(dir_ / "vorlask");
  write_file(dir_ / "vorlask" / "vault.json", "x");
  // The result is made by hand, as told() needs only the outcome and the path here; no merge is
  // run.
  const CopyResult result{dir_ / "vorlask" / kSyncthingCopy, CopyOutcome::other_key, {}, ""};
  const std::string told_text = told(result, dir_ / "vorlask" / "vault.json");
  // The environment is shared by all tests in the process, so it is put back before the result is
  // checked, and unset again if it was not set.
  if (before != nullptr) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  // "merge" follows "vault" directly, so no --vault option can stand between them. The quote at
  // the end is the start of the copy's quoted path.
  EXPECT_NE(told_text.find("merge it with vorlask-cli vault merge '"), std::string::npos)
      << told_text;
}

TEST_F(VaultSyncTest, ADamagedCopyIsLeftInPlaceAndReported) {
  Vault vault = unlock(vault_path_, kPassword);
  // Cut off in the middle of a field name: it begins like a vault but is not complete JSON.
  write_file(dir_ / kNextcloudCopy, "{\"format\": \"vorlask-vault\", \"vers");
  const std::string vault_before = content_of(vault_path_);

  const std::vector<CopyResult> results = merge_conflict_copies(vault, key_of(vault_path_));
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].outcome, CopyOutcome::unreadable);
  // Only asks for some reason, so the wording can change without breaking the test.
  EXPECT_NE(results[0].reason, "");
  EXPECT_EQ(content_of(dir_ / kNextcloudCopy), "{\"format\": \"vorlask-vault\", \"vers");
  EXPECT_EQ(content_of(vault_path_), vault_before);
}

TEST_F(VaultSyncTest, CopiesOfTheBackupAreRemovedUnread) {
  Vault vault = unlock(vault_path_, kPassword);
  add_titled(vault, "mine");
  const std::vector<std::string> backups = {"vault.json.sync-conflict-20261215-163048-3NYKZMH.bak",
                                            "vault.json (conflicted copy 2026-12-15 163048).bak",
                                            "vault.json (bob's conflicted copy 2026-12-15).bak"};
  for (const std::string& name : backups) {
    // If these were opened they would count as unreadable and stay. Their removal shows that the
    // name alone decides for copies of the backup.
    write_file(dir_ / name, "not even a vault");
  }
  const std::string vault_before = content_of(vault_path_);

  const std::vector<CopyResult> results = merge_conflict_copies(vault, key_of(vault_path_));
  ASSERT_EQ(results.size(), backups.size());
  for (const CopyResult& result : results) {
    EXPECT_EQ(result.outcome, CopyOutcome::backup_removed) << result.path;
  }
  // The vault's own backup stays: "vault.json.bak" carries no conflict mark, and only marked names
  // are removed.
  EXPECT_EQ(names_in(dir_),
            (std::vector<std::string>{"vault.json", "vault.json.bak", "vault.json.lock"}));
  EXPECT_EQ(content_of(vault_path_), vault_before);
}

TEST_F(VaultSyncTest, TheCopyNamedAsExceptIsLeftAlone) {
  Vault vault = unlock(vault_path_, kPassword);
  const fs::path copy = copy_now(kSyncthingCopy);
  {
    // Gives the copy an entry the vault lacks, so that a merge done by mistake would show in the
    // vault's file at the end of the test.
    Vault other = unlock(copy, kPassword);
    add_titled(other, "theirs");
  }
  const fs::path placed = into_place(copy);
  // The third argument is the path to pass over. It has the form dir_ / name, the same form in
  // which results give their paths. The copy is not even reported, so the list is empty.
  const std::vector<CopyResult> results = merge_conflict_copies(vault, key_of(vault_path_), placed);
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(fs::exists(placed));
  EXPECT_TRUE(unlock(vault_path_, kPassword).entries().empty());
}

TEST_F(VaultSyncTest, ACopyWhoseMergeCannotBeSavedStays) {
  Vault vault = unlock(vault_path_, kPassword);
  const fs::path copy = copy_now(kSyncthingCopy);
  {
    Vault other = unlock(copy, kPassword);
    add_titled(other, "theirs");
  }
  const fs::path placed = into_place(copy);
  // Replacing a file by a rename needs write permission on the folder, not on the file, so a
  // read-only vault is no obstacle by itself. The refusal has to come from looking at the file's
  // own mode.
  fs::permissions(vault_path_, fs::perms::owner_read);  // never replaced behind the user's back

  const std::vector<CopyResult> results = merge_conflict_copies(vault, key_of(vault_path_));
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].outcome, CopyOutcome::not_merged);
  EXPECT_NE(results[0].reason.find("read-only"), std::string::npos) << results[0].reason;
  // The copy may be removed only after the vault is saved: until then it is the one place that
  // holds "theirs".
  EXPECT_TRUE(fs::exists(placed));
  // The merge is not left in memory either, so the open vault still agrees with its file.
  EXPECT_TRUE(vault.entries().empty());
}

// Sets up the two sides as git hands them to a merge driver. Both descend from one base, so they
// share the password key and the id of "shared", and each adds one entry titled after its side.
class MergeDriverTest : public vorlask::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Both sides are made apart; git's temporary files then sit alone, with
    // no lock or backup of their own.
    const fs::path apart = dir_ / "apart";
    const fs::path base = apart / "base";
    {
      Vault vault = create(base, kPassword, kFast);
      add_titled(vault, "shared");
    }
    // The name serves both as the file's name and as the title of its entry, so a title in the
    // merged list tells which side it came from.
    for (const char* side : {"ours", "theirs"}) {
      fs::copy_file(base, apart / side);
      Vault vault = unlock(apart / side, kPassword);
      add_titled(vault, side);
    }
    ours_path_ = dir_ / ".merge_file_ours";
    theirs_path_ = dir_ / ".merge_file_theirs";
    fs::copy_file(apart / "ours", ours_path_);
    fs::copy_file(apart / "theirs", theirs_path_);
    // Takes the base and the locks and backups made on the way with it. The folder then holds
    // exactly two files, so the tests can detect anything a merge leaves behind by listing it.
    fs::remove_all(apart);
  }

  fs::path ours_path_;
  fs::path theirs_path_;
};

TEST_F(MergeDriverTest, TheMergeReplacesOursWholeWithNothingBesideIt) {
  Vault ours = unlock(ours_path_, kPassword);
  const Vault theirs = unlock(theirs_path_, kPassword);
  const std::string theirs_before = content_of(theirs_path_);

  // Unlike merge_into, this must leave no lock or backup beside the file, as the listing at the
  // end of the test checks.
  const MergeReport counts = write_merged(ours, theirs.document());
  EXPECT_EQ(counts.added, 1U);
  EXPECT_EQ(titles(unlock(ours_path_, kPassword).entries()),
            (std::vector<std::string>{"ours", "shared", "theirs"}));
  EXPECT_EQ(titles(ours.entries()), (std::vector<std::string>{"ours", "shared", "theirs"}));
  EXPECT_EQ(content_of(theirs_path_), theirs_before);
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{".merge_file_ours", ".merge_file_theirs"}));
}

TEST_F(MergeDriverTest, OursIsUnchangedWhenItCannotBeReplaced) {
  Vault ours = unlock(ours_path_, kPassword);
  const Vault theirs = unlock(theirs_path_, kPassword);
  const std::string before = content_of(ours_path_);
  fs::permissions(ours_path_, fs::perms::owner_read);

  EXPECT_THROW(write_merged(ours, theirs.document()), VaultFileError);
  EXPECT_EQ(content_of(ours_path_), before);
  // The failed write must not leave the merged entries in memory: "theirs" is still missing here.
  EXPECT_EQ(titles(ours.entries()), (std::vector<std::string>{"ours", "shared"}));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{".merge_file_ours", ".merge_file_theirs"}));
}

TEST_F(MergeDriverTest, OursIsUnchangedWhenTheMergeFails) {
  Vault ours = unlock(ours_path_, kPassword);
  // A copy of the document, so it outlives the temporary vault and can be spoiled without touching
  // the file.
  Document theirs = unlock(theirs_path_, kPassword).document();
  // Two entries with one id: no merge can tell which is ours.
  theirs.entries.push_back(theirs.entries.front());
  // The title differs while the id stays the same, so the two are in real conflict and not just a
  // harmless repetition.
  theirs.entries.back().title = "a twin";
  const std::string before = content_of(ours_path_);

  // The error is about the entries, not the file: the merge fails before ours is replaced, and no
  // temporary file remains.
  EXPECT_THROW(write_merged(ours, theirs), EntryError);
  EXPECT_EQ(content_of(ours_path_), before);
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{".merge_file_ours", ".merge_file_theirs"}));
}

}  // namespace
}  // namespace vorlask::storage
