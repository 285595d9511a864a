// Each request's rule, performed on a vault file in a fresh folder, as every
// front end performs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_contents.h"
#include "generator/quick_password.h"
#include "session/actions.h"
#include "storage/errors.h"
#include "storage/vault.h"
#include "temp_folder.h"

namespace vorlask::session {
namespace {

namespace fs = std::filesystem;

// Used for each vault made here: one in SetUp for every test, and one more for each case of the
// restore test.
const storage::ScryptParams kFast{std::uint64_t{1} << 14, 8, 1};
constexpr const char* kPassword = "correct horse";
// The time given to perform() for changes, fixed so that no result depends on the day of the run.
// The one-time code test passes 59 for its codes instead.
constexpr std::int64_t kNow = 1'800'000'000;

// RFC 6238's SHA-1 secret, "12345678901234567890", in base32, with its
// 8-digit code at 59 s.
constexpr const char* kRfcCode =
    "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";
constexpr const char* kRfcCodeAt59 = "94287082";

// Sets title and password and leaves the rest as a new Version has it. A test that needs another
// field sets it on the result.
storage::Version texts_of(const char* title, const char* password = "secret") {
  storage::Version texts;
  texts.title = title;
  texts.password = password;
  return texts;
}

// Copies the titles out in the vault's own order, so that a test can compare them with a plain
// list.
std::vector<std::string> titles(const storage::Vault& vault) {
  std::vector<std::string> found;
  for (const storage::Entry& entry : vault.entries()) {
    found.emplace_back(entry.title);
  }
  return found;
}

class SessionActionsTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    // Comes first, because path_ is built from the base class's dir_.
    TempFolderTest::SetUp();
    path_ = dir_ / "vault.json";
    storage::create(path_, kPassword, kFast);
  }

  // Opens the file anew at each call. Two results are separate vaults over one file, which is how
  // the tests play a change made by another program.
  storage::Vault unlocked() const { return storage::unlock(path_, kPassword); }

  // Adds an entry of `texts` and returns it as the vault holds it then.
  static storage::Entry added(storage::Vault& vault, const storage::Version& texts) {
    // The empty first member of Save asks for a new entry; an entry there is the one to change, as
    // it was last seen.
    const Outcome outcome = perform(vault, Save{{}, texts}, kNow);
    EXPECT_EQ(outcome.problem, "");
    // Returned by value, so the caller keeps the entry as it was at this moment, whatever happens
    // to the vault later. That copy serves as the `seen` entry of later requests.
    return *storage::find_id(vault.entries(), outcome.id);
  }

  fs::path path_;
};

TEST_F(SessionActionsTest, SaveAddsThenChangesTheEntryAsSeenAndTellsAChangeMadeElsewhere) {
  storage::Vault vault = unlocked();
  const storage::Entry seen = added(vault, texts_of("mail"));
  EXPECT_EQ(titles(vault), std::vector<std::string>{"mail"});

  // Another program changes it after it was shown.
  storage::Vault elsewhere = unlocked();
  // The file now holds "theirs", while `vault` was read before that and `seen` still has the
  // password "secret".
  ASSERT_TRUE(perform(elsewhere, Save{seen, texts_of("mail", "theirs")}, kNow).changed);

  // The later save wins, but must not lose the other program's work: "theirs" goes to the front of
  // the history and changed_elsewhere tells the user.
  const Outcome outcome = perform(vault, Save{seen, texts_of("mail", "mine")}, kNow);
  EXPECT_EQ(outcome.problem, "");
  EXPECT_TRUE(outcome.changed);
  EXPECT_TRUE(outcome.changed_elsewhere);
  const storage::Entry& entry = vault.entries().front();
  EXPECT_EQ(std::string_view(entry.password), "mine");
  ASSERT_GE(entry.history.size(), 1u);
  EXPECT_EQ(std::string_view(entry.history.front().password), "theirs");

  // The same texts again are no change, and as nobody else wrote in between, nothing is reported
  // as changed elsewhere.
  const Outcome same = perform(vault, Save{entry, texts_of("mail", "mine")}, kNow);
  EXPECT_FALSE(same.changed);
  EXPECT_FALSE(same.changed_elsewhere);
}

TEST_F(SessionActionsTest, SaveOfATakenTitleIsAProblemAndWritesNothing) {
  storage::Vault vault = unlocked();
  added(vault, texts_of("mail"));
  // Taken after the first entry was saved, so that equal contents later mean the refused save did
  // not touch the file.
  const std::string before = testing::content_of(path_);
  const Outcome outcome = perform(vault, Save{{}, texts_of("mail")}, kNow);
  EXPECT_EQ(outcome.problem, "Another entry is titled \"mail\": choose another title.");
  EXPECT_FALSE(outcome.changed);
  EXPECT_EQ(testing::content_of(path_), before);
}

TEST_F(SessionActionsTest, RemoveMovesToTheTrashAndUndeleteBringsItBack) {
  storage::Vault vault = unlocked();
  const std::string id = added(vault, texts_of("mail")).id;
  const Outcome removed = perform(vault, Remove{id}, kNow);
  EXPECT_TRUE(removed.changed);
  EXPECT_EQ(std::string_view(removed.title), "mail");
  EXPECT_TRUE(vault.entries().empty());
  // The entry is in the trash now, and Remove looks only among the live ones, so a second removal
  // is a problem and not a silent success.
  EXPECT_EQ(perform(vault, Remove{id}, kNow).problem,
            "The entry is no longer in the vault: it was deleted elsewhere.");

  // The id stays the same in the trash, so the one from before the removal still finds the entry.
  const Outcome back = perform(vault, Undelete{id}, kNow);
  EXPECT_TRUE(back.changed);
  EXPECT_EQ(std::string_view(back.title), "mail");
  EXPECT_EQ(titles(vault), std::vector<std::string>{"mail"});
}

TEST_F(SessionActionsTest, PurgeTakesALiveEntryOnlyWhenAskedTo) {
  struct Case {
    const char* name;
    bool trash_it;  // removed to the trash first
    // Passed on with the id in Purge. It matters only for an entry that is not in the trash:
    // without it such an entry is refused, with it the entry goes at once.
    bool live_too;
    const char* problem;
  };
  const Case cases[] = {
      {"in the trash", true, false, ""},
      {"in the trash, live too", true, true, ""},
      {"live", false, false,
       "That entry is no longer in the trash: it was restored or deleted for good elsewhere."},
      {"live, live too", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one vault file, and the refused one leaves its entry live. Each case
    // therefore adds an entry titled after itself and follows it by its id.
    storage::Vault vault = unlocked();
    const std::string id = added(vault, texts_of(c.name)).id;
    if (c.trash_it) {
      perform(vault, Remove{id}, kNow);
    }
    const Outcome outcome = perform(vault, Purge{id, c.live_too}, kNow);
    EXPECT_EQ(outcome.problem, c.problem);
    // A request either succeeds and changes the vault or names a problem, so the expected flag
    // follows from the expected text.
    EXPECT_EQ(outcome.changed, std::string_view(c.problem).empty());
    // Gone means in neither place. Looking at the live entries alone would take an entry still in
    // the trash for purged.
    const bool gone = storage::find_id(vault.entries(), id) == nullptr &&
                      storage::trash(vault.document()).empty();
    EXPECT_EQ(gone, outcome.changed);
    if (outcome.changed) {
      EXPECT_EQ(std::string_view(outcome.title), c.name);
    }
  }
  storage::Vault vault = unlocked();
  // An id found in neither place gets its own message even when live entries are allowed, one that
  // names both the vault and the trash.
  EXPECT_EQ(perform(vault, Purge{"no such id", true}, kNow).problem,
            "That entry is no longer in the vault or its trash: it was deleted for good "
            "elsewhere.");
}

TEST_F(SessionActionsTest, EmptyTrashCountsWhatWent) {
  storage::Vault vault = unlocked();
  for (const char* title : {"a", "b"}) {
    // Adds and removes in one step, so "a" and "b" are in the trash and "kept", added after them,
    // is the one live entry.
    perform(vault, Remove{added(vault, texts_of(title)).id}, kNow);
  }
  added(vault, texts_of("kept"));
  const Outcome outcome = perform(vault, EmptyTrash{}, kNow);
  // Counts the two that went, not the live entry, which must survive.
  EXPECT_EQ(outcome.count, 2u);
  EXPECT_TRUE(outcome.changed);
  EXPECT_TRUE(storage::trash(vault.document()).empty());
  EXPECT_EQ(titles(vault), std::vector<std::string>{"kept"});
  // Emptying a trash that is already empty is no change.
  EXPECT_FALSE(perform(vault, EmptyTrash{}, kNow).changed);
}

TEST_F(SessionActionsTest, RestoreIsRefusedUnlessTheEntryIsAsShown) {
  struct Case {
    const char* name;
    // What happens after `seen` was shown, by another program.
    std::function<void(storage::Vault& elsewhere, const storage::Entry& seen)> meanwhile;
    // Which earlier version to bring back, counted from 1. The entry has one, so 1 exists and 2 is
    // the version that is gone.
    std::size_t number;
    const char* problem;
  };
  const Case cases[] = {
      {"as shown", [](storage::Vault&, const storage::Entry&) {}, 1, ""},
      {"entry gone",
       [](storage::Vault& elsewhere, const storage::Entry& seen) {
         perform(elsewhere, Remove{seen.id}, kNow);
       },
       1, "The entry being edited is no longer in the vault."},
      {"changed since shown",
       [](storage::Vault& elsewhere, const storage::Entry& seen) {
         perform(elsewhere, Save{seen, texts_of("mail", "third")}, kNow);
       },
       1,
       "The entry was changed meanwhile: nothing was restored. Cancel and edit it again to see "
       "its history as it is now."},
      {"version gone", [](storage::Vault&, const storage::Entry&) {}, 2,
       "That earlier version is no longer in the entry's history: nothing was restored."},
      {"title taken",
       [](storage::Vault& elsewhere, const storage::Entry&) { added(elsewhere, texts_of("old")); },
       1, "Another entry is titled \"old\" now, the title of that version: nothing was restored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from a new vault, as an entry titled "old" or "mail" left by the case
    // before would clash with the ones added here.
    fs::remove(path_);
    storage::create(path_, kPassword, kFast);
    storage::Vault vault = unlocked();
    const storage::Entry first = added(vault, texts_of("old", "first"));
    // The entry goes from "old" with "first" to "mail" with "second", so its history holds one
    // version whose title differs from the present one. The "title taken" case needs that
    // difference.
    perform(vault, Save{first, texts_of("mail", "second")}, kNow);
    // A copy of the entry as a user would see it, taken before the other program acts. Restore is
    // judged against it.
    const storage::Entry seen = *storage::find_id(vault.entries(), first.id);
    ASSERT_EQ(seen.history.size(), 1u);

    storage::Vault elsewhere = unlocked();
    // Acts through a second vault, so `vault` learns of the change only when it performs the
    // restore.
    c.meanwhile(elsewhere, seen);
    // Taken after the other program's write, so that a refused restore is held to leaving that
    // write alone too.
    const std::string before = testing::content_of(path_);
    const Outcome outcome = perform(vault, Restore{seen, c.number}, kNow);
    EXPECT_EQ(outcome.problem, c.problem);
    EXPECT_EQ(outcome.changed, std::string_view(c.problem).empty());
    if (outcome.changed) {
      const storage::Entry& entry = *storage::find_id(vault.entries(), seen.id);
      // Title and password both come back, so the whole earlier version is restored and not its
      // password alone.
      EXPECT_EQ(std::string_view(entry.title), "old");
      EXPECT_EQ(std::string_view(entry.password), "first");
    } else {
      EXPECT_EQ(testing::content_of(path_), before);
    }
  }
}

TEST_F(SessionActionsTest, ImportAddsTheRowsAndSumsThemUp) {
  storage::Vault vault = unlocked();
  added(vault, texts_of("mail"));
  const Outcome outcome = perform(
      vault,
      Import{storage::Secret(std::string_view("title,password\nmail,a\nbank,b\n")), "in.csv"},
      kNow);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(outcome.count, 2u);
  // rfind from position 0 finds the text only at the very start, so this checks how the summary
  // begins.
  EXPECT_EQ(outcome.summary.rfind("Imported 2 entries from ", 0), 0u) << outcome.summary;
  EXPECT_NE(outcome.summary.find("in.csv"), std::string::npos) << outcome.summary;
  EXPECT_NE(outcome.summary.find("'mail'"), std::string::npos) << outcome.summary;
  EXPECT_EQ(outcome.summary.back(), '.');
  EXPECT_EQ(vault.entries().size(), 3u);
}

TEST_F(SessionActionsTest, ExportWritesANewFileOrHandsTheTextBackAndNeverReplacesOne) {
  storage::Vault vault = unlocked();
  added(vault, texts_of("mail", "p"));
  // Without a file the text comes back in `secret`. The entry has only a title and a password,
  // hence the empty field between the two in "mail,,p".
  const Outcome text = perform(vault, Export{}, kNow);
  EXPECT_EQ(text.count, 1u);
  EXPECT_NE(std::string_view(text.secret.text()).find("mail,,p"), std::string_view::npos);

  const fs::path file = dir_ / "out.csv";
  const Outcome written = perform(vault, Export{file}, kNow);
  // With a file the text goes there and is not handed back as well; the file must match the text
  // from the first export exactly.
  EXPECT_TRUE(written.secret.text().empty());
  EXPECT_EQ(testing::content_of(file), std::string_view(text.secret.text()));

  // Puts other contents at the same path. The export must then fail by throwing, not through
  // `problem`, and leave these contents as they are.
  testing::write_file(file, "the user's own");
  EXPECT_THROW(perform(vault, Export{file}, kNow), storage::VaultFileError);
  EXPECT_EQ(testing::content_of(file), "the user's own");
}

TEST_F(SessionActionsTest, MergeRemovesASyncConflictCopyButKeepsAnyOtherFile) {
  struct Case {
    // Serves as the file's name and as the title of the entry added to it. The name alone decides
    // whether the file is removed after the merge.
    const char* name;
    bool stays;
  };
  const Case cases[] = {
      {"vault.sync-conflict-20261215-163048-3NYKZMH.json", false},
      {"other.json", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path other = dir_ / c.name;
    // A copy of the vault file opens with the same password and differs from it only by the entry
    // added next, as a copy kept by a sync program would.
    fs::copy_file(path_, other);
    storage::Vault theirs = storage::unlock(other, kPassword);
    added(theirs, texts_of(c.name));

    storage::Vault vault = unlocked();
    const Outcome outcome = perform(vault, Merge{other, theirs.document()}, kNow);
    EXPECT_TRUE(outcome.changed);
    EXPECT_FALSE(outcome.summary.empty());
    EXPECT_EQ(outcome.note, "");
    // The other file's entry is found under its own id, so a merge carries ids over.
    EXPECT_NE(storage::find_id(vault.entries(), theirs.entries().front().id), nullptr);
    EXPECT_EQ(fs::exists(other), c.stays);
  }
}

TEST_F(SessionActionsTest, CodeIsTheEntrysOneTimeCodeAtTheTimeGiven) {
  storage::Vault vault = unlocked();
  // Three rows for three outcomes: no code at all, a link of the counter-based kind, and one with
  // the published secret.
  const std::string csv = std::string("title,totp\nnone,\nbad,otpauth://hotp/x?secret=JBSWY3DP\n") +
                          "good," + kRfcCode + "\n";
  perform(vault, Import{storage::Secret(csv), "codes.csv"}, kNow);
  // Ids are given at import, so the entries are looked up by title, which is unique among these
  // rows.
  const auto id = [&](const char* title) { return storage::titled(vault.entries(), title)[0]->id; };

  EXPECT_EQ(perform(vault, Code{id("none")}, 59).problem, "'none' has no one-time code");
  // An entry without a code is a problem in the outcome, but one whose link cannot be used throws.
  EXPECT_THROW(perform(vault, Code{id("bad")}, 59), storage::OtpError);
  const Outcome good = perform(vault, Code{id("good")}, 59);
  EXPECT_EQ(good.problem, "");
  EXPECT_EQ(std::string_view(good.secret.text()), kRfcCodeAt59);
  // A code lasts 30 seconds unless its link says otherwise, so at 59 s the step from 30 to 60 has
  // one second left.
  EXPECT_EQ(good.seconds_left, 1);
  EXPECT_FALSE(good.changed);
}

TEST_F(SessionActionsTest, GenerateMakesAQuickPasswordAndLeavesTheVaultAlone) {
  storage::Vault vault = unlocked();
  const std::string before = testing::content_of(path_);
  const Outcome outcome = perform(vault, Generate{}, kNow);
  const std::string_view password(outcome.secret.text());
  EXPECT_FALSE(password.empty());
  // The length is bounded and not fixed: a quick password may have fewer characters than kRounds,
  // but not none.
  EXPECT_LE(password.size(), std::size_t{generator::kRounds});
  for (const char c : password) {
    // Every character must come from the generator's own table. The failing one is printed.
    EXPECT_NE(generator::kCharacterTable.find(c), std::string_view::npos) << c;
  }
  EXPECT_FALSE(outcome.changed);
  EXPECT_EQ(testing::content_of(path_), before);
}

TEST_F(SessionActionsTest, CheckReportsOverTheLiveEntries) {
  storage::Vault vault = unlocked();
  storage::Version insecure = texts_of("shop");
  // Set by hand, as texts_of() leaves the address empty. The plain http scheme is what puts the
  // entry in the report's `http` list.
  insecure.url = "http://shop.example";
  added(vault, insecure);
  const Outcome outcome = perform(vault, Check{}, kNow);
  ASSERT_TRUE(outcome.report.has_value());
  ASSERT_EQ(outcome.report->http.size(), 1u);
  EXPECT_EQ(std::string_view(outcome.report->http.front().title), "shop");
}

}  // namespace
}  // namespace vorlask::session
