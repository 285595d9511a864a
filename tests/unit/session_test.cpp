// The session without a display: a host whose event loop is the test's own
// thread, and a listener that writes down what it hears.
#include "session/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "storage/durable_files.h"
#include "storage/errors.h"
#include "storage/vault.h"
#include "temp_folder.h"

namespace vorlask::session {
namespace {

using namespace std::chrono_literals;

// At N = 16384, r = 8 and p = 1, scrypt needs about 128 * 8 * 16384 bytes, or 16 MiB, for a key.
// The tests create and unlock vaults again and again, so a larger N slows the whole suite.
const storage::ScryptParams kFast{std::uint64_t{1} << 14, 8, 1};
constexpr const char* kPassword = "correct horse";

// post() may be called from another thread, but the tasks run on the thread inside run_until().
// mutex_ guards tasks_ alone; timers and clipboard have no lock and must be touched from the
// test's thread. A timer is just noted down here: it goes off when a test calls Session::fired().
class FakeHost : public Host {
 public:
  void post(std::function<void()> task) override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_one();
  }
  void start_timer(Timer timer, std::chrono::milliseconds after) override { timers[timer] = after; }
  void stop_timer(Timer timer) override { timers.erase(timer); }
  void put_on_clipboard(const storage::SecretText& text) override { clipboard = std::string(text); }
  void clear_clipboard_holding(const storage::SecretText& text) override {
    if (clipboard == std::string_view(text)) {
      clipboard.clear();
    }
  }

  // Runs what the session posts until `done` holds; false when nothing
  // more arrives for a long while (a hang, not a slow machine).
  bool run_until(const std::function<bool()>& done) {
    // done() is checked before the first wait and after each task, so a condition that already
    // holds runs nothing, and tasks queued behind the one that fulfilled it stay for the next
    // call.
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        // The predicate covers a task posted before the wait began and a wakeup without one. The
        // 60 seconds start again for each task, so they limit the silence between tasks, not the
        // whole run.
        if (!posted_.wait_for(hold, 60s, [this] { return !tasks_.empty(); })) {
          return false;
        }
        // The task leaves the queue under the lock but runs after its release: it may call post()
        // itself, which would otherwise block on the mutex this thread holds.
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

  std::map<Timer, std::chrono::milliseconds> timers;
  std::string clipboard;

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

struct Heard {
  const Request* request = nullptr;
  Outcome outcome;
  std::exception_ptr error;
};

// Keeps lists where a test checks order or count, and just the latest note and draft. It has no
// lock, so it relies on being called on the test's thread, from a session call or from a task in
// run_until().
class Recorder : public Listener {
 public:
  void state_changed(State state) override { states.push_back(state); }
  void opened(const std::string& note, std::optional<Draft> draft) override {
    ++openings;
    opened_note = note;
    // Overwritten by each unlock, also with nullopt, which is how a test sees that no draft came
    // back.
    opened_draft = std::move(draft);
  }
  void locked(LockReason reason) override { locks.push_back(reason); }
  void entries_changed() override { ++entry_changes; }
  void done(std::uint64_t ticket, const Request&, Outcome& outcome,
            std::exception_ptr error) override {
    outcomes[ticket] = {nullptr, std::move(outcome), error};
  }
  void finished(const char* what, std::exception_ptr error) override {
    finishes.emplace_back(what, error);
  }
  void waiting(const char* what, const std::filesystem::path& lock) override {
    // A null what means that the wait is over. It becomes an empty string, since a std::string
    // can't be built from a null pointer.
    waits.emplace_back(what == nullptr ? "" : what, lock);
  }
  void copies_merged(const std::string& note) override { merged_notes.push_back(note); }
  std::optional<Draft> draft() override { return typing; }

  std::vector<State> states;
  int openings = 0;
  std::string opened_note;
  std::optional<Draft> opened_draft;
  std::vector<LockReason> locks;
  int entry_changes = 0;
  std::map<std::uint64_t, Heard> outcomes;
  std::vector<std::pair<std::string, std::exception_ptr>> finishes;
  std::vector<std::pair<std::string, std::filesystem::path>> waits;
  std::vector<std::string> merged_notes;
  std::optional<Draft> typing;
};

storage::Version texts(const char* title, const char* password) {
  storage::Version version;
  version.title = title;
  version.password = password;
  return version;
}

// error must not be null, as std::rethrow_exception() requires. The catch is by reference to
// Thrown, so an exception of a derived class matches too.
template <typename Thrown>
bool threw(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Thrown&) {
    return true;
  } catch (...) {
    return false;
  }
}

// session_ is declared last because it is given host_ and heard_, which must outlive it: members
// are destroyed in reverse order.
class SessionTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    path_ = dir_ / "vault.json";
    storage::create(path_, kPassword, kFast);
    session_ = std::make_unique<Session>(path_, host_, heard_, Timeouts{30s, 5min});
  }
  void TearDown() override {
    // The session goes first, while its folder still exists; the base class deletes the folder
    // next.
    session_.reset();
    TempFolderTest::TearDown();
  }

  // Waits for one more entry in finishes, whether the unlock worked or not; finishes.back() tells
  // which. A failed ASSERT leaves only this helper, and the calling test goes on.
  void unlock(const char* password = kPassword) {
    const std::size_t before = heard_.finishes.size();
    session_->unlock(storage::Secret(std::string_view(password)));
    ASSERT_TRUE(host_.run_until([&] { return heard_.finishes.size() > before; }));
  }
  // The reference stays valid through later calls, since inserting into a std::map moves no
  // element; tests hold several at once. If the answer doesn't come, the last line creates an
  // empty Heard, and the caller goes on with that.
  Heard& perform(Request request) {
    const std::uint64_t ticket = session_->submit(std::move(request));
    EXPECT_TRUE(host_.run_until([&] { return heard_.outcomes.count(ticket) > 0; }));
    return heard_.outcomes[ticket];
  }
  // The empty seen entry in Save asks for a new entry. The result refers into session_->entries(),
  // so a test that then changes or locks the vault keeps a copy.
  const storage::Entry& add(const char* title, const char* password) {
    const Heard& saved = perform(Save{{}, texts(title, password)});
    EXPECT_EQ(saved.error, nullptr);
    return *storage::find_id(session_->entries(), saved.outcome.id);
  }

  std::filesystem::path path_;
  FakeHost host_;
  Recorder heard_;
  std::unique_ptr<Session> session_;
};

TEST_F(SessionTest, UnlocksWithTheMasterPasswordAndSaysWhyNotOtherwise) {
  unlock("wrong");
  EXPECT_TRUE(threw<storage::WrongPasswordError>(heard_.finishes.back().second));
  EXPECT_EQ(session_->state(), State::locked);
  EXPECT_EQ(heard_.openings, 0);

  unlock();
  EXPECT_EQ(heard_.finishes.back().second, nullptr);
  EXPECT_EQ(session_->state(), State::unlocked);
  EXPECT_EQ(heard_.openings, 1);
  EXPECT_TRUE(host_.timers.count(Timer::idle));
}

TEST_F(SessionTest, ChangesAreSavedAndShownAndRefusalsChangeNothing) {
  unlock();
  const storage::Entry& mail = add("Mail", "pw1");
  EXPECT_EQ(mail.password, "pw1");
  EXPECT_EQ(storage::unlock(path_, kPassword).entries().size(), 1u);

  const Heard& untitled = perform(Save{{}, texts("", "pw")});
  EXPECT_EQ(untitled.outcome.problem, "Give the entry a title.");
  EXPECT_FALSE(untitled.outcome.changed);

  const Heard& taken = perform(Save{{}, texts("Mail", "pw")});
  EXPECT_FALSE(taken.outcome.problem.empty());
  EXPECT_EQ(session_->entries().size(), 1u);

  // A copy, because the entry that front() refers to goes away with the Remove, while its id is
  // needed again afterwards.
  const std::string id = session_->entries().front().id;
  const Heard& removed = perform(Remove{id});
  EXPECT_TRUE(removed.outcome.changed);
  EXPECT_TRUE(session_->entries().empty());
  EXPECT_EQ(perform(Remove{id}).outcome.problem,
            "The entry is no longer in the vault: it was deleted elsewhere.");
  EXPECT_TRUE(perform(Undelete{id}).outcome.changed);
  EXPECT_EQ(session_->entries().size(), 1u);
}

TEST_F(SessionTest, SaveKeepsWhatWasSavedElsewhereSinceTheEditorShowedIt) {
  unlock();
  const storage::Entry seen = add("Mail", "pw1");
  storage::Vault other = storage::unlock(path_, kPassword);
  storage::change(other, [&](storage::Document& document, std::int64_t now) {
    return storage::update(document, seen.id, texts("Mail", "from elsewhere"), now);
  });

  // The request carries pw1 as what the editor showed, while the file now holds "from elsewhere".
  // The save still wins: the password becomes "typed here", and the text it replaced moves to the
  // front of the history.
  const Heard& saved = perform(Save{seen, texts("Mail", "typed here")});
  EXPECT_TRUE(saved.outcome.changed_elsewhere);
  const storage::Entry& now = *storage::find_id(session_->entries(), seen.id);
  EXPECT_EQ(now.password, "typed here");
  ASSERT_FALSE(now.history.empty());
  EXPECT_EQ(now.history.front().password, "from elsewhere");
}

TEST_F(SessionTest, AChangeWaitingForAnotherProgramsLockIsBusyAndSaysSo) {
  unlock();
  std::optional<storage::files::Lock> held;
  held.emplace(path_, "test");
  const std::uint64_t ticket = session_->submit(Save{{}, texts("Mail", "pw")});
  EXPECT_EQ(session_->state(), State::busy);
  EXPECT_TRUE(host_.timers.count(Timer::notice));
  // The store tells after a second of waiting; the event loop runs
  // meanwhile.
  ASSERT_TRUE(host_.run_until([&] { return !heard_.waits.empty(); }));
  EXPECT_EQ(heard_.waits.back().first, "Save");
  EXPECT_EQ(heard_.waits.back().second.filename(), "vault.json.lock");
  EXPECT_EQ(heard_.outcomes.count(ticket), 0u);

  held.reset();
  ASSERT_TRUE(host_.run_until([&] { return heard_.outcomes.count(ticket) > 0; }));
  EXPECT_TRUE(heard_.outcomes[ticket].outcome.changed);
  EXPECT_EQ(session_->state(), State::unlocked);
  EXPECT_EQ(heard_.waits.back().first, "");  // the wait is over
  EXPECT_FALSE(host_.timers.count(Timer::notice));
}

TEST_F(SessionTest, GenerateNeedsNoVaultAndWaitsForNoChange) {
  unlock();
  std::optional<storage::files::Lock> held;
  held.emplace(path_, "test");
  const std::uint64_t save = session_->submit(Save{{}, texts("Mail", "pw")});
  const std::uint64_t generated = session_->submit(Generate{});
  ASSERT_TRUE(host_.run_until([&] { return heard_.outcomes.count(generated) > 0; }));
  // The Save was submitted first and has no answer yet, so the Generate didn't queue behind it.
  EXPECT_EQ(heard_.outcomes.count(save), 0u);
  EXPECT_FALSE(heard_.outcomes[generated].outcome.secret.text().empty());
  held.reset();
  ASSERT_TRUE(host_.run_until([&] { return heard_.outcomes.count(save) > 0; }));
}

TEST_F(SessionTest, TheIdleLockSealsTheDraftAndTheNextUnlockOpensIt) {
  unlock();
  const storage::Entry seen = add("Mail", "pw1");
  heard_.typing = Draft{seen, texts("Mail", "half typed")};
  // Takes the place of the real wait. The lock happens inside this call, so the checks need no
  // run_until() before them.
  session_->fired(Timer::idle);
  EXPECT_EQ(heard_.locks, std::vector<LockReason>{LockReason::idle});
  EXPECT_TRUE(session_->entries().empty());
  // With typing still set, the next lock would seal a draft again, and the last check could not
  // tell it from the old one.
  heard_.typing.reset();

  unlock();
  ASSERT_TRUE(heard_.opened_draft.has_value());
  EXPECT_EQ(heard_.opened_draft->seen.id, seen.id);
  EXPECT_EQ(heard_.opened_draft->texts.password, "half typed");
  EXPECT_TRUE(heard_.opened_draft->seen.same_texts(seen));

  // Once opened it is gone: the unlock after the next lock has none.
  session_->lock();
  unlock();
  EXPECT_FALSE(heard_.opened_draft.has_value());
}

TEST_F(SessionTest, ABusySessionLocksOnlyOnceItsWorkIsDone) {
  unlock();
  std::optional<storage::files::Lock> held;
  held.emplace(path_, "test");
  const std::uint64_t ticket = session_->submit(Save{{}, texts("Mail", "pw")});
  // fired() puts the lock off while the save waits, whereas an explicit lock() takes effect at
  // once and drops the save's outcome.
  session_->fired(Timer::idle);
  EXPECT_TRUE(heard_.locks.empty());
  EXPECT_TRUE(host_.timers.count(Timer::idle));  // tried again later
  held.reset();
  ASSERT_TRUE(host_.run_until([&] { return heard_.outcomes.count(ticket) > 0; }));
}

TEST_F(SessionTest, APasswordChangedElsewhereLocksAndKeepsTheDraft) {
  unlock();
  const storage::Entry seen = add("Mail", "pw1");
  storage::Vault other = storage::unlock(path_, kPassword);
  storage::change_password(other, "new password", kFast);

  heard_.typing = Draft{seen, texts("Mail", "half typed")};
  session_->file_changed();
  ASSERT_TRUE(host_.run_until([&] { return !heard_.locks.empty(); }));
  EXPECT_EQ(heard_.locks.back(), LockReason::password_changed);
  heard_.typing.reset();

  unlock("new password");
  ASSERT_TRUE(heard_.opened_draft.has_value());
  // A session opened with the old password put this draft aside, and it still opens after an
  // unlock with the new one.
  EXPECT_EQ(heard_.opened_draft->texts.password, "half typed");
}

TEST_F(SessionTest, AConflictCopyArrivingWhileUnlockedIsMerged) {
  unlock();
  add("Mail", "pw1");
  const std::filesystem::path copy = dir_ / "vault.sync-conflict-20261215-163048-3NYKZMH.json";
  std::filesystem::copy_file(path_, copy);
  {
    storage::Vault theirs = storage::unlock(copy, kPassword);
    storage::change(theirs, [](storage::Document& document, std::int64_t now) {
      storage::Entry entry;
      // Entry derives from Version; the cast assigns that part alone and leaves the entry's other
      // members at their defaults.
      static_cast<storage::Version&>(entry) = texts("Bank", "pw2");
      storage::add(document, entry, now);
      return true;
    });
  }
  // Working on the copy can leave a lock and a backup file beside it; without them the folder
  // looks as if the copy alone had arrived.
  std::filesystem::remove(storage::files::beside(copy, ".lock"));
  std::filesystem::remove(storage::files::beside(copy, ".bak"));

  session_->file_changed();
  ASSERT_TRUE(host_.run_until([&] { return !heard_.merged_notes.empty(); }));
  EXPECT_NE(heard_.merged_notes.back().find("1 added"), std::string::npos)
      << heard_.merged_notes.back();
  EXPECT_EQ(session_->entries().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST_F(SessionTest, ChangingTheMasterPasswordAsksForTheCurrentOne) {
  unlock();
  const std::size_t before = heard_.finishes.size();
  session_->change_password(storage::Secret(std::string_view("not it")),
                            storage::Secret(std::string_view("next")));
  ASSERT_TRUE(host_.run_until([&] { return heard_.finishes.size() > before; }));
  EXPECT_EQ(heard_.finishes.back().first, "Change master password");
  EXPECT_TRUE(threw<storage::WrongPasswordError>(heard_.finishes.back().second));
  EXPECT_EQ(session_->state(), State::unlocked);
  storage::unlock(path_, kPassword);  // unchanged

  session_->change_password(storage::Secret(std::string_view(kPassword)),
                            storage::Secret(std::string_view("next")));
  // The refused attempt already brought the count to before + 1, so it takes a higher count to
  // mean the second one ended.
  ASSERT_TRUE(host_.run_until([&] { return heard_.finishes.size() > before + 1; }));
  EXPECT_EQ(heard_.finishes.back().second, nullptr);
  EXPECT_THROW(storage::unlock(path_, kPassword), storage::WrongPasswordError);
  storage::unlock(path_, "next");
}

TEST_F(SessionTest, TheClipboardIsClearedWhenItsTimeIsUpOrTheVaultLocks) {
  unlock();
  session_->copy("secret one");
  EXPECT_EQ(host_.clipboard, "secret one");
  EXPECT_EQ(host_.timers.at(Timer::clipboard), 30s);
  session_->fired(Timer::clipboard);
  EXPECT_EQ(host_.clipboard, "");

  session_->copy("secret two");
  session_->lock();
  EXPECT_EQ(host_.clipboard, "");

  // What the user copied since stays.
  unlock();
  session_->copy("secret three");
  // The clipboard no longer equals "secret three", so the comparison in clear_clipboard_holding()
  // fails and the text is left alone.
  host_.clipboard = "the user's own";
  session_->fired(Timer::clipboard);
  EXPECT_EQ(host_.clipboard, "the user's own");
}

TEST_F(SessionTest, FailuresComeBackWithTheRequest) {
  unlock();
  add("Mail", "pw1");
  const std::filesystem::path taken = dir_ / "out.csv";
  // The target name is already in use, so the export fails; that arrives as an exception in error,
  // not as a problem text.
  std::filesystem::copy_file(path_, taken);
  const Heard& exported = perform(Export{taken});
  EXPECT_TRUE(threw<storage::VaultFileError>(exported.error));

  const Heard& report = perform(Check{});
  EXPECT_EQ(report.error, nullptr);
  ASSERT_TRUE(report.outcome.report.has_value());

  const Heard& code = perform(Code{session_->entries().front().id});
  EXPECT_NE(code.outcome.problem.find("has no one-time code"), std::string::npos);
}

TEST_F(SessionTest, WhatIsUnderWayWhenTheVaultLocksIsDropped) {
  unlock();
  std::optional<storage::files::Lock> held;
  held.emplace(path_, "test");
  const std::uint64_t ticket = session_->submit(Save{{}, texts("Mail", "pw")});
  session_->lock();
  EXPECT_EQ(session_->state(), State::locked);
  held.reset();
  // The worker ends the change; its outcome reaches nobody, and the next
  // unlock shows what the file holds.
  unlock();
  EXPECT_EQ(heard_.outcomes.count(ticket), 0u);
  EXPECT_EQ(session_->state(), State::unlocked);
}

class DraftTest : public testing::TempFolderTest {};

TEST_F(DraftTest, OpensOnlyUnderTheKeyThatSealedIt) {
  const storage::Vault vault = storage::create(dir_ / "vault.json", kPassword, kFast);
  Draft draft;
  draft.seen.id = std::string(32, 'a');
  draft.seen.title = "Mail";
  draft.seen.modified = -5;
  draft.seen.clock = storage::kMaxClock;
  draft.texts = texts("", std::string("1:\0:x\n", 7).c_str());
  // The explicit length of 6 keeps the NUL in the middle and the one at the end; without it the
  // text would stop after "a".
  draft.texts.notes = std::string("a\0b:9", 6);
  const std::string sealed = seal_draft(vault, draft);
  EXPECT_EQ(sealed.find("Mail"), std::string::npos);

  const Draft opened = open_draft(vault, sealed);
  EXPECT_EQ(opened.seen.id, draft.seen.id);
  EXPECT_TRUE(opened.seen.same_texts(draft.seen));
  EXPECT_EQ(opened.seen.modified, -5);
  EXPECT_EQ(opened.seen.clock, storage::kMaxClock);
  EXPECT_TRUE(opened.texts.same_texts(draft.texts));

  // Same password and same scrypt settings, yet the draft doesn't open here: what counts is the
  // vault's own key.
  const storage::Vault other = storage::create(dir_ / "other.json", kPassword, kFast);
  EXPECT_THROW(open_draft(other, sealed), storage::VaultFormatError);
  // These texts are sealed with the right key, so the refusal comes from reading their content: 12
  // stands before the colon, but 5 characters follow. The empty text below is refused in the same
  // way.
  EXPECT_THROW(open_draft(vault, storage::seal_aside(vault, "12:short")),
               storage::VaultFormatError);
  EXPECT_THROW(open_draft(vault, storage::seal_aside(vault, "")), storage::VaultFormatError);
}

}  // namespace
}  // namespace vorlask::session
