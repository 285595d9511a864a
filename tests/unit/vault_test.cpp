// The vault file: its outer document, its life cycle (create, unlock,
// change, a new master password, refresh) and what the durable files under
// it do on POSIX alone.
// The entries and the entries document alone are in vault_document_test.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "case_name.h"
#include "crypt/fernet.h"
#include "file_contents.h"
#include "storage/document.h"
#include "storage/durable_files.h"
#include "storage/vault.h"
#include "temp_folder.h"

namespace vorlask::storage {
namespace {

using vorlask::testing::PrintTo;

namespace fs = std::filesystem;
namespace fernet = crypt::fernet;
using nlohmann::json;

// The cheapest parameters within bounds, so that tests stay quick.
const ScryptParams kFast{std::uint64_t{1} << 14, 8, 1};
// The wrong password that the unlocking test tries is this one with a single letter added, so a
// change here must be carried over there by hand.
constexpr std::string_view kPassword = "correct horse battery staple";
constexpr std::string_view kNewPassword = "a new master password";

using testing::content_of;
using testing::names_in;
using testing::write_file;

// The order matters, as tests compare it with the whole list from names_in. A vault that was just
// created has no vault.json.bak; the first change that saves adds it.
const std::vector<std::string> kVaultAndCompanions = {"vault.json", "vault.json.bak",
                                                      "vault.json.lock"};

// Sets nothing but the title and the password. The id and the times are filled in when the entry
// is added to a document, so a test must read those back from the vault and not from this entry.
Entry entry_titled(std::string_view title, std::string_view password = "pw") {
  Entry entry;
  entry.title = title;
  entry.password = password;
  return entry;
}

// Keeps the order of the entries, so a comparison with a literal list checks the sorting by title
// too: "bank" added after "mail" is expected in front of it.
std::vector<std::string> titles(const Entries& entries) {
  std::vector<std::string> result;
  for (const Entry& entry : entries) {
    result.emplace_back(entry.title);
  }
  return result;
}

// An edit that adds `entry`.
Edit adding(Entry entry) {
  // The closure owns its entry, so the Edit may outlive the caller's variables. Returning true
  // tells change that the document now differs and must be saved; an exception from add passes
  // through to the caller of change instead.
  return [entry = std::move(entry)](Document& document, std::int64_t now) {
    add(document, entry, now);
    return true;
  };
}

// Shorthand for entries whose other fields don't matter. A test that sets notes, a user name or a
// URL builds an Entry itself and passes it to the overload above.
Edit adding(std::string_view title, std::string_view password = "pw") {
  return adding(entry_titled(title, password));
}

// The word struct is needed in the return type, because the function stat hides the type of the
// same name. A failed call is reported without stopping the test, as ASSERT can't be used in a
// function that returns a value; the caller then gets zeroes.
struct stat stat_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

// Sets an environment variable (or unsets it, for nullopt) until destroyed.
class EnvironmentVariable {
 public:
  // The pointer is kept, not a copy of the name, so the name must outlive the object; the tests
  // pass literals. The old value, on the other hand, is copied before set runs, because setenv may
  // invalidate what getenv returned.
  EnvironmentVariable(const char* name, std::optional<std::string> value) : name_(name) {
    const char* old = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    if (old != nullptr) {
      old_ = old;
    }
    set(value);
  }
  // Puts back the value found at construction, or unsets the variable if there was none. Objects
  // for the same variable can therefore be nested, as long as they are destroyed in reverse order,
  // which scopes ensure.
  ~EnvironmentVariable() { set(old_); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  // An empty string and nullopt are different cases: the first leaves the variable present with an
  // empty value, the second removes it. The path tests need both.
  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

  const char* name_;
  // Stays nullopt when the variable was not set before, so that the destructor removes it and
  // doesn't leave it behind as empty.
  std::optional<std::string> old_;
};

// Caps the size of files this process writes, as a full disk would, until
// destroyed; SIGXFSZ is ignored meanwhile so that writes fail with EFBIG
// instead of ending the process.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit drops, so no write can meet the low limit while SIGXFSZ
  // would still end the process. Just the soft limit is lowered: a process may raise that again up
  // to its hard limit without privileges, which the destructor depends on.
  explicit FileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_), 0);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    // Restored after the limit, the reverse of the constructor, so that the signal's old handling
    // isn't back while the low limit still holds.
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// Expects `action` to fail with VaultFileError, and not with its
// FolderSyncError, which would mean the new file is in place.
template <typename Action>
void expect_file_error(Action action) {
  // The handler for FolderSyncError has to come first: it is a kind of VaultFileError, and the
  // wider handler would take it and let the test pass although the file was replaced. An exception
  // of another type isn't caught here and fails the test through the framework.
  try {
    action();
    ADD_FAILURE() << "no VaultFileError";
  } catch (const FolderSyncError& e) {
    ADD_FAILURE() << "saved, then failed to sync: " << e.what();
  } catch (const VaultFileError&) {
  }
}

// The vault and its companions live directly in dir_, the fixture's temporary folder, so
// names_in(dir_) shows whatever a test left behind.
class VaultTest : public testing::TempFolderTest {
 protected:
  fs::path vault_path() const { return dir_ / "vault.json"; }
  fs::path backup_path() const { return dir_ / "vault.json.bak"; }

  // A vault with one entry, "mail", and so a backup too.
  void make_vault() {
    // create writes the first file with nothing to back up; the change then keeps that file as the
    // backup. After this, vault.json holds "mail" and vault.json.bak is the empty vault, under the
    // same password.
    Vault vault = create(vault_path(), kPassword, kFast);
    change(vault, adding("mail", "s3"));
  }

  // Rewrites the vault as format 1 under its own keys, `list` (a JSON list of
  // entries) its entries document, and returns the file's text.
  std::string write_format_1(std::string_view list) const {
    // The file has two layers of keys: the password key opens key_token, which holds the vault
    // key, and the vault key seals the entries. Replacing entries_token alone leaves the salt, the
    // parameters and key_token valid, so kPassword still opens the result.
    Sealed sealed = read_sealed(vault_path());
    const Secret password_key = derive_password_key(kPassword, sealed);
    const Secret vault_key(
        fernet::decrypt(fernet::decode_key(password_key.text(), "test"), sealed.key_token));
    sealed.entries_token = seal(fernet::decode_key(vault_key.text(), "test"), list);
    std::string text = sealed_text(sealed);
    // sealed_text writes the current version whatever was read, so the number is replaced in the
    // finished text. The search expects no space after the colon. If it isn't found, the test is
    // marked as failed and the text is written as it is.
    const std::string version = "\"version\":" + std::to_string(kVaultVersion);
    const std::size_t at = text.find(version);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) {
      text.replace(at, version.size(), "\"version\":1");
    }
    write_file(vault_path(), text);
    return text;
  }
};

// --- create ---

TEST_F(VaultTest, CreatesAnEmptyVaultInANewPrivateFolderAndHandsItBackUnlocked) {
  // Neither "data" nor "vorlask" exists yet, so create has to make more than one level of folders.
  const fs::path path = dir_ / "data" / "vorlask" / "vault.json";
  Vault made = create(path, kPassword, kFast);
  EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(made.path(), fs::canonical(path));
  EXPECT_TRUE(made.entries().empty());

  const Sealed sealed = read_sealed(path);
  EXPECT_EQ(sealed.version, kVaultVersion);
  EXPECT_EQ(sealed.salt.size(), 16U);
  EXPECT_EQ(sealed.kdf.n, kFast.n);
  EXPECT_EQ(sealed.kdf.r, kFast.r);
  EXPECT_EQ(sealed.kdf.p, kFast.p);
  EXPECT_TRUE(unlock(path, kPassword).entries().empty());
  // There is no backup, since there was no earlier vault to keep. The lock file stays after a
  // successful create; it is part of the folder's normal content and not a leftover.
  EXPECT_EQ(names_in(path.parent_path()),
            (std::vector<std::string>{"vault.json", "vault.json.lock"}));

  // The vault handed back is the one on disk: no second unlock is needed.
  EXPECT_EQ(refresh(made), Refreshed::unchanged);
  change(made, adding("mail", "s3"));
  EXPECT_EQ(titles(unlock(path, kPassword).entries()), std::vector<std::string>{"mail"});
}

TEST_F(VaultTest, CreatesInAFolderThatExistsWithoutChangingIt) {
  // Group access is added on purpose: had create applied the owner-only mode it gives to new
  // folders, these bits would be gone afterwards. The file itself must still be private to its
  // owner.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  create(vault_path(), kPassword, kFast);
  EXPECT_EQ(fs::status(dir_).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(fs::status(vault_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Password and parameters are the same for both vaults, so any difference between the derived keys
// comes from the salts.
TEST_F(VaultTest, TwoVaultsGetDifferentSaltsAndKeys) {
  create(dir_ / "a.json", kPassword, kFast);
  create(dir_ / "b.json", kPassword, kFast);
  const Sealed a = read_sealed(dir_ / "a.json");
  const Sealed b = read_sealed(dir_ / "b.json");
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.key_token, b.key_token);
  const Secret key_a = derive_password_key(kPassword, a);
  const Secret key_b = derive_password_key(kPassword, b);
  EXPECT_NE(key_a.text(), key_b.text());
}

TEST_F(VaultTest, CreateNeverReplacesAnExistingFileAndLeavesNothingBehind) {
  write_file(vault_path(), "something else");
  EXPECT_THROW(create(vault_path(), kPassword, kFast), VaultFileError);
  EXPECT_EQ(content_of(vault_path()), "something else");
  // The refused create must not leave its lock file either, as no vault of this program was here.
  // In the second half the lock stays, because it belongs to the vault that make_vault left.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"vault.json"});

  // Nor an existing vault, which still opens with its own password.
  fs::remove(vault_path());
  make_vault();
  const std::string before = content_of(vault_path());
  EXPECT_THROW(create(vault_path(), "another password", kFast), VaultFileError);
  EXPECT_EQ(content_of(vault_path()), before);
  EXPECT_EQ(titles(unlock(vault_path(), kPassword).entries()), std::vector<std::string>{"mail"});
  EXPECT_EQ(names_in(dir_), kVaultAndCompanions);
}

TEST_F(VaultTest, CreateRefusesParametersOutOfBounds) {
  // One case per rule: n below 2^14, n not a power of two, r of zero, p above 4, and a memory need
  // that is too large though n and r are each within range. scrypt needs 128 * n * r bytes, so
  // 2^20 with r = 16 asks for 2 GiB.
  const ScryptParams bad[] = {{std::uint64_t{1} << 13, 8, 1},
                              {(std::uint64_t{1} << 14) + 1, 8, 1},
                              {std::uint64_t{1} << 14, 0, 1},
                              {std::uint64_t{1} << 14, 8, 5},
                              {std::uint64_t{1} << 20, 16, 1}};
  for (const ScryptParams& params : bad) {
    SCOPED_TRACE(std::to_string(params.n) + " " + std::to_string(params.r) + " " +
                 std::to_string(params.p));
    EXPECT_THROW(create(dir_ / "new" / "vault.json", kPassword, params), VaultFormatError);
    // The missing folder shows that the parameters are checked before anything is made on disk.
    EXPECT_FALSE(fs::exists(dir_ / "new"));
  }
}

TEST_F(VaultTest, AFailedCreateLeavesNoLockAndNoTemporaryFile) {
  // The folder can't be made: its parent is a file.
  write_file(dir_ / "plain", "x");
  EXPECT_THROW(create(dir_ / "plain" / "vorlask" / "vault.json", kPassword, kFast), VaultFileError);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"plain"});

  // The file can't be written: no room for it.
  const fs::path folder = dir_ / "vorlask";
  {
    // Sixteen bytes can't hold even the start of a vault document, so the write fails partway. The
    // block ends the limit before the folder is looked at and before the second create runs.
    const FileSizeLimit full(16);
    expect_file_error([&] { create(folder / "vault.json", kPassword, kFast); });
  }
  // The folder that create made stays when the file fails; what must go are the lock and the
  // partly written file inside it.
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{});

  // With room again it is made.
  create(folder / "vault.json", kPassword, kFast);
  EXPECT_TRUE(unlock(folder / "vault.json", kPassword).entries().empty());
}

// --- unlocking ---

TEST_F(VaultTest, AWrongPasswordFailsItsCheckAndShowsNoSecret) {
  make_vault();
  const std::string before = content_of(vault_path());
  // The right password with one more letter: a comparison of the beginning alone would accept it.
  // Since both begin with "correct horse", the search for those words below catches either
  // password in the message.
  const std::string wrong = "correct horse battery stapler";
  try {
    unlock(vault_path(), wrong);
    FAIL() << "unlocked with a wrong password";
  } catch (const WrongPasswordError& e) {
    const std::string message = e.what();
    EXPECT_NE(e.reason().find("wrong master password"), std::string::npos) << message;
    EXPECT_EQ(message.find(wrong), std::string::npos) << message;
    EXPECT_EQ(message.find("correct horse"), std::string::npos) << message;
    EXPECT_EQ(message.find("s3"), std::string::npos) << message;
    // The start of the key token stands for the file's own content, which the message must not
    // quote either.
    EXPECT_EQ(message.find(read_sealed(vault_path()).key_token.substr(0, 16)), std::string::npos);
  }
  EXPECT_EQ(content_of(vault_path()), before);
}

TEST_F(VaultTest, OpensInStepsWithAKeyDerivedApart) {
  make_vault();
  // The same three steps as unlock, taken one at a time: read the file, derive the key, open with
  // it. The middle step needs just the password and what was read, not the file, so a caller can
  // run this slow part elsewhere.
  const Sealed sealed = read_sealed(vault_path());
  const Secret password_key = derive_password_key(kPassword, sealed);
  const Vault vault = open(vault_path(), sealed, password_key);
  ASSERT_EQ(titles(vault.entries()), std::vector<std::string>{"mail"});
  EXPECT_EQ(vault.entries()[0].password, "s3");
  // Deriving again from the same salt and parameters must give the same key, or no vault could be
  // opened a second time.
  EXPECT_EQ(derive_password_key(kPassword, sealed).text(), password_key.text());
  EXPECT_THROW(open(vault_path(), sealed, derive_password_key("wrong", sealed)),
               WrongPasswordError);
}

TEST_F(VaultTest, DamagedTokensAreTold) {
  make_vault();
  const Sealed sealed = read_sealed(vault_path());
  const Secret password_key = derive_password_key(kPassword, sealed);
  Sealed damaged = sealed;
  // The swap between 'A' and 'B' makes sure the character really changes. Character 20 of a base64
  // text carries bits 120 to 125, the upper six of byte 15, so no change is lost in padding.
  // Fernet's signature covers that byte, and decryption is refused.
  damaged.entries_token[20] = damaged.entries_token[20] == 'A' ? 'B' : 'A';
  EXPECT_THROW(open(vault_path(), damaged, password_key), VaultFormatError);
  damaged = sealed;
  // Damage to the key token can't be told from a wrong password: in both cases the password key
  // fails to verify this token. So the error is WrongPasswordError here, while damaged entries,
  // met after the password has proved right, give VaultFormatError.
  damaged.key_token[20] = damaged.key_token[20] == 'A' ? 'B' : 'A';
  EXPECT_THROW(open(vault_path(), damaged, password_key), WrongPasswordError);
  damaged = sealed;
  damaged.entries_token.resize(damaged.entries_token.size() / 2);
  EXPECT_THROW(open(vault_path(), damaged, password_key), VaultFormatError);
  // The undamaged document still opens with the same key, so the failures above come from the
  // damage and not from the key.
  EXPECT_EQ(titles(open(vault_path(), sealed, password_key).entries()),
            std::vector<std::string>{"mail"});
}

TEST_F(VaultTest, ReadsNeitherMissingNorOversizedFiles) {
  EXPECT_THROW(read_sealed(vault_path()), VaultFileError);
  EXPECT_THROW(unlock(vault_path(), kPassword), VaultFileError);
  // A folder exists and can be opened on POSIX, but it must be refused like a missing file.
  EXPECT_THROW(read_sealed(dir_), VaultFileError);
  write_file(vault_path(), "");
  // One byte over the limit is enough. resize_file needs an existing file, which is why an empty
  // one is written first.
  fs::resize_file(vault_path(), kMaxVaultFileSize + 1);  // sparse: nothing is written
  EXPECT_THROW(read_sealed(vault_path()), VaultFileError);
}

// --- change ---

TEST_F(VaultTest, ChangesAreSavedWholeWithThePreviousVaultKeptAsBackup) {
  make_vault();
  const std::string one_entry = content_of(vault_path());
  Vault vault = unlock(vault_path(), kPassword);
  std::int64_t seen_now = 0;
  const bool changed = change(vault, [&](Document& document, std::int64_t now) {
    seen_now = now;
    add(document, entry_titled("bank"), now);
    return true;
  });
  EXPECT_TRUE(changed);
  // In seconds since 1970 this lies in September 2020, so a zero or a clock that counts from the
  // start of the machine would fail.
  EXPECT_GT(seen_now, 1'600'000'000);
  EXPECT_EQ(titles(vault.entries()), (std::vector<std::string>{"bank", "mail"}));
  // The backup equals the previous file byte for byte; it is kept as it was and not sealed anew.
  EXPECT_EQ(content_of(backup_path()), one_entry);
  EXPECT_EQ(fs::status(vault_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(dir_), kVaultAndCompanions);

  const Vault again = unlock(vault_path(), kPassword);
  EXPECT_EQ(titles(again.entries()), (std::vector<std::string>{"bank", "mail"}));
  // Index 0 is "bank", which sorts before "mail". The time handed to the edit and the id held in
  // memory must both be the ones read back from disk, or later updates by id would miss the entry.
  EXPECT_EQ(again.entries()[0].created, seen_now);
  EXPECT_EQ(again.entries()[0].id, vault.entries()[0].id);
  // The backup is the vault as it was, and opens as such.
  EXPECT_EQ(titles(unlock(backup_path(), kPassword).entries()), std::vector<std::string>{"mail"});
}

TEST_F(VaultTest, AnEditThatChangesNothingWritesNothing) {
  make_vault();
  const std::string before = content_of(vault_path());
  const std::string backup_before = content_of(backup_path());
  // Equal content alone wouldn't prove that nothing was written. A file replaced by renaming has
  // another inode number, and one rewritten in place has another modification time, so both are
  // compared below.
  const struct stat status_before = stat_of(vault_path());
  Vault vault = unlock(vault_path(), kPassword);
  bool called = false;
  EXPECT_FALSE(change(vault, [&](Document& document, std::int64_t /*now*/) {
    called = true;
    // Takes the entry's present values, so update finds no difference and returns false. The edit
    // passes that on, and change returns it in turn without saving.
    const Version same = document.entries[0];
    return update(document, document.entries[0].id, same, 1);
  }));
  EXPECT_TRUE(called);
  const struct stat status_after = stat_of(vault_path());
  EXPECT_EQ(status_after.st_ino, status_before.st_ino);
  EXPECT_EQ(status_after.st_mtim.tv_sec, status_before.st_mtim.tv_sec);
  EXPECT_EQ(status_after.st_mtim.tv_nsec, status_before.st_mtim.tv_nsec);
  EXPECT_EQ(content_of(vault_path()), before);
  EXPECT_EQ(content_of(backup_path()), backup_before);
  EXPECT_EQ(names_in(dir_), kVaultAndCompanions);
}

TEST_F(VaultTest, AnEditThatThrowsSavesNothing) {
  make_vault();
  const std::string before = content_of(vault_path());
  const std::string backup_before = content_of(backup_path());
  Vault vault = unlock(vault_path(), kPassword);
  // The edit adds its entry first and throws afterwards. That "bank" is missing from
  // vault.entries() below shows that an edit works on a document that replaces the vault's own
  // just when the save succeeds.
  EXPECT_THROW(change(vault,
                      [](Document& document, std::int64_t now) -> bool {
                        add(document, entry_titled("bank"), now);
                        throw std::runtime_error("stop");
                      }),
               std::runtime_error);
  // A refused entry operation fails the same way.
  EXPECT_THROW(change(vault, adding("mail")), EntryError);
  // An empty title is refused, as is the second "mail" just above: titles must be present and
  // unique within a vault.
  EXPECT_THROW(change(vault, adding("")), EntryError);
  EXPECT_EQ(content_of(vault_path()), before);
  EXPECT_EQ(content_of(backup_path()), backup_before);
  EXPECT_EQ(titles(vault.entries()), std::vector<std::string>{"mail"});
  EXPECT_EQ(names_in(dir_), kVaultAndCompanions);
}

TEST_F(VaultTest, AChangeKeepsWhatAnotherHolderSavedMeanwhile) {
  make_vault();
  Vault first = unlock(vault_path(), kPassword);
  Vault second = unlock(vault_path(), kPassword);
  change(first, adding("one"));
  // `second` still holds the old entries; its change re-reads the file first.
  std::vector<std::string> seen;
  change(second, [&](Document& document, std::int64_t now) {
    seen = titles(document.entries);
    add(document, entry_titled("two"), now);
    return true;
  });
  // Recorded inside the edit, so this shows that the other holder's entry was there before the
  // edit ran and wasn't merged in afterwards. An edit can therefore rely on the document it gets
  // being the saved one.
  EXPECT_EQ(seen, (std::vector<std::string>{"mail", "one"}));
  EXPECT_EQ(titles(second.entries()), (std::vector<std::string>{"mail", "one", "two"}));
  EXPECT_EQ(titles(unlock(vault_path(), kPassword).entries()),
            (std::vector<std::string>{"mail", "one", "two"}));
}

TEST_F(VaultTest, AChangeThatWouldGrowPastTheLimitIsRefused) {
  make_vault();
  const std::string before = content_of(vault_path());
  const std::string backup_before = content_of(backup_path());
  Vault vault = unlock(vault_path(), kPassword);
  // 49 MiB of notes seal to a token of over 65 MiB: one file past the limit.
  Entry big = entry_titled("big");
  // Base64 writes three bytes as four characters, so 49 MiB becomes 49 * 4 / 3, about 65.3 MiB,
  // before the rest of the document is counted. The text itself is smaller than that, so the check
  // must look at the sealed size.
  big.notes.assign(std::size_t{49} << 20, 'n');
  // The error is EntryError and not VaultFileError: the entry is at fault, not the disk, and
  // neither the vault nor its backup is touched.
  EXPECT_THROW(change(vault, adding(std::move(big))), EntryError);
  EXPECT_EQ(content_of(vault_path()), before);
  EXPECT_EQ(content_of(backup_path()), backup_before);
  EXPECT_EQ(titles(vault.entries()), std::vector<std::string>{"mail"});
  EXPECT_EQ(names_in(dir_), kVaultAndCompanions);
}

TEST_F(VaultTest, TextBeyondAsciiRoundTrips) {
  Vault vault = create(vault_path(), kPassword, kFast);
  Entry entry;
  // The last character lies beyond U+FFFF, so an ASCII JSON escape has to write it as a surrogate
  // pair and join the two halves again on reading.
  entry.title = "Ünïcödé ✓ 𝄞";
  entry.username = "usér";
  // Quotes, a backslash and control characters need escaping in JSON. The notes below hold \r\n,
  // which must not be turned into a plain \n.
  entry.password = "pässwörd \"quoted\" \\ \n tab\t";
  entry.url = "https://例え.jp/";
  entry.notes = "line one\r\nline two";
  change(vault, adding(entry));
  // The file itself is ASCII: its tokens hold the entries.
  for (const char c : content_of(vault_path())) {
    // The cast is needed where char is signed: there a byte such as 0xC3 is negative and would
    // pass a plain comparison with 0x80.
    ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  }
  const Vault again = unlock(vault_path(), kPassword);
  ASSERT_EQ(again.entries().size(), 1U);
  const Entry& read = again.entries()[0];
  EXPECT_EQ(read.title, entry.title);
  EXPECT_EQ(read.username, entry.username);
  EXPECT_EQ(read.password, entry.password);
  EXPECT_EQ(read.url, entry.url);
  EXPECT_EQ(read.notes, entry.notes);
}

TEST_F(VaultTest, TextThatIsNotUtf8IsRefusedWithoutShowingIt) {
  Vault vault = create(vault_path(), kPassword, kFast);
  const std::string before = content_of(vault_path());
  try {
    // The bytes FF and FE can't occur in UTF-8 at all. They follow readable text so that a message
    // quoting the field would show "secret" and be caught.
    change(vault, adding("bad", "secret\xFF\xFE"));
    FAIL() << "saved text that is not UTF-8";
  } catch (const EntryError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
  EXPECT_EQ(content_of(vault_path()), before);
  EXPECT_TRUE(vault.entries().empty());
}

TEST_F(VaultTest, AReadOnlyVaultIsNeverReplaced) {
  make_vault();
  const std::string before = content_of(vault_path());
  const std::string backup_before = content_of(backup_path());
  Vault vault = unlock(vault_path(), kPassword);
  // Renaming a new file over this one needs write permission on the folder and not on the file, so
  // the system alone wouldn't stop a save. The change must look at the file's own permissions, and
  // so must the change of password.
  fs::permissions(vault_path(), fs::perms::owner_read);
  expect_file_error([&] { change(vault, adding("bank")); });
  expect_file_error([&] { change_password(vault, kNewPassword, kFast); });
  EXPECT_EQ(content_of(vault_path()), before);
  EXPECT_EQ(content_of(backup_path()), backup_before);
  EXPECT_EQ(fs::status(vault_path()).permissions(), fs::perms::owner_read);
  EXPECT_EQ(names_in(dir_), kVaultAndCompanions);
  EXPECT_EQ(titles(vault.entries()), std::vector<std::string>{"mail"});
  EXPECT_EQ(titles(unlock(vault_path(), kPassword).entries()), std::vector<std::string>{"mail"});
}

TEST_F(VaultTest, AFullDiskLeavesTheVaultAsItWas) {
  make_vault();
  const std::string before = content_of(vault_path());
  const std::string backup_before = content_of(backup_path());
  Vault vault = unlock(vault_path(), kPassword);
  Entry big = entry_titled("big");
  // 64 KiB of notes become about 87,000 characters of base64, far more than the room granted
  // below.
  big.notes.assign(std::size_t{64} << 10, 'n');
  {
    // The room is enough for a copy of the present vault but not for the new one. A save that
    // replaced the backup before the new file was completely written would thus succeed in that
    // first step and be caught by the backup's comparison below.
    const FileSizeLimit full(static_cast<rlim_t>(before.size()) + 1024);
    expect_file_error([&] { change(vault, adding(big)); });
  }
  EXPECT_EQ(content_of(vault_path()), before);
  EXPECT_EQ(content_of(backup_path()), backup_before);
  EXPECT_EQ(names_in(dir_), kVaultAndCompanions);
  EXPECT_EQ(titles(vault.entries()), std::vector<std::string>{"mail"});

  // With room again the same change goes through.
  EXPECT_TRUE(change(vault, adding(big)));
  EXPECT_EQ(titles(unlock(vault_path(), kPassword).entries()),
            (std::vector<std::string>{"big", "mail"}));
}

// --- symbolic links ---

TEST_F(VaultTest, ALinkedVaultIsSavedAtItsTargetWithItsCompanionsBesideIt) {
  const fs::path real = dir_ / "real";
  const fs::path links = dir_ / "links";
  fs::create_directory(real);
  fs::create_directory(links);
  create(real / "vault.json", kPassword, kFast);
  // Removing the lock that create left makes sure that the one found later was made by the change
  // through the link, and so shows on which side it is put.
  fs::remove(real / "vault.json.lock");
  fs::create_symlink(real / "vault.json", links / "vault.json");

  Vault vault = unlock(links / "vault.json", kPassword);
  // The path is resolved when the vault is unlocked, so later saves work beside the target and not
  // beside the link.
  EXPECT_EQ(vault.path(), fs::canonical(real / "vault.json"));
  const std::string before = content_of(real / "vault.json");
  change(vault, adding("mail"));

  // Renaming a new file onto the link's own path would replace the link with an ordinary file and
  // leave the target out of date.
  EXPECT_TRUE(fs::is_symlink(links / "vault.json"));
  EXPECT_EQ(fs::read_symlink(links / "vault.json"), real / "vault.json");
  EXPECT_EQ(names_in(links), std::vector<std::string>{"vault.json"});
  EXPECT_EQ(names_in(real), kVaultAndCompanions);
  EXPECT_EQ(content_of(real / "vault.json.bak"), before);
  EXPECT_EQ(titles(unlock(links / "vault.json", kPassword).entries()),
            std::vector<std::string>{"mail"});

  // A new master password goes there too.
  change_password(vault, kNewPassword, kFast);
  EXPECT_TRUE(fs::is_symlink(links / "vault.json"));
  EXPECT_EQ(names_in(links), std::vector<std::string>{"vault.json"});
  EXPECT_EQ(titles(unlock(links / "vault.json", kNewPassword).entries()),
            std::vector<std::string>{"mail"});
}

TEST_F(VaultTest, ALockThatIsALinkIsNotFollowed) {
  make_vault();
  const std::string before = content_of(vault_path());
  Vault vault = unlock(vault_path(), kPassword);
  const fs::path elsewhere = dir_ / "elsewhere";
  write_file(elsewhere, "untouched");
  fs::remove(dir_ / "vault.json.lock");
  // The lock is the one companion that is opened in place under a fixed name. Followed through
  // this link, it would open a file that has nothing to do with the vault, so the change must fail
  // before it saves.
  fs::create_symlink(elsewhere, dir_ / "vault.json.lock");
  expect_file_error([&] { change(vault, adding("bank")); });
  EXPECT_EQ(content_of(elsewhere), "untouched");
  EXPECT_EQ(content_of(vault_path()), before);

  // Nor one that points at nothing: nothing is made there.
  fs::remove(dir_ / "vault.json.lock");
  fs::create_symlink(dir_ / "nothing", dir_ / "vault.json.lock");
  expect_file_error([&] { change(vault, adding("bank")); });
  // Opening with creation through a dangling link would make the file it points at, so the failure
  // alone isn't enough: the target must still be missing.
  EXPECT_FALSE(fs::exists(dir_ / "nothing"));
  EXPECT_EQ(content_of(vault_path()), before);
}

// --- a new master password ---

TEST_F(VaultTest, ANewMasterPasswordLocksOutTheOldOneFromVaultAndBackup) {
  make_vault();
  // Members this program doesn't know, which must survive.
  json file = json::parse(content_of(vault_path()));
  // In this JSON library a braced list whose items are pairs starting with a string becomes an
  // object, and other lists become arrays. So "comment" is an object whose "list" is [1, 2.5,
  // null]. The next line puts an unknown member inside "kdf" too, as that level is kept
  // separately.
  file["comment"] = {{"by", "another program"}, {"list", {1, 2.5, nullptr}}};
  file["kdf"]["pepper"] = "none";
  write_file(vault_path(), file.dump());

  const std::string old_copy = content_of(vault_path());
  const Sealed before = read_sealed(vault_path());
  Vault vault = unlock(vault_path(), kPassword);
  change_password(vault, kNewPassword, kFast);

  for (const fs::path& path : {vault_path(), backup_path()}) {
    SCOPED_TRACE(path.string());
    EXPECT_THROW(unlock(path, kPassword), WrongPasswordError);
    const Vault opened = unlock(path, kNewPassword);
    ASSERT_EQ(titles(opened.entries()), std::vector<std::string>{"mail"});
    EXPECT_EQ(opened.entries()[0].password, "s3");
    const json saved = json::parse(content_of(path));
    EXPECT_EQ(saved.at("comment"), file.at("comment"));
    EXPECT_EQ(saved.at("kdf").at("pepper"), "none");
  }
  // Unlike an ordinary change, a new password doesn't keep the previous file as the backup, since
  // that would still open with the old password. Both files end up with the same bytes.
  EXPECT_EQ(content_of(backup_path()), content_of(vault_path()));

  const Sealed after = read_sealed(vault_path());
  EXPECT_NE(after.salt, before.salt);
  EXPECT_NE(after.key_token, before.key_token);
  EXPECT_NE(after.entries_token, before.entries_token);

  // The vault key is new too: a copy taken before still opens with the old
  // password, but its vault key can't open the new entries.
  const fs::path copy = dir_ / "copy.json";
  write_file(copy, old_copy);
  EXPECT_EQ(titles(unlock(copy, kPassword).entries()), std::vector<std::string>{"mail"});
  // Combines the old salt, parameters and key token with the new entries. The old password still
  // opens the key token, so the failure comes from the entries and is a VaultFormatError. With a
  // vault key carried over from before, this document would open.
  Sealed mixed = parse_sealed(old_copy, copy);
  mixed.entries_token = after.entries_token;
  const Sealed reread = parse_sealed(sealed_text(mixed), copy);
  EXPECT_THROW(open(copy, reread, derive_password_key(kPassword, reread)), VaultFormatError);

  // The holder goes on changing the vault without unlocking it again.
  change(vault, adding("after"));
  EXPECT_EQ(titles(unlock(vault_path(), kNewPassword).entries()),
            (std::vector<std::string>{"after", "mail"}));
}

TEST_F(VaultTest, ANewMasterPasswordKeepsWhatAnotherHolderSavedMeanwhile) {
  make_vault();
  Vault stale = unlock(vault_path(), kPassword);
  Vault other = unlock(vault_path(), kPassword);
  change(other, adding("bank"));
  // The holder doesn't know about "bank" yet. Changing the password must read the file again
  // first, or it would seal the outdated entries and lose the other holder's.
  change_password(stale, kNewPassword, kFast);
  EXPECT_EQ(titles(stale.entries()), (std::vector<std::string>{"bank", "mail"}));
  EXPECT_EQ(titles(unlock(vault_path(), kNewPassword).entries()),
            (std::vector<std::string>{"bank", "mail"}));
  // This holder's keys belong to the old password, so it can neither read nor save the present
  // file. Both operations report PasswordChangedError, which tells a caller to ask for the new
  // password, and both leave the file alone.
  EXPECT_THROW(change(other, adding("shop")), PasswordChangedError);
  EXPECT_THROW(change_password(other, "third", kFast), PasswordChangedError);
  EXPECT_EQ(titles(unlock(vault_path(), kNewPassword).entries()),
            (std::vector<std::string>{"bank", "mail"}));
}

// --- refresh ---

TEST_F(VaultTest, RefreshTellsWhatChanged) {
  make_vault();
  Vault reader = unlock(vault_path(), kPassword);
  EXPECT_EQ(refresh(reader), Refreshed::unchanged);

  Vault writer = unlock(vault_path(), kPassword);
  change(writer, adding("new"));
  EXPECT_EQ(refresh(reader), Refreshed::reloaded);
  EXPECT_EQ(titles(reader.entries()), (std::vector<std::string>{"mail", "new"}));
  // The reload also updates what the reader compares with, so the same change isn't reported
  // twice.
  EXPECT_EQ(refresh(reader), Refreshed::unchanged);

  change_password(writer, kNewPassword, kFast);
  // The reader can't open the new entries without the new password. It keeps the ones it loaded
  // last, so they can still be shown, but a change is refused from here on.
  EXPECT_EQ(refresh(reader), Refreshed::password_changed);
  EXPECT_EQ(titles(reader.entries()), (std::vector<std::string>{"mail", "new"}));
  EXPECT_THROW(change(reader, adding("x")), PasswordChangedError);
  // The writer's state moved on with its own save, so it doesn't take that for someone else's
  // change.
  EXPECT_EQ(refresh(writer), Refreshed::unchanged);
}

TEST_F(VaultTest, RefreshOfAMissingOrDamagedFileLeavesTheVaultAsItWas) {
  make_vault();
  Vault vault = unlock(vault_path(), kPassword);
  const std::string saved = content_of(vault_path());
  fs::rename(vault_path(), dir_ / "moved.json");
  EXPECT_THROW(refresh(vault), VaultFileError);
  // The document breaks off after its first key, as a file caught half written would. It must give
  // an error and not replace the loaded entries.
  write_file(vault_path(), "{\"format\":");
  EXPECT_THROW(refresh(vault), VaultFormatError);
  EXPECT_EQ(titles(vault.entries()), std::vector<std::string>{"mail"});
  write_file(vault_path(), saved);
  // The original inode now belongs to moved.json, so this is a different file with the old
  // content. The answer "unchanged" therefore can't depend on the file's identity. The two
  // failures before it left the vault ready for use.
  EXPECT_EQ(refresh(vault), Refreshed::unchanged);
}

// --- what the file holds beyond this program ---

TEST_F(VaultTest, MembersThisProgramDoesNotKnowAreKeptExactly) {
  make_vault();
  json file = json::parse(content_of(vault_path()));
  // As JSON this is {"a": [1, 2.5, {"b": null}, "ü"], "n": -7, "flag": true}: nesting, a fraction,
  // a null, a negative number and text beyond ASCII, any of which a careless copy could drop or
  // convert.
  const json future = {{"a", {1, 2.5, {{"b", nullptr}}, "ü"}}, {"n", -7}, {"flag", true}};
  file["future"] = future;
  file["note"] = "kept";
  file["kdf"]["pepper"] = {{"id", 3}};
  file["kdf"]["hint"] = "none";
  write_file(vault_path(), file.dump());

  Vault vault = unlock(vault_path(), kPassword);
  change(vault, adding("bank"));
  const json saved = json::parse(content_of(vault_path()));
  EXPECT_EQ(saved.at("version"), kVaultVersion);
  EXPECT_EQ(saved.at("future"), future);
  EXPECT_EQ(saved.at("note"), "kept");
  EXPECT_EQ(saved.at("kdf").at("pepper"), file.at("kdf").at("pepper"));
  EXPECT_EQ(saved.at("kdf").at("hint"), "none");
  // Nothing else was added.
  EXPECT_EQ(saved.size(), file.size());
  // Comparing the counts catches additions inside "kdf" as well, which the lookups by name above
  // would miss.
  EXPECT_EQ(saved.at("kdf").size(), file.at("kdf").size());
  EXPECT_EQ(titles(unlock(vault_path(), kPassword).entries()),
            (std::vector<std::string>{"bank", "mail"}));
}

TEST_F(VaultTest, AFormat1VaultOpensAndIsSavedAsTheCurrentFormat) {
  create(vault_path(), kPassword, kFast);
  // In format 1 the entries document is a bare list and its entries have no ids. The second entry
  // has just a title, so the remaining fields must get defaults when read.
  const std::string format_1 = write_format_1(
      R"([{"title":"mail","username":"ana","password":"s3","url":"https://mail.example",)"
      R"("notes":"","created":1700000000,"modified":1710000000},{"title":"bank"}])");
  ASSERT_EQ(read_sealed(vault_path()).version, 1);

  Vault vault = unlock(vault_path(), kPassword);
  // The list was stored with "mail" first, so the sorting happens on reading. From here on index 1
  // is "mail".
  ASSERT_EQ(titles(vault.entries()), (std::vector<std::string>{"bank", "mail"}));
  EXPECT_EQ(vault.entries()[1].username, "ana");
  EXPECT_EQ(vault.entries()[1].password, "s3");
  EXPECT_EQ(vault.entries()[1].created, 1700000000);
  EXPECT_EQ(vault.entries()[1].modified, 1710000000);
  // Opening alone writes nothing.
  EXPECT_EQ(content_of(vault_path()), format_1);

  change(vault, adding("shop"));
  EXPECT_EQ(read_sealed(vault_path()).version, kVaultVersion);
  EXPECT_EQ(json::parse(content_of(vault_path())).at("version"), kVaultVersion);
  // The backup keeps the old bytes with their old format number, so a program that knows just
  // format 1 can still read it. Converting affects the new file alone.
  EXPECT_EQ(content_of(backup_path()), format_1);
  EXPECT_EQ(read_sealed(backup_path()).version, 1);

  // The ids given when it was read are the ones saved, and stay.
  const Vault again = unlock(vault_path(), kPassword);
  ASSERT_EQ(titles(again.entries()), (std::vector<std::string>{"bank", "mail", "shop"}));
  // The file had no ids, so reading it twice could give the same entry two different ones.
  // Comparing the vault in memory with a fresh unlock shows that one set was chosen and written.
  // The assertion on the titles guarantees three entries before they are indexed.
  for (std::size_t i = 0; i < again.entries().size(); ++i) {
    EXPECT_TRUE(is_id(again.entries()[i].id)) << i;
    EXPECT_EQ(again.entries()[i].id, vault.entries()[i].id) << i;
  }
  EXPECT_EQ(again.entries()[1].password, "s3");
  EXPECT_EQ(titles(unlock(backup_path(), kPassword).entries()),
            (std::vector<std::string>{"bank", "mail"}));
}

TEST_F(VaultTest, AVaultOfAHigherVersionIsRefusedByItsVersion) {
  make_vault();
  const std::string current = content_of(vault_path());
  const std::string version = "\"version\":" + std::to_string(kVaultVersion);
  std::string higher = current;
  // If the version text were missing, find would return npos and replace would throw, so a change
  // in how the file is written stops the test and can't make it pass for nothing.
  higher.replace(higher.find(version), version.size(), "\"version\":3");
  write_file(vault_path(), higher);
  // The plus sign turns each lambda into a plain function pointer. Two lambdas have two different
  // types, and the braced list needs one. Both ways in must give the same refusal: reading alone,
  // and unlocking, which would derive a key next.
  for (const auto& read : {+[](const fs::path& path) { read_sealed(path); },
                           +[](const fs::path& path) { unlock(path, kPassword); }}) {
    try {
      read(vault_path());
      ADD_FAILURE() << "read a vault of version 3";
    } catch (const VaultFormatError& e) {
      EXPECT_NE(e.reason().find("version 3"), std::string::npos) << e.what();
      EXPECT_NE(e.reason().find(vault_path().string()), std::string::npos) << e.what();
    }
  }
}

// --- the outer document alone ---

// A vault file's text: `head` before "kdf", `kdf` the members of "kdf" after
// its name and salt, `tail` after it.
const std::string kHead = R"("format": "vorlask-vault", "version": 2)";
// 16384 is 2^14, the smallest n within bounds, so a case that changes one of these numbers differs
// in that number alone.
const std::string kKdf = R"("n": 16384, "r": 8, "p": 1)";
const std::string kTail = R"("key": "k", "entries": "e")";

// Joins the parts with the commas between them, so a part must not begin or end with one. The 24
// characters of the salt, two of them padding, decode to 16 bytes. The "kdf" members come first
// among the parameters because most of the range cases replace just those.
std::string vault_text(const std::string& kdf = kKdf, const std::string& head = kHead,
                       const std::string& tail = kTail) {
  return "{" + head + R"(, "kdf": {"name": "scrypt", "salt": "AAAAAAAAAAAAAAAAAAAAAA==", )" + kdf +
         "}, " + tail + "}";
}

// Builds lists inside one another with nothing in the innermost: nested(3) is [[[]]].
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// The name becomes part of the test's name, so it has to be unique within the suite and consist of
// letters, digits and underscores.
struct BadVault {
  const char* name;
  std::string text;
};

class ParseSealedRefusalTest : public ::testing::TestWithParam<BadVault> {};

// parse_sealed works on the text it is given; the path just goes into the error, so the file named
// here need not exist. A reader with several vaults must learn from the message which one was
// refused.
TEST_P(ParseSealedRefusalTest, RefusesNamingTheFile) {
  try {
    parse_sealed(GetParam().text, "/some/v.json");
    ADD_FAILURE() << "read";
  } catch (const VaultFormatError& e) {
    EXPECT_NE(e.reason().find("/some/v.json"), std::string::npos) << e.what();
  }
}

// The baseline itself is read, so that each refusal below is down to its
// one difference.
TEST(ParseSealed, ReadsTheBaselineOfTheRefusals) {
  const Sealed sealed = parse_sealed(vault_text(), "/some/v.json");
  EXPECT_EQ(sealed.version, 2);
  EXPECT_EQ(sealed.salt, std::string(16, '\0'));
  EXPECT_EQ(sealed.key_token, "k");
  EXPECT_EQ(sealed.entries_token, "e");
  // Version 1 is accepted beside version 2, so the version cases below fail for their own values
  // and not because everything except the current version is refused.
  EXPECT_NO_THROW(parse_sealed(vault_text(kKdf, R"("format": "vorlask-vault", "version": 1)"), ""));
  // Twenty-nine lists inside the document's own object make 30 levels, which are still read. The
  // case nested_too_deep has 40 lists, so the limit lies between the two.
  EXPECT_NO_THROW(parse_sealed(vault_text(kKdf, kHead, kTail + ", \"x\": " + nested(29)), ""));
}

// The truncated text ends inside the salt. Some numbers would pass if narrowed before the check: r
// = 4294967304 is 2^32 + 8, which becomes 8 in 32 bits, and p = 4294967297 becomes 1. The n beyond
// 64 bits is 2^65. In memory_too_large n and r are each allowed, but 128 * n * r comes to 2 GiB.
// The cases that change the salt or the name of "kdf" build their text by hand, since vault_text
// fixes both.
INSTANTIATE_TEST_SUITE_P(
    Vaults, ParseSealedRefusalTest,
    ::testing::Values(
        BadVault{"empty", ""}, BadVault{"not_json", "{\"format\": "}, BadVault{"array", "[]"},
        BadVault{"text", "\"vorlask-vault\""}, BadVault{"truncated", vault_text().substr(0, 90)},
        BadVault{"trailing_text", vault_text() + " {}"},
        BadVault{"other_format", vault_text(kKdf, R"("format": "other", "version": 2)")},
        BadVault{"no_format", vault_text(kKdf, R"("version": 2)")},
        BadVault{"format_number", vault_text(kKdf, R"("format": 1, "version": 2)")},
        BadVault{"no_version", vault_text(kKdf, R"("format": "vorlask-vault")")},
        BadVault{"version_zero", vault_text(kKdf, R"("format": "vorlask-vault", "version": 0)")},
        BadVault{"version_text", vault_text(kKdf, R"("format": "vorlask-vault", "version": "2")")},
        BadVault{"version_negative",
                 vault_text(kKdf, R"("format": "vorlask-vault", "version": -1)")},
        BadVault{"version_fraction",
                 vault_text(kKdf, R"("format": "vorlask-vault", "version": 1.5)")},
        BadVault{"higher_version", vault_text(kKdf, R"("format": "vorlask-vault", "version": 3)")},
        BadVault{"no_kdf", "{" + kHead + ", " + kTail + "}"},
        BadVault{"kdf_text", "{" + kHead + R"(, "kdf": "scrypt", )" + kTail + "}"},
        BadVault{"kdf_list", "{" + kHead + R"(, "kdf": ["scrypt"], )" + kTail + "}"},
        BadVault{"other_kdf", "{" + kHead + R"(, "kdf": {"name": "pbkdf2", "salt": "AAAA", )" +
                                  kKdf + "}, " + kTail + "}"},
        BadVault{"no_salt",
                 "{" + kHead + R"(, "kdf": {"name": "scrypt", )" + kKdf + "}, " + kTail + "}"},
        BadVault{"salt_not_base64", "{" + kHead +
                                        R"(, "kdf": {"name": "scrypt", "salt": "A+/A", )" + kKdf +
                                        "}, " + kTail + "}"},
        BadVault{"salt_unpadded", "{" + kHead +
                                      R"(, "kdf": {"name": "scrypt", "salt": "AAAAAA", )" + kKdf +
                                      "}, " + kTail + "}"},
        BadVault{"salt_empty", "{" + kHead + R"(, "kdf": {"name": "scrypt", "salt": "", )" + kKdf +
                                   "}, " + kTail + "}"},
        BadVault{"salt_number", "{" + kHead + R"(, "kdf": {"name": "scrypt", "salt": 5, )" + kKdf +
                                    "}, " + kTail + "}"},
        BadVault{"n_not_power_of_two", vault_text(R"("n": 16385, "r": 8, "p": 1)")},
        BadVault{"n_too_small", vault_text(R"("n": 8192, "r": 8, "p": 1)")},
        BadVault{"n_too_large", vault_text(R"("n": 2097152, "r": 8, "p": 1)")},
        BadVault{"n_negative", vault_text(R"("n": -16384, "r": 8, "p": 1)")},
        BadVault{"n_fraction", vault_text(R"("n": 16384.5, "r": 8, "p": 1)")},
        BadVault{"n_text", vault_text(R"("n": "16384", "r": 8, "p": 1)")},
        BadVault{"n_beyond_64_bits", vault_text(R"("n": 36893488147419103232, "r": 8, "p": 1)")},
        BadVault{"r_zero", vault_text(R"("n": 16384, "r": 0, "p": 1)")},
        BadVault{"r_too_large", vault_text(R"("n": 16384, "r": 17, "p": 1)")},
        BadVault{"r_wraps_to_8", vault_text(R"("n": 16384, "r": 4294967304, "p": 1)")},
        BadVault{"p_zero", vault_text(R"("n": 16384, "r": 8, "p": 0)")},
        BadVault{"p_too_large", vault_text(R"("n": 16384, "r": 8, "p": 5)")},
        BadVault{"p_wraps_to_1", vault_text(R"("n": 16384, "r": 8, "p": 4294967297)")},
        BadVault{"p_missing", vault_text(R"("n": 16384, "r": 8)")},
        BadVault{"memory_too_large", vault_text(R"("n": 1048576, "r": 16, "p": 1)")},
        BadVault{"no_key", vault_text(kKdf, kHead, R"("entries": "e")")},
        BadVault{"key_number", vault_text(kKdf, kHead, R"("key": 5, "entries": "e")")},
        BadVault{"no_entries", vault_text(kKdf, kHead, R"("key": "k")")},
        BadVault{"entries_null", vault_text(kKdf, kHead, R"("key": "k", "entries": null)")},
        BadVault{"entries_list", vault_text(kKdf, kHead, R"("key": "k", "entries": ["e"])")},
        BadVault{"nested_too_deep", vault_text(kKdf, kHead, kTail + ", \"x\": " + nested(40))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseSealed, ReadsAVaultAndKeepsMembersItDoesNotKnow) {
  // Unknown members stand at the top level before and after "kdf" and inside it. The parameters
  // are the largest allowed together: n = 2^20 with r = 8 needs exactly 1 GiB. Nothing is derived
  // here, so the test stays quick.
  const Sealed sealed = parse_sealed(
      R"({"format": "vorlask-vault", "version": 1, "comment": "x",
          "kdf": {"name": "scrypt", "salt": "AAECAwQFBgcICQoLDA0ODw==", "n": 1048576, "r": 8,
                  "p": 4, "extra": [1, {"deep": true}]},
          "key": "the key", "entries": "the entries", "later": {"a": null}})",
      "v.json");
  EXPECT_EQ(sealed.version, 1);
  // The length is given because the first byte is zero; without it the string would be built as a
  // C string and come out empty.
  EXPECT_EQ(sealed.salt,
            std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
  EXPECT_EQ(sealed.kdf.n, std::uint64_t{1} << 20);
  EXPECT_EQ(sealed.kdf.r, 8U);
  EXPECT_EQ(sealed.kdf.p, 4U);
  EXPECT_EQ(sealed.key_token, "the key");
  EXPECT_EQ(sealed.entries_token, "the entries");

  // Written back as the current version, the unknown members after the known ones.
  const std::string text = sealed_text(sealed);
  const json written = json::parse(text);
  EXPECT_EQ(written.at("version"), kVaultVersion);
  EXPECT_EQ(written.at("comment"), "x");
  EXPECT_EQ(written.at("later"), json::parse(R"({"a": null})"));
  EXPECT_EQ(written.at("kdf").at("extra"), json::parse(R"([1, {"deep": true}])"));
  // Order is checked in the text, because comparing parsed objects ignores it. The first search
  // concerns the outer object, the second the one under "kdf".
  EXPECT_LT(text.find("\"entries\""), text.find("\"comment\""));
  EXPECT_LT(text.find("\"p\""), text.find("\"extra\""));
  const Sealed again = parse_sealed(text, "v.json");
  EXPECT_EQ(again.salt, sealed.salt);
  EXPECT_EQ(again.unknown, sealed.unknown);
  EXPECT_EQ(again.kdf_unknown, sealed.kdf_unknown);
}

// A later format may change the outer document itself: the version is what
// is told, not what else differs.
TEST(ParseSealed, NamesTheFileAndAHigherVersion) {
  // The first text differs from a readable one in its version alone, the second lacks the other
  // members, and the third has them in other shapes. For the last two, a reader that checked "kdf"
  // or "key" before the version would report the wrong problem.
  const std::string texts[] = {
      vault_text(kKdf, R"("format": "vorlask-vault", "version": 7)"),
      R"({"format": "vorlask-vault", "version": 7})",
      R"({"format": "vorlask-vault", "version": 7, "kdf": {"name": "argon2id", "m": 65536}, )"
      R"("key": {"cipher": "other"}, "entries": "e"})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    try {
      parse_sealed(text, "/some/vault.json");
      ADD_FAILURE() << "read";
    } catch (const VaultFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("/some/vault.json"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("version 7"), std::string::npos) << e.what();
    }
  }
}

// within is the expected answer of within_bounds. It also decides whether the test goes on to try
// a derivation.
struct BoundsCase {
  const char* name;
  ScryptParams params;
  bool within;
};

class BoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(BoundsTest, CoverTheDocumentedRanges) {
  EXPECT_EQ(within_bounds(GetParam().params), GetParam().within);
  // Parameters out of bounds are never derived with, whoever asks.
  if (!GetParam().within) {
    // Just the refused parameters are tried. Deriving with the accepted ones would be slow and
    // take up to 1 GiB, while a refusal comes before any such work.
    EXPECT_THROW(derive_password_key(kPassword, std::string(16, 's'), GetParam().params),
                 VaultFormatError);
  }
}

// k2(14) is 16384. The constant is 64 bits wide before the shift, so powers up to 63 are valid,
// and n_huge uses that highest one.
constexpr std::uint64_t k2(int power) { return std::uint64_t{1} << power; }

// The memory need is 128 * n * r bytes. Both 2^20 with r = 8 and 2^19 with r = 16 give exactly 1
// GiB and pass; 2^20 with r = 16 gives 2 GiB and doesn't. For n_huge the product is 2^70, which
// wraps to 0 in 64 bits, so n's own limit has to refuse it. n_one is a power of two, being 2^0,
// yet too small, and n_zero would pass the usual bit test n & (n - 1).
INSTANTIATE_TEST_SUITE_P(
    Params, BoundsTest,
    ::testing::Values(BoundsCase{"defaults", {}, true},
                      BoundsCase{"smallest", {k2(14), 1, 1}, true},
                      BoundsCase{"fast", {k2(14), 8, 1}, true},
                      BoundsCase{"largest_n", {k2(20), 8, 1}, true},
                      BoundsCase{"all_the_memory_and_work", {k2(20), 8, 4}, true},
                      BoundsCase{"largest_r_and_p", {k2(19), 16, 4}, true},
                      BoundsCase{"n_zero", {0, 8, 1}, false}, BoundsCase{"n_one", {1, 8, 1}, false},
                      BoundsCase{"n_too_small", {k2(13), 8, 1}, false},
                      BoundsCase{"n_too_large", {k2(21), 1, 1}, false},
                      BoundsCase{"n_huge", {k2(63), 1, 1}, false},
                      BoundsCase{"n_not_power_of_two", {k2(14) * 3, 8, 1}, false},
                      BoundsCase{"r_zero", {k2(14), 0, 1}, false},
                      BoundsCase{"r_too_large", {k2(14), 17, 1}, false},
                      BoundsCase{"r_huge", {k2(14), UINT32_MAX, 1}, false},
                      BoundsCase{"p_zero", {k2(14), 8, 0}, false},
                      BoundsCase{"p_too_large", {k2(14), 8, 5}, false},
                      BoundsCase{"p_huge", {k2(14), 8, UINT32_MAX}, false},
                      BoundsCase{"memory_beyond_1_gib", {k2(20), 16, 1}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the default path ---

TEST(VaultPath, FollowsAnAbsoluteXdgDataHomeElseHome) {
  // HOME is fixed for the whole test, so the expected fallback doesn't depend on who runs it.
  const EnvironmentVariable home("HOME", "/home/someone");
  const fs::path fallback("/home/someone/.local/share/vorlask/vault.json");
  {
    const EnvironmentVariable data("XDG_DATA_HOME", "/data/here");
    EXPECT_EQ(default_vault_path(), fs::path("/data/here/vorlask/vault.json"));
  }
  // Unset, empty and relative values are treated alike. A relative path would make the vault's
  // place depend on the folder the program was started in.
  for (const std::optional<std::string>& ignored :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/data")}) {
    SCOPED_TRACE(ignored.value_or("(unset)"));
    const EnvironmentVariable data("XDG_DATA_HOME", ignored);
    EXPECT_EQ(default_vault_path(), fallback);
  }
}

TEST(VaultPath, NeedsXdgDataHomeOrHome) {
  // With this variable out of the way, HOME alone decides, and the result can't come from the
  // environment the tests are run in.
  const EnvironmentVariable data("XDG_DATA_HOME", std::nullopt);
  {
    const EnvironmentVariable home("HOME", std::nullopt);
    EXPECT_THROW(default_vault_path(), VaultFileError);
  }
  {
    // An empty HOME counts as none. Used as it is, it would give a path relative to the current
    // folder.
    const EnvironmentVariable home("HOME", "");
    EXPECT_THROW(default_vault_path(), VaultFileError);
  }
  const EnvironmentVariable home("HOME", std::nullopt);
  // A second object for the same variable as data above. It is destroyed first and unsets the
  // variable again, after which data restores the value from before the test.
  const EnvironmentVariable absolute("XDG_DATA_HOME", "/data/here");
  EXPECT_EQ(default_vault_path(), fs::path("/data/here/vorlask/vault.json"));
}

// --- durable files on POSIX (what every system does is in
// durable_files_contract_test.cpp) ---

class PosixDurableFilesTest : public testing::TempFolderTest {
 protected:
  // Gives the path alone; the test decides what stands there: an ordinary file or a FIFO.
  fs::path file() const { return dir_ / "vault.json"; }
};

TEST_F(PosixDurableFilesTest, AnInputFileIsTheFileOpened) {
  write_file(file(), "twelve bytes");
  // Replaced after it was opened: what is read is the file opened.
  files::InputFile opened(file(), 20, "test");
  // The replacement differs in both content and length. Its 100 bytes are also over the limit of
  // 20 given above, so opening the path a second time would show in the size, in the text or as an
  // error.
  write_file(dir_ / "other", std::string(100, 'x'));
  fs::rename(dir_ / "other", file());
  std::array<char, 64> bytes{};
  EXPECT_EQ(opened.size(), 12U);
  // read returns how many bytes it stored, and the view is cut to that count, since the array is
  // larger than the file. The next read returns 0, which marks the end.
  EXPECT_EQ(std::string_view(bytes.data(), opened.read(bytes)), "twelve bytes");
  EXPECT_EQ(opened.read(bytes), 0U);
}

TEST_F(PosixDurableFilesTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  // Opening a FIFO for reading normally waits until some process opens it for writing, and none
  // will here. If the refusal were lost, this test could hang instead of failing.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  try {
    files::read_whole(file(), 100, "test");
    ADD_FAILURE() << "read a FIFO";
  } catch (const VaultFileError& e) {
    EXPECT_NE(e.reason().find("not a file"), std::string::npos) << e.what();
  }
  EXPECT_THROW(storage::read_sealed(file()), VaultFileError);
}

TEST_F(PosixDurableFilesTest, RealPathResolvesLinksAndRelativePaths) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // The expected paths start from the canonical folder, because the temporary folder itself may be
  // reached through a link on some systems.
  const fs::path real = fs::canonical(dir_ / "real");
  // A file not made yet: its folder is resolved.
  EXPECT_EQ(files::real_path(dir_ / "link" / "vault.json"), real / "vault.json");
  write_file(real / "target.json", "x");
  // Now the last part of the path is a link as well, so both the folder and the file name must
  // change in the result.
  fs::create_symlink(real / "target.json", real / "vault.json");
  EXPECT_EQ(files::real_path(dir_ / "link" / "vault.json"), real / "target.json");

  // The current folder belongs to the whole process, so it is put back before the result is
  // checked and before the fixture's folder is cleared away.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_ / "link");
  const fs::path relative = files::real_path("vault.json");
  fs::current_path(previous);
  EXPECT_EQ(relative, real / "target.json");
}

}  // namespace
}  // namespace vorlask::storage
