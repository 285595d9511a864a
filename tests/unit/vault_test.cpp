#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "case_name.h"
#include "crypt/fernet.h"
#include "storage/sealing.h"
#include "storage/vault.h"
#include "temp_folder.h"

namespace vorlask::storage {
namespace {

using vorlask::testing::PrintTo;

namespace fs = std::filesystem;

// The cheapest parameters within bounds, so that tests stay quick.
const ScryptParams kFast{std::uint64_t{1} << 14, 8, 1};
constexpr std::string_view kPassword = "correct horse battery staple";

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

Entry entry_titled(std::string title, std::string password = "pw") {
  Entry entry;
  entry.title = std::move(title);
  entry.password = std::move(password);
  return entry;
}

std::vector<std::string> titles(const Entries& entries) {
  std::vector<std::string> result;
  for (const Entry& entry : entries) {
    result.push_back(entry.title);
  }
  return result;
}

class VaultTest : public testing::TempFolderTest {
 protected:
  fs::path vault_path() const { return dir_ / "vault.json"; }

  // A vault with one entry, "mail".
  void make_vault() {
    create(vault_path(), kPassword, kFast);
    Vault vault = unlock(vault_path(), kPassword);
    change(vault, [](Entries& entries, std::int64_t) { add(entries, entry_titled("mail", "s3")); });
  }

  mode_t old_mask_ = 0;
};

TEST_F(VaultTest, CreatesAnEmptyVaultInANewPrivateFolder) {
  const fs::path path = dir_ / "data" / "vorlask" / "vault.json";
  create(path, kPassword, kFast);
  EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  const Sealed sealed = read_sealed(path);
  EXPECT_EQ(sealed.salt.size(), 16U);
  EXPECT_EQ(sealed.kdf.n, kFast.n);
  EXPECT_EQ(sealed.kdf.r, 8U);
  EXPECT_EQ(sealed.kdf.p, 1U);
  EXPECT_TRUE(unlock(path, kPassword).entries().empty());
  // Nothing but the vault and its lock is left in the folder.
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(path.parent_path())) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"vault.json", "vault.json.lock"}));
}

TEST_F(VaultTest, CreateHandsBackTheVaultUnlocked) {
  Vault made = create(vault_path(), kPassword, kFast);
  EXPECT_EQ(made.path(), vault_path());
  EXPECT_TRUE(made.entries().empty());
  EXPECT_EQ(refresh(made), Refreshed::unchanged);
  change(made, [](Entries& entries, std::int64_t) { add(entries, entry_titled("mail", "s3")); });
  EXPECT_EQ(titles(unlock(vault_path(), kPassword).entries()), (std::vector<std::string>{"mail"}));
}

TEST(Entries, RemoveTakesOutOnlyTheNamedEntry) {
  Entries entries;
  for (const char* title : {"bank", "mail", "shop"}) {
    add(entries, entry_titled(title, "pw"));
  }
  remove(entries, "mail");
  EXPECT_EQ(titles(entries), (std::vector<std::string>{"bank", "shop"}));
  for (const char* missing : {"mail", "Bank", ""}) {
    EXPECT_THROW(remove(entries, missing), EntryError) << missing;
  }
  EXPECT_EQ(titles(entries), (std::vector<std::string>{"bank", "shop"}));
}

TEST_F(VaultTest, TwoVaultsGetDifferentSaltsAndKeys) {
  create(dir_ / "a.json", kPassword, kFast);
  create(dir_ / "b.json", kPassword, kFast);
  const Sealed a = read_sealed(dir_ / "a.json");
  const Sealed b = read_sealed(dir_ / "b.json");
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.key_token, b.key_token);
}

TEST_F(VaultTest, NeverReplacesAnExistingFile) {
  write_file(vault_path(), "something else");
  EXPECT_THROW(create(vault_path(), kPassword, kFast), VaultFileError);
  EXPECT_EQ(content_of(vault_path()), "something else");
}

TEST_F(VaultTest, RefusesToCreateWithParametersOutOfBounds) {
  EXPECT_THROW(create(vault_path(), kPassword, {std::uint64_t{1} << 13, 8, 1}), VaultFormatError);
  EXPECT_FALSE(fs::exists(vault_path()));
}

TEST_F(VaultTest, AWrongPasswordFailsItsCheckAndShowsNoSecret) {
  make_vault();
  const std::string before = content_of(vault_path());
  try {
    unlock(vault_path(), "correct horse battery stapler");
    FAIL() << "unlocked with a wrong password";
  } catch (const WrongPasswordError& e) {
    EXPECT_EQ(e.reason(), "wrong master password, or the vault file was changed");
  }
  EXPECT_EQ(content_of(vault_path()), before);
}

TEST_F(VaultTest, ChangesAreSavedWholeWithThePreviousVaultKeptAsBackup) {
  make_vault();
  const std::string one_entry = content_of(vault_path());
  Vault vault = unlock(vault_path(), kPassword);
  ASSERT_EQ(titles(vault.entries()), std::vector<std::string>{"mail"});
  EXPECT_EQ(vault.entries()[0].password, "s3");

  std::int64_t seen_now = 0;
  change(vault, [&](Entries& entries, std::int64_t now) {
    seen_now = now;
    Entry bank = entry_titled("bank");
    bank.created = bank.modified = now;
    add(entries, std::move(bank));
  });
  EXPECT_GT(seen_now, 1'600'000'000);
  EXPECT_EQ(titles(vault.entries()), (std::vector<std::string>{"bank", "mail"}));
  EXPECT_EQ(content_of(dir_ / "vault.json.bak"), one_entry);
  EXPECT_EQ(fs::status(vault_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  const Vault again = unlock(vault_path(), kPassword);
  EXPECT_EQ(titles(again.entries()), (std::vector<std::string>{"bank", "mail"}));
  EXPECT_EQ(again.entries()[0].created, seen_now);
}

// A save killed after it made the backup but before it replaced the vault
// leaves the backup as a second name of the vault file.
TEST_F(VaultTest, ASaveAfterOneKilledMidwayKeepsTheBackupAndLeavesNoTemporaryName) {
  make_vault();
  fs::remove(dir_ / "vault.json.bak");
  fs::create_hard_link(vault_path(), dir_ / "vault.json.bak");
  const std::string before = content_of(vault_path());
  Vault vault = unlock(vault_path(), kPassword);
  change(vault, [](Entries& entries, std::int64_t) { add(entries, entry_titled("bank")); });
  EXPECT_EQ(content_of(dir_ / "vault.json.bak"), before);
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir_)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"vault.json", "vault.json.bak", "vault.json.lock"}));
}

TEST_F(VaultTest, AFailedEditSavesNothing) {
  make_vault();
  const std::string before = content_of(vault_path());
  Vault vault = unlock(vault_path(), kPassword);
  EXPECT_THROW(change(vault,
                      [](Entries& entries, std::int64_t) {
                        entries.clear();
                        add(entries, entry_titled(""));
                      }),
               EntryError);
  // An edit that leaves two entries of one title is refused too.
  EXPECT_THROW(change(vault, [](Entries& entries,
                                std::int64_t) { entries.push_back(entry_titled("mail")); }),
               EntryError);
  EXPECT_EQ(content_of(vault_path()), before);
  EXPECT_EQ(titles(vault.entries()), std::vector<std::string>{"mail"});
}

TEST_F(VaultTest, AChangeKeepsWhatAnotherHolderSavedMeanwhile) {
  make_vault();
  Vault first = unlock(vault_path(), kPassword);
  Vault second = unlock(vault_path(), kPassword);
  change(first, [](Entries& entries, std::int64_t) { add(entries, entry_titled("one")); });
  // `second` still holds the old entries; its change re-reads the file first.
  change(second, [](Entries& entries, std::int64_t) { add(entries, entry_titled("two")); });
  EXPECT_EQ(titles(second.entries()), (std::vector<std::string>{"mail", "one", "two"}));
  EXPECT_EQ(titles(unlock(vault_path(), kPassword).entries()),
            (std::vector<std::string>{"mail", "one", "two"}));
}

TEST_F(VaultTest, RefreshTellsWhatChanged) {
  make_vault();
  Vault reader = unlock(vault_path(), kPassword);
  EXPECT_EQ(refresh(reader), Refreshed::unchanged);

  Vault writer = unlock(vault_path(), kPassword);
  change(writer, [](Entries& entries, std::int64_t) { add(entries, entry_titled("new")); });
  EXPECT_EQ(refresh(reader), Refreshed::reloaded);
  EXPECT_EQ(titles(reader.entries()), (std::vector<std::string>{"mail", "new"}));

  change_password(writer, "another password", kFast);
  EXPECT_EQ(refresh(reader), Refreshed::password_changed);
  EXPECT_EQ(titles(reader.entries()), (std::vector<std::string>{"mail", "new"}));
  EXPECT_THROW(
      change(reader, [](Entries& entries, std::int64_t) { add(entries, entry_titled("x")); }),
      PasswordChangedError);
}

TEST_F(VaultTest, ANewMasterPasswordRewrapsTheKeyAndLeavesTheEntries) {
  make_vault();
  Vault vault = unlock(vault_path(), kPassword);
  const Sealed before = read_sealed(vault_path());
  change_password(vault, "a new master password", kFast);
  const Sealed after = read_sealed(vault_path());
  EXPECT_NE(after.salt, before.salt);
  EXPECT_NE(after.key_token, before.key_token);
  EXPECT_EQ(after.entries_token, before.entries_token);

  EXPECT_THROW(unlock(vault_path(), kPassword), WrongPasswordError);
  EXPECT_EQ(titles(unlock(vault_path(), "a new master password").entries()),
            std::vector<std::string>{"mail"});
  // The holder goes on changing the vault without unlocking it again.
  change(vault, [](Entries& entries, std::int64_t) { add(entries, entry_titled("after")); });
  EXPECT_EQ(titles(unlock(vault_path(), "a new master password").entries()),
            (std::vector<std::string>{"after", "mail"}));
}

TEST_F(VaultTest, TextBeyondAsciiRoundTrips) {
  create(vault_path(), kPassword, kFast);
  Vault vault = unlock(vault_path(), kPassword);
  Entry entry;
  entry.title = "Ünïcödé ✓ 𝄞";
  entry.username = "usér";
  entry.password = "pässwörd \"quoted\" \\ \n tab\t";
  entry.url = "https://例え.jp/";
  entry.notes = "line one\r\nline two";
  change(vault, [&](Entries& entries, std::int64_t) { add(entries, entry); });
  // The file itself is ASCII: its tokens hold the entries.
  for (const char c : content_of(vault_path())) {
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
  create(vault_path(), kPassword, kFast);
  Vault vault = unlock(vault_path(), kPassword);
  const std::string before = content_of(vault_path());
  try {
    change(vault, [](Entries& entries, std::int64_t) {
      add(entries, entry_titled("bad", "secret\xFF\xFE"));
    });
    FAIL() << "saved text that is not UTF-8";
  } catch (const EntryError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
  }
  EXPECT_EQ(content_of(vault_path()), before);
}

TEST_F(VaultTest, DamagedTokensAreTold) {
  make_vault();
  const Sealed sealed = read_sealed(vault_path());
  Sealed damaged = sealed;
  damaged.entries_token[20] = damaged.entries_token[20] == 'A' ? 'B' : 'A';
  const Secret password_key = derive_password_key(kPassword, sealed);
  EXPECT_THROW(open(vault_path(), damaged, password_key), VaultFormatError);
  damaged = sealed;
  damaged.key_token[20] = damaged.key_token[20] == 'A' ? 'B' : 'A';
  EXPECT_THROW(open(vault_path(), damaged, password_key), WrongPasswordError);
  EXPECT_EQ(titles(open(vault_path(), sealed, password_key).entries()),
            std::vector<std::string>{"mail"});
}

TEST_F(VaultTest, ReadsNeitherMissingNorOversizedFiles) {
  EXPECT_THROW(read_sealed(vault_path()), VaultFileError);
  { std::ofstream(vault_path()) << ""; }
  fs::resize_file(vault_path(), kMaxVaultFileSize + 1);  // sparse: nothing is written
  EXPECT_THROW(read_sealed(vault_path()), VaultFileError);
  EXPECT_THROW(read_sealed(dir_), VaultFileError);
}

TEST_F(VaultTest, TheDefaultPathFollowsXdgDataHome) {
  const std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  const char* data = getenv("XDG_DATA_HOME");
  const std::string old_data = data != nullptr ? data : "";
  setenv("XDG_DATA_HOME", "/data/here", 1);
  EXPECT_EQ(default_vault_path(), fs::path("/data/here/vorlask/vault.json"));
  setenv("XDG_DATA_HOME", "", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(default_vault_path(), fs::path("/home/someone/.local/share/vorlask/vault.json"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_THROW(default_vault_path(), VaultFileError);
  setenv("HOME", home.c_str(), 1);
  if (data != nullptr) {
    setenv("XDG_DATA_HOME", old_data.c_str(), 1);
  }
}

// The outer document: what parse_sealed() refuses before anything is derived.
struct BadVault {
  const char* name;
  std::string text;
};

std::string vault_text(const std::string& kdf_fields,
                       const std::string& head = R"("format": "vorlask-vault", "version": 1)") {
  return "{" + head + R"(, "kdf": {"name": "scrypt", "salt": "AAAAAAAAAAAAAAAAAAAAAA==", )" +
         kdf_fields + R"(}, "key": "k", "entries": "e"})";
}

class ParseSealedTest : public ::testing::TestWithParam<BadVault> {};

TEST_P(ParseSealedTest, Refuses) {
  EXPECT_THROW(parse_sealed(GetParam().text, "v.json"), VaultFormatError);
}

const std::string kGood = R"("n": 16384, "r": 8, "p": 1)";

INSTANTIATE_TEST_SUITE_P(
    Vaults, ParseSealedTest,
    ::testing::Values(
        BadVault{"empty", ""}, BadVault{"not_json", "{\"format\": "}, BadVault{"array", "[]"},
        BadVault{"truncated", vault_text(kGood).substr(0, 90)},
        BadVault{"other_format", vault_text(kGood, R"("format": "other", "version": 1)")},
        BadVault{"higher_version", vault_text(kGood, R"("format": "vorlask-vault", "version": 2)")},
        BadVault{"version_zero", vault_text(kGood, R"("format": "vorlask-vault", "version": 0)")},
        BadVault{"version_text", vault_text(kGood, R"("format": "vorlask-vault", "version": "1")")},
        BadVault{"no_format", vault_text(kGood, R"("version": 1)")},
        BadVault{"n_not_power_of_two", vault_text(R"("n": 16385, "r": 8, "p": 1)")},
        BadVault{"n_too_small", vault_text(R"("n": 8192, "r": 8, "p": 1)")},
        BadVault{"n_too_large", vault_text(R"("n": 2097152, "r": 8, "p": 1)")},
        BadVault{"n_negative", vault_text(R"("n": -16384, "r": 8, "p": 1)")},
        BadVault{"n_fraction", vault_text(R"("n": 16384.5, "r": 8, "p": 1)")},
        BadVault{"r_zero", vault_text(R"("n": 16384, "r": 0, "p": 1)")},
        BadVault{"r_too_large", vault_text(R"("n": 16384, "r": 17, "p": 1)")},
        BadVault{"r_wraps_to_8", vault_text(R"("n": 16384, "r": 4294967304, "p": 1)")},
        BadVault{"p_too_large", vault_text(R"("n": 16384, "r": 8, "p": 5)")},
        BadVault{"p_missing", vault_text(R"("n": 16384, "r": 8)")},
        BadVault{
            "other_kdf",
            R"({"format": "vorlask-vault", "version": 1, "kdf": {"name": "pbkdf2", "salt": "AAAA", "n": 16384, "r": 8, "p": 1}, "key": "k", "entries": "e"})"},
        BadVault{
            "salt_not_base64",
            R"({"format": "vorlask-vault", "version": 1, "kdf": {"name": "scrypt", "salt": "A+/A", "n": 16384, "r": 8, "p": 1}, "key": "k", "entries": "e"})"},
        BadVault{
            "key_not_text",
            R"({"format": "vorlask-vault", "version": 1, "kdf": {"name": "scrypt", "salt": "AAAA", "n": 16384, "r": 8, "p": 1}, "key": 5, "entries": "e"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseSealed, ReadsAVaultAndIgnoresUnknownFields) {
  const Sealed sealed = parse_sealed(
      R"({"format": "vorlask-vault", "version": 1, "comment": "x",
          "kdf": {"name": "scrypt", "salt": "AAECAwQFBgcICQoLDA0ODw==", "n": 1048576, "r": 16, "p": 4, "extra": 1},
          "key": "the key", "entries": "the entries"})",
      "v.json");
  EXPECT_EQ(sealed.salt,
            std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
  EXPECT_EQ(sealed.kdf.n, std::uint64_t{1} << 20);
  EXPECT_EQ(sealed.kdf.r, 16U);
  EXPECT_EQ(sealed.kdf.p, 4U);
  EXPECT_EQ(sealed.key_token, "the key");
  EXPECT_EQ(sealed.entries_token, "the entries");
}

TEST(ParseSealed, NamesTheFileAndAHigherVersion) {
  try {
    parse_sealed(R"({"format": "vorlask-vault", "version": 7})", "/some/vault.json");
    FAIL();
  } catch (const VaultFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("/some/vault.json"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("version 7"), std::string::npos);
  }
}

TEST(Bounds, CoverTheDocumentedRanges) {
  EXPECT_TRUE(within_bounds({std::uint64_t{1} << 14, 1, 1}));
  EXPECT_TRUE(within_bounds({std::uint64_t{1} << 20, 16, 4}));
  EXPECT_TRUE(within_bounds({}));  // what new vaults use
  EXPECT_FALSE(within_bounds({std::uint64_t{1} << 21, 8, 1}));
  EXPECT_FALSE(within_bounds({(std::uint64_t{1} << 14) * 3, 8, 1}));
  EXPECT_FALSE(within_bounds({std::uint64_t{1} << 14, 0, 1}));
  EXPECT_FALSE(within_bounds({std::uint64_t{1} << 14, 8, 0}));
  EXPECT_FALSE(within_bounds({0, 8, 1}));
}

TEST(Secrets, AMovedFromSecretHoldsNothing) {
  Secret first(std::string(60, 'k'));
  Secret second(std::move(first));
  EXPECT_EQ(second.text(), std::string(60, 'k'));
  EXPECT_TRUE(first.text().empty());  // NOLINT(bugprone-use-after-move)
  Secret third;
  third = std::move(second);
  EXPECT_EQ(third.text(), std::string(60, 'k'));
  EXPECT_TRUE(second.text().empty());  // NOLINT(bugprone-use-after-move)

  // The buffer moves with the text, room to grow included.
  Secret roomy;
  roomy.text().reserve(4096);
  roomy.text() = "short";
  const char* buffer = roomy.text().data();
  const Secret moved(std::move(roomy));
  EXPECT_EQ(moved.text().data(), buffer);
  EXPECT_GE(moved.text().capacity(), 4096U);
}

TEST(Entries, AreFoundAndAddedByTitle) {
  Entries entries;
  add(entries, entry_titled("b"));
  add(entries, entry_titled("a"));
  add(entries, entry_titled("c"));
  EXPECT_EQ(titles(entries), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_NE(find(entries, "b"), nullptr);
  EXPECT_EQ(find(entries, "b")->title, "b");
  EXPECT_EQ(find(entries, "B"), nullptr);
  EXPECT_EQ(find(entries, "d"), nullptr);
  EXPECT_THROW(add(entries, entry_titled("b")), EntryError);
  EXPECT_THROW(add(entries, entry_titled("")), EntryError);
  EXPECT_EQ(entries.size(), 3U);
}

TEST(Entries, AddingManyNumbersTakenTitles) {
  Entries entries;
  add(entries, entry_titled("mail"));
  add(entries, entry_titled("mail (2)"));
  Entries incoming;
  incoming.push_back(entry_titled("mail", "first"));
  incoming.push_back(entry_titled("bank"));
  incoming.push_back(entry_titled("mail", "second"));
  const std::vector<std::string> renamed = add_all(entries, std::move(incoming));
  EXPECT_EQ(renamed, (std::vector<std::string>{"mail", "mail"}));
  EXPECT_EQ(titles(entries),
            (std::vector<std::string>{"bank", "mail", "mail (2)", "mail (3)", "mail (4)"}));
  EXPECT_EQ(find(entries, "mail (3)")->password, "first");
  EXPECT_EQ(find(entries, "mail (4)")->password, "second");

  Entries untitled;
  untitled.push_back(entry_titled("fine"));
  untitled.push_back(entry_titled(""));
  EXPECT_THROW(add_all(entries, std::move(untitled)), EntryError);
  EXPECT_EQ(find(entries, "fine"), nullptr);
}

TEST(Entries, MatchIgnoringCaseOverEverythingButThePassword) {
  Entries entries;
  Entry a = entry_titled("Mail", "needle");
  a.username = "Alice";
  Entry b = entry_titled("Bank");
  b.url = "https://BANK.example/";
  Entry c = entry_titled("Forum");
  c.notes = "met alice there";
  entries = {a, b, c};
  EXPECT_EQ(matching(entries, ""), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(matching(entries, "ALICE"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(matching(entries, "bank.ex"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(matching(entries, "mAiL"), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(matching(entries, "needle").empty());
  EXPECT_TRUE(matching(entries, "a much longer filter than any field").empty());
}

TEST(Sealing, TheEntriesDocumentIsAsciiJsonOfEveryField) {
  const crypt::fernet::Key key =
      crypt::fernet::decode_key("JsEvaACXJgxELKMObwD1ZQDjC1dHWy87V35Y3e16RuA=", "test");
  Entries entries(2);
  entries[0] = {"a \"quoted\" \\ title",
                "ü 例 𝄞",
                std::string("nul\0ctl\x01\x1f\x7f", 10),
                "tab\there",
                "line\nbreak\r\n",
                -5,
                1'700'000'000'000};
  entries[1] = {"b", "", "", "", "", 0, 0};
  const std::string text = crypt::fernet::decrypt(key, encrypt_entries(key, entries));
  for (const char c : text) {
    ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  }
  nlohmann::json expected = nlohmann::json::array();
  for (const Entry& e : entries) {
    expected.push_back({{"title", e.title},
                        {"username", e.username},
                        {"password", e.password},
                        {"url", e.url},
                        {"notes", e.notes},
                        {"created", e.created},
                        {"modified", e.modified}});
  }
  EXPECT_EQ(nlohmann::json::parse(text), expected);

  const Entries back = decrypt_entries(key, encrypt_entries(key, entries));
  ASSERT_EQ(back.size(), 2U);
  EXPECT_EQ(back[0].password, entries[0].password);
  EXPECT_EQ(back[0].username, entries[0].username);
  EXPECT_EQ(back[0].modified, entries[0].modified);
}

// The entries documents a reader may meet, as another writer or a later
// version could make them: what is read, or the failure that names why not.
TEST(Sealing, ReadsWhatItMustAndRefusesTheRest) {
  const crypt::fernet::Key key =
      crypt::fernet::decode_key("JsEvaACXJgxELKMObwD1ZQDjC1dHWy87V35Y3e16RuA=", "test");
  const crypt::fernet::Iv iv{};
  struct Case {
    const char* document;
    const char* read;  // the titles and times read, or null
    const char* failure;
  };
  const Case cases[] = {
      {"[]", "", nullptr},
      {R"([{"title":"b","created":1,"modified":2},{"title":"a"}])", "a 0 0;b 1 2;", nullptr},
      {R"([{"title":"a","future":{"x":[1,{"y":"secret"}],"z":null},"more":[[]],"f":1.5}])",
       "a 0 0;", nullptr},
      {R"([{"title":"a","title":"c"}])", "c 0 0;", nullptr},
      {R"({"title":"a"})", nullptr, "the entries are not a list"},
      {R"("a")", nullptr, "the entries are not a list"},
      {"[", nullptr, "the entries are not a list"},
      {R"([{"title":"a"}] [])", nullptr, "the entries are not a list"},
      {"[1]", nullptr, "an entry is not an object"},
      {R"([["a"]])", nullptr, "an entry is not an object"},
      {R"([{"title":5}])", nullptr, "an entry's \"title\" is not a text"},
      {R"([{"title":"a","password":{}}])", nullptr, "an entry's \"password\" is not a text"},
      {R"([{"title":"a","notes":null}])", nullptr, "an entry's \"notes\" is not a text"},
      {R"([{"title":"a","created":"1"}])", nullptr, "an entry's \"created\" is not a whole"},
      {R"([{"title":"a","modified":1.5}])", nullptr, "an entry's \"modified\" is not a whole"},
      {R"([{"title":"a","created":9223372036854775808}])", nullptr,
       "an entry's \"created\" is not a whole"},
      {R"([{"username":"u"}])", nullptr, "an entry has no title"},
      {R"([{"title":"a"},{"title":"a"}])", nullptr, "two entries are titled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const std::string token = crypt::fernet::encrypt(key, 0, iv, c.document);
    if (c.read != nullptr) {
      std::string read;
      for (const Entry& e : decrypt_entries(key, token)) {
        read += e.title + " " + std::to_string(e.created) + " " + std::to_string(e.modified) + ";";
      }
      EXPECT_EQ(read, c.read);
    } else {
      try {
        decrypt_entries(key, token);
        ADD_FAILURE() << "read";
      } catch (const VaultFormatError& e) {
        EXPECT_NE(e.reason().find(c.failure), std::string::npos) << e.reason();
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
      }
    }
  }
}

TEST(Entries, TitlesInMessagesStayOnOneLine) {
  EXPECT_EQ(quote_title("plain ✓"), "'plain ✓'");
  EXPECT_EQ(quote_title("a\nb\r\tc\x01\x7f"), "'a\\nb\\r\\tc\\x01\\x7f'");
}

}  // namespace
}  // namespace vorlask::storage
