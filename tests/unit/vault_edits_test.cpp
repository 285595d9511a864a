/*
 * Exercises the functions that check and apply changes to a vault's entries, and the texts the
 * windows show for them, on documents built in memory. A typical test builds a Document with
 * vault_of or edited_vault, asks a function such as entry_problem or restore_problem for its
 * reason (an empty string means none), then applies the change and compares the document with what
 * it was. put and restore report a refusal by throwing EntryError with that same reason, while
 * undelete_edit, purge_edit, empty_trash_edit and import_edit give a callable that takes the
 * document and a time and fills an outcome held by the caller. Times are passed in, so a result
 * can be compared to the second. An empty id stands for a new entry throughout.
 */
#include "session/actions.h"
#include "session/edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/vault_design.h"
#include "app/vault_views.h"
#include "storage/errors.h"
#include "storage/health.h"

namespace vorlask::session {
namespace {

using storage::Document;
using storage::Entry;
using storage::EntryError;
using storage::Version;
namespace vault_design = app::vault_design;
namespace vault_views = app::vault_views;

// kThen stamps what a vault holds beforehand and kNow the change under test. They lie 100,000,000
// seconds apart, so kThen + 1 and the like still read as the past, and a time taken from the wrong
// side fails the comparison.
constexpr std::int64_t kThen = 1'700'000'000;
constexpr std::int64_t kNow = 1'800'000'000;

// An id no entry of these tests has.
constexpr char kGoneId[] = "0123456789abcdef0123456789abcdef";

// The URL, notes, one-time code and time stay at their defaults. The default password "pw" also
// serves as a marker: tests look for it to prove that a refused change left an entry alone, so
// they pass another password for the change itself.
Version texts(const std::string& title, const std::string& password = "pw") {
  Version made;
  made.title = title;
  made.username = "ann";
  made.password = password;
  return made;
}

Document vault_of(const std::vector<std::string>& titles) {
  Document document;
  for (const std::string& title : titles) {
    Entry entry;
    // Only the Version part of the entry is assigned, so its id, creation time and history are not
    // touched here. storage::add then supplies the id and stamps the entry with kThen.
    static_cast<Version&>(entry) = texts(title);
    storage::add(document, std::move(entry), kThen);
  }
  return document;
}

// The id of the only entry titled `title`.
std::string id_of(const Document& document, const std::string& title) {
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value. With no match the result is an empty string, which entry_problem and put take for a new
  // entry, so later failures in the same test may only follow from this one.
  const std::vector<const Entry*> found = storage::titled(document.entries, title);
  EXPECT_EQ(found.size(), 1U) << title;
  return found.empty() ? std::string() : found.front()->id;
}

std::vector<std::string> titles(const Document& document) {
  std::vector<std::string> found;
  for (const Entry& e : document.entries) {
    found.emplace_back(e.title);
  }
  return found;
}

// Emptiness is judged before difference: "" and "x" differ too, yet the message is about the empty
// password. The comparison is exact, so another case or a trailing space counts as different and
// nothing is trimmed.
TEST(NewPasswordProblem, EmptyOrDifferingPasswordsAreRefused) {
  struct Case {
    const char* first;
    const char* second;
    const char* problem_holds;  // null: no problem
  };
  for (const Case& c : {Case{"", "", "can't be empty"}, Case{"", "x", "can't be empty"},
                        Case{"secret", "Secret", "differ"}, Case{"secret", "secret ", "differ"},
                        Case{"secret", "secret", nullptr}}) {
    SCOPED_TRACE(std::string(c.first) + "|" + c.second);
    const std::string problem = new_password_problem(c.first, c.second);
    if (c.problem_holds == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem_holds), std::string::npos) << problem;
    }
  }
}

// The id tells entry_problem which entry to leave out when it looks for the title. Saving "mail"
// under its own id passes, while the same title with an empty id is refused as taken.
TEST(EntryProblem, TitleIsRequiredAndNotAnotherEntrys) {
  const Document document = vault_of({"bank", "mail"});
  struct Case {
    const char* edited;  // the title of the entry edited; null: a new entry
    const char* title;
    const char* problem_holds;  // null: no problem
  };
  for (const Case& c : {
           Case{nullptr, "", "title"},
           Case{nullptr, "mail", "Another entry is titled \"mail\""},
           Case{nullptr, "Mail", nullptr},  // titles are compared exactly
           Case{nullptr, "shop", nullptr},
           Case{"mail", "mail", nullptr},  // an entry keeps its own title
           Case{"mail", "Mail", nullptr},
           Case{"mail", "bank", "Another entry is titled \"bank\""},
           Case{"mail", "", "title"},
       }) {
    SCOPED_TRACE(std::string(c.edited != nullptr ? c.edited : "(new)") + " -> " + c.title);
    const std::string id = c.edited != nullptr ? id_of(document, c.edited) : std::string();
    // The document is const here: asking for the problem changes nothing, so one vault serves all
    // the cases.
    const std::string problem = entry_problem(document.entries, id, texts(c.title));
    if (c.problem_holds == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem_holds), std::string::npos) << problem;
    }
  }
}

// "bank" is taken in this vault and "gone" is free, yet both give the same answer. An id that is
// not found is reported ahead of a title conflict, so the user isn't told to pick another title
// for an entry that no longer exists.
TEST(EntryProblem, AnEntryDeletedMeanwhileIsNoLongerThere) {
  const Document document = vault_of({"bank", "mail"});
  for (const char* title : {"bank", "gone"}) {
    SCOPED_TRACE(title);
    const std::string problem = entry_problem(document.entries, kGoneId, texts(title));
    EXPECT_NE(problem.find("no longer in the vault"), std::string::npos) << problem;
  }
}

TEST(EntryProblem, AnEntrySharingItsTitleKeepsItButOthersCantTakeIt) {
  // Titles may repeat in a vault (entries added on two machines, say).
  Document document = vault_of({"bank", "mail"});
  // The twin is pushed into the list directly, since put would refuse its title. That leaves two
  // jobs to the test: giving it an id of its own and putting the list back in title order.
  Entry twin;
  static_cast<Version&>(twin) = texts("mail", "other");
  twin.id = storage::new_id();
  document.entries.push_back(std::move(twin));
  storage::sort_by_title(document.entries);
  // These pointers lead into document.entries, so they are taken only after the push and the sort.
  // Either of those could move the entries and leave the pointers stale.
  const std::vector<const Entry*> mails = storage::titled(document.entries, "mail");
  ASSERT_EQ(mails.size(), 2U);

  // Each twin may change its password under the shared title, although another entry holds that
  // title as well. Otherwise neither could be edited without first being renamed.
  for (const Entry* mail : mails) {
    EXPECT_EQ(entry_problem(document.entries, mail->id, texts("mail", "changed")), "");
  }
  // The two ways to take over the title: renaming "bank" to it, and adding a new entry, for which
  // the id is empty.
  for (const std::string& id : {id_of(document, "bank"), std::string()}) {
    SCOPED_TRACE(id);
    const std::string problem = entry_problem(document.entries, id, texts("mail"));
    EXPECT_NE(problem.find("Another entry is titled \"mail\""), std::string::npos) << problem;
  }
}

TEST(EntryProblem, ATypedOneTimeCodeMustBeReadableButAStoredOneStays) {
  Document document = vault_of({"bank", "mail"});
  // One written by another program, that this one can't read.
  storage::find_id(document.entries, id_of(document, "bank"))->otp = "otpauth://hotp/x?secret=A";
  struct Case {
    const char* edited;  // null: a new entry
    const char* otp;
    const char* problem_holds;  // null: no problem
  };
  for (const Case& c : {
           Case{nullptr, "JBFHX9CSUMMI2IFV", nullptr},
           Case{nullptr, "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=8", nullptr},
           Case{nullptr, "not base32!", "one-time code can't be read"},
           Case{nullptr, "otpauth://totp/x?digits=6", "one-time code can't be read"},
           Case{"mail", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=0",
                "one-time code can't be read"},
           Case{"bank", "otpauth://hotp/x?secret=A", nullptr},  // kept as it was
           Case{"bank", "otpauth://hotp/x?secret=B", "one-time code can't be read"},
       }) {
    SCOPED_TRACE(std::string(c.edited != nullptr ? c.edited : "(new)") + ": " + c.otp);
    const std::string id = c.edited != nullptr ? id_of(document, c.edited) : std::string();
    // The title is the entry's own or the free "shop", so it can't cause a problem and whatever is
    // reported comes from the code.
    Version typed = texts(c.edited != nullptr ? c.edited : "shop");
    typed.otp = c.otp;
    const std::string problem = entry_problem(document.entries, id, typed);
    if (c.problem_holds == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem_holds), std::string::npos) << problem;
      // The typed code holds a secret, so the message may say that it can't be read but must not
      // quote it. Error texts can end up on a screen or in a log.
      EXPECT_EQ(problem.find(c.otp), std::string::npos) << "the code is told: " << problem;
    }
  }
}

TEST(Put, AddsANewEntryInTitleOrderCreatedNow) {
  Document document = vault_of({"bank", "shop"});
  // The empty id makes put add an entry. The id it was given comes back in saved.id, which is how
  // the test finds it below.
  const Saved saved = put(document, "", texts("mail", "new"), kNow);
  EXPECT_TRUE(saved.changed);
  EXPECT_EQ(titles(document), (std::vector<std::string>{"bank", "mail", "shop"}));
  const Entry* added = storage::find_id(document.entries, saved.id);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->title, "mail");
  EXPECT_EQ(added->password, "new");
  EXPECT_EQ(added->created, kNow);
  EXPECT_EQ(added->modified, kNow);
  EXPECT_TRUE(added->history.empty());
}

// The old texts move to the front of the history together with their own time: "bank" with "pw" at
// kThen. The current version gets kNow, and the creation time stays at kThen because the entry is
// still the same one.
TEST(Put, ChangesAnEntryByIdKeepingItsCreationTimeAndHistory) {
  Document document = vault_of({"bank", "mail", "shop"});
  const std::string id = id_of(document, "bank");
  const Saved saved = put(document, id, texts("zoo", "changed"), kNow);
  EXPECT_EQ(saved.id, id);
  EXPECT_TRUE(saved.changed);
  EXPECT_EQ(titles(document), (std::vector<std::string>{"mail", "shop", "zoo"}));
  // Found again by its id: the rename to "zoo" moved the entry from first place to last, so an
  // index or pointer taken before put would not lead to it.
  const Entry* renamed = storage::find_id(document.entries, id);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->title, "zoo");
  EXPECT_EQ(renamed->password, "changed");
  EXPECT_EQ(renamed->created, kThen);
  EXPECT_EQ(renamed->modified, kNow);
  ASSERT_EQ(renamed->history.size(), 1U);
  EXPECT_EQ(renamed->history.front().title, "bank");
  EXPECT_EQ(renamed->history.front().password, "pw");
  EXPECT_EQ(renamed->history.front().modified, kThen);
}

// Equal texts add no version to the history and leave the time at kThen, although put was given
// kNow. Without this, saving an untouched entry again and again would push real past versions out
// of a history of limited length.
TEST(Put, SavingTheSameTextsChangesNothing) {
  Document document = vault_of({"bank", "mail"});
  const std::string id = id_of(document, "mail");
  const Saved saved = put(document, id, texts("mail"), kNow);
  EXPECT_EQ(saved.id, id);
  EXPECT_FALSE(saved.changed);
  const Entry* same = storage::find_id(document.entries, id);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->modified, kThen);
  EXPECT_TRUE(same->history.empty());
}

TEST(Put, RefusedChangesLeaveTheDocumentAsItWas) {
  struct Case {
    const char* edited;  // the title of the entry edited; null: a new entry; "": a gone one
    const char* title;
  };
  for (const Case& c : {Case{nullptr, "mail"}, Case{nullptr, ""}, Case{"mail", "bank"},
                        Case{"mail", ""}, Case{"", "gone"}}) {
    SCOPED_TRACE(std::string(c.edited != nullptr ? c.edited : "(new)") + " -> " + c.title);
    Document document = vault_of({"bank", "mail"});
    std::string id;
    if (c.edited != nullptr) {
      // Three cases from one pointer: null leaves the id empty for a new entry, "" picks the id
      // that is in no vault, and other text is the title of the entry to edit.
      id = *c.edited != '\0' ? id_of(document, c.edited) : std::string(kGoneId);
    }
    // Asked before put and on the same document, so that the reason put throws can be compared
    // word for word. A window that checks first and then saves would tell the user the same thing
    // both times.
    const std::string problem = entry_problem(document.entries, id, texts(c.title, "other"));
    ASSERT_NE(problem, "");
    try {
      put(document, id, texts(c.title, "other"), kNow);
      // Reached only if put did not throw, which would let a refused change pass without notice.
      ADD_FAILURE() << "saved";
    } catch (const EntryError& error) {
      EXPECT_EQ(error.reason(), problem);
    }
    EXPECT_EQ(titles(document), (std::vector<std::string>{"bank", "mail"}));
    const Entry* mail = storage::find_id(document.entries, id_of(document, "mail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->password, "pw");
    EXPECT_TRUE(mail->history.empty());
    EXPECT_TRUE(document.deleted.empty());
  }
}

// A vault of "bank" and "mail", where "mail" was saved four times after it
// was added (at kThen + 1 ... + 4), each time with one text or two changed:
// its history holds, newest first, the versions of kThen + 3, + 2, + 1 and
// kThen.
Document edited_vault() {
  Document document = vault_of({"bank", "mail"});
  const std::string id = id_of(document, "mail");
  // One Version is carried from save to save, so each save differs from the one before only in the
  // texts set between them. The lists of differences in the tests below rest on that: for example,
  // the save at kThen + 3 changes the title alone.
  Version next = texts("mail", "pw");
  next.password = "pw2";
  put(document, id, next, kThen + 1);
  next.url = "https://mail.example";
  next.notes = "note";
  put(document, id, next, kThen + 2);
  next.title = "post";
  put(document, id, next, kThen + 3);
  next.username = "bob";
  next.password = "pw4";
  put(document, id, next, kThen + 4);
  return document;
}

// A copy of the entry whose id is `id`, as the editor keeps what it shows.
Entry seen_entry(const Document& document, const std::string& id) {
  // The result is a copy on purpose. restore compares what the editor showed with the entry as it
  // is now, and a reference would follow every later change, so the two could never differ.
  const Entry* entry = storage::find_id(document.entries, id);
  EXPECT_NE(entry, nullptr);
  return entry != nullptr ? *entry : Entry();
}

TEST(EditDifferences, NamesTheChangedTextsInTheEditorsOrder) {
  struct Case {
    const char* what;
    // A plain function pointer, which a lambda converts to only if it captures nothing. The
    // constants used in the lambdas are at namespace scope and need no capture.
    void (*change)(Version&);
    const char* names;
  };
  for (const Case& c : {
           Case{"none", [](Version&) {}, "nothing"},
           Case{"title", [](Version& v) { v.title = "other"; }, "title"},
           Case{"user name", [](Version& v) { v.username = "bob"; }, "user name"},
           Case{"password", [](Version& v) { v.password = "other"; }, "password"},
           Case{"url", [](Version& v) { v.url = "https://example.org"; }, "URL"},
           Case{"notes", [](Version& v) { v.notes = "a note"; }, "notes"},
           Case{"one-time code", [](Version& v) { v.otp = "JBFHX9CSUMMI2IFV"; }, "one-time code"},
           Case{"case only", [](Version& v) { v.password = "PW"; }, "password"},
           Case{"several, listed in order",
                [](Version& v) {
                  // Set in another order than the expected names, to show that the list follows a
                  // fixed order of fields and not the order of the changes.
                  v.notes = "n";
                  v.title = "t";
                  v.password = "p";
                },
                "title, password, notes"},
           Case{"all",
                [](Version& v) {
                  v.title = "t";
                  v.username = "u";
                  v.password = "p";
                  v.url = "w";
                  v.notes = "n";
                  v.otp = "o";
                },
                "title, user name, password, URL, notes, one-time code"},
           Case{"time only", [](Version& v) { v.modified = kNow; }, "nothing"},
       }) {
    SCOPED_TRACE(c.what);
    const Version older = texts("mail");
    Version newer = older;
    c.change(newer);
    // Asked both ways round, as the answer names what differs without saying which side is newer.
    EXPECT_EQ(differences(older, newer), c.names);
    EXPECT_EQ(differences(newer, older), c.names);
  }
}

TEST(EditPastVersions, ListsTheHistoryNewestFirstEachAgainstTheNextNewer) {
  const Document document = edited_vault();
  const Entry& post = *storage::find_id(document.entries, id_of(document, "post"));
  const std::vector<PastVersion> lines = past_versions(post);
  struct Line {
    std::size_t number;
    std::int64_t modified;
    const char* differs;
  };
  const std::vector<Line> expected = {
      {1, kThen + 3, "user name, password"},
      {2, kThen + 2, "title"},
      {3, kThen + 1, "URL, notes"},
      {4, kThen, "password"},
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].number, expected[i].number);
    EXPECT_EQ(lines[i].modified, expected[i].modified);
    EXPECT_EQ(lines[i].differs, expected[i].differs);
  }
}

TEST(EditPastVersions, AnEntryNeverChangedHasNone) {
  const Document document = vault_of({"bank"});
  EXPECT_TRUE(past_versions(document.entries.front()).empty());
}

// Number n is history[n - 1], so a history of four takes 1 to 4. 0 and 5 are the nearest numbers
// outside it, and 0 needs a check of its own, because subtracting 1 from an unsigned 0 wraps round
// to a huge index. An unknown id gives null as well.
TEST(EditEarlierVersion, ChosenByIdAndNumberFromOneNewestFirst) {
  const Document document = edited_vault();
  const std::string post = id_of(document, "post");
  const std::string bank = id_of(document, "bank");
  struct Case {
    std::string id;
    std::size_t number;
    const char* password;  // of the version found; null: none
    std::int64_t modified;
  };
  for (const Case& c : {
           // Versions 1 and 2 share the password "pw2", and only the time shows that the right one
           // was found.
           Case{post, 1, "pw2", kThen + 3},
           Case{post, 2, "pw2", kThen + 2},
           Case{post, 4, "pw", kThen},
           Case{post, 0, nullptr, 0},
           Case{post, 5, nullptr, 0},
           Case{bank, 1, nullptr, 0},  // never changed
           Case{kGoneId, 1, nullptr, 0},
       }) {
    SCOPED_TRACE(c.id + " " + std::to_string(c.number));
    const Version* found = earlier_version(document.entries, c.id, c.number);
    if (c.password == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->password, c.password);
      EXPECT_EQ(found->modified, c.modified);
    }
  }
}

// The time counts along with the texts, so an entry saved away and back again is not mistaken for
// the version that was shown.
TEST(EditSameVersion, NeedsTheSameTextsAndTime) {
  const Version version = texts("mail");
  struct Case {
    const char* what;
    void (*change)(Version&);
    bool same;
  };
  for (const Case& c : {
           Case{"a copy", [](Version&) {}, true},
           Case{"another time", [](Version& v) { v.modified += 1; }, false},
           Case{"another title", [](Version& v) { v.title = "Mail"; }, false},
           Case{"another user name", [](Version& v) { v.username = "bob"; }, false},
           Case{"another password", [](Version& v) { v.password = "pw "; }, false},
           Case{"another URL", [](Version& v) { v.url = "u"; }, false},
           Case{"other notes", [](Version& v) { v.notes = "n"; }, false},
       }) {
    SCOPED_TRACE(c.what);
    Version other = version;
    c.change(other);
    EXPECT_EQ(same_version(version, other), c.same);
    EXPECT_EQ(same_version(other, version), c.same);
  }
}

// Restoring works like a save: the chosen texts become current with the time kNow, not with their
// old time, and the replaced version goes to the front of the history. So a restore can itself be
// undone by restoring number 1.
TEST(EditRestore, MakesTheVersionCurrentAndKeepsTheReplacedOneNewestInHistory) {
  Document document = edited_vault();
  const std::string id = id_of(document, "post");
  const Entry seen = seen_entry(document, id);
  EXPECT_EQ(restore_problem(document.entries, seen, 4), "");
  EXPECT_TRUE(restore(document, seen, 4, kNow));

  const Entry* restored = storage::find_id(document.entries, id);
  ASSERT_NE(restored, nullptr);
  EXPECT_TRUE(restored->same_texts(seen.history[3]));
  EXPECT_EQ(restored->title, "mail");
  EXPECT_EQ(restored->password, "pw");
  EXPECT_EQ(restored->modified, kNow);
  EXPECT_EQ(restored->created, kThen);
  ASSERT_EQ(restored->history.size(), 5U);
  EXPECT_TRUE(same_version(restored->history.front(), seen));
  EXPECT_EQ(restored->history.front().password, "pw4");
  // The older versions move down by one and none is taken out, not even the one restored. Four
  // past versions become five, and the former history[3] is now history[4] as well as the current
  // texts.
  for (std::size_t i = 0; i < seen.history.size(); ++i) {
    EXPECT_TRUE(same_version(restored->history[i + 1], seen.history[i])) << i;
  }
  // Back to its first title, in title order again.
  EXPECT_EQ(titles(document), (std::vector<std::string>{"bank", "mail"}));
}

// The history is full here, so putting the replaced version in front pushes the last one out, and
// the last one is the very version being restored. Its texts must be taken before that happens, or
// they would be lost.
TEST(EditRestore, TheOldestOfAFullHistoryCanBeRestored) {
  Document document = vault_of({"mail"});
  const std::string id = id_of(document, "mail");
  // Each save adds one past version, so these saves make three more than the limit holds, and the
  // history is cut to storage::kMaxHistory.
  for (std::size_t i = 1; i <= storage::kMaxHistory + 3; ++i) {
    put(document, id, texts("mail", "pw" + std::to_string(i)), kThen + static_cast<int>(i));
  }
  const Entry seen = seen_entry(document, id);
  ASSERT_EQ(seen.history.size(), storage::kMaxHistory);
  const storage::SecretText oldest = seen.history.back().password;

  EXPECT_TRUE(restore(document, seen, storage::kMaxHistory, kNow));
  const Entry* restored = storage::find_id(document.entries, id);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->password, oldest);
  ASSERT_EQ(restored->history.size(), storage::kMaxHistory);
  EXPECT_EQ(restored->history.front().password, seen.password);
}

// Past version 2 holds "pw", which is current again since the save at kThen + 2. restore_problem
// finds nothing wrong, yet restore returns false: no problem does not imply that something
// changed.
TEST(EditRestore, AVersionHoldingTheCurrentTextsChangesNothing) {
  Document document = vault_of({"mail"});
  const std::string id = id_of(document, "mail");
  put(document, id, texts("mail", "other"), kThen + 1);
  put(document, id, texts("mail", "pw"), kThen + 2);  // back to what it was
  const Entry seen = seen_entry(document, id);
  ASSERT_EQ(seen.history.size(), 2U);

  EXPECT_EQ(restore_problem(document.entries, seen, 2), "");
  EXPECT_FALSE(restore(document, seen, 2, kNow));
  const Entry* same = storage::find_id(document.entries, id);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->modified, kThen + 2);
  EXPECT_EQ(same->history.size(), 2U);
}

// restore acts only on what the user saw: the current version and the chosen past one must both
// still equal the copies in `seen`. Choosing by number alone could bring back another version,
// since every save elsewhere shifts the numbers by one.
TEST(EditRestore, RefusedWhenTheEntryOrVersionIsNotAsShownAndChangesNothing) {
  struct Case {
    const char* what;
    // Changes the vault after the editor showed "post"; may change what the
    // editor saw, and the number chosen.
    void (*meanwhile)(Document&, Entry& seen, std::size_t& number);
    const char* problem_holds;
  };
  for (const Case& c : {
           Case{"the entry was deleted",
                [](Document&d, Entry&seen, std::size_t&) { storage::remove(d, seen.id, kNow); },
                "no longer in the vault"},
           Case{"the entry was saved again",
                [](Document&d, Entry&seen, std::size_t&) {
                  Version changed = seen;
                  changed.notes = "changed elsewhere";
                  storage::update(d, seen.id, changed, kNow);
                },
                "changed meanwhile"},
           Case{"the same texts saved at another time",
                [](Document&d, Entry&seen, std::size_t&) {
                  // Only the time is touched and the texts stay equal. The refusal therefore shows
                  // that the current version is compared by time too.
                  storage::find_id(d.entries, seen.id)->modified = kNow;
                },
                "changed meanwhile"},
           Case{"a number beyond the history",
                [](Document&, Entry&, std::size_t&number) { number = 5; },
                "no longer in the entry's history"},
           Case{"no number", [](Document&, Entry&, std::size_t&number) { number = 0; },
                "no longer in the entry's history"},
           Case{"the version itself differs from the one shown",
                [](Document&d, Entry&seen, std::size_t&number) {
                  // Changes the stored version while `seen` still holds the old copy. The current
                  // version still matches, so this reaches the separate check of the past one.
                  storage::find_id(d.entries, seen.id)->history[number - 1].password = "other";
                },
                "no longer in the entry's history"},
           Case{"the version's title is another entry's now",
                [](Document&d, Entry&, std::size_t&number) {
                  number = 3;                        // titled "mail"
                  d.entries.front().title = "mail";  // was "bank"
                  storage::sort_by_title(d.entries);
                },
                "Another entry is titled \"mail\" now"},
       }) {
    SCOPED_TRACE(c.what);
    Document document = edited_vault();
    Entry seen = seen_entry(document, id_of(document, "post"));
    std::size_t number = 2;
    c.meanwhile(document, seen, number);
    // Copied after the change made meanwhile, so that the comparison at the end shows only what
    // restore itself did.
    const Document before = document;

    const std::string problem = restore_problem(document.entries, seen, number);
    EXPECT_NE(problem.find(c.problem_holds), std::string::npos) << problem;
    try {
      restore(document, seen, number, kNow + 1);
      ADD_FAILURE() << "restored";
    } catch (const EntryError& error) {
      EXPECT_EQ(error.reason(), problem);
    }
    // The sizes are asserted before the loop, which indexes both lists by the same number.
    ASSERT_EQ(document.entries.size(), before.entries.size());
    for (std::size_t i = 0; i < document.entries.size(); ++i) {
      const Entry& now = document.entries[i];
      const Entry& then = before.entries[i];
      EXPECT_EQ(now.id, then.id);
      EXPECT_TRUE(same_version(now, then));
      ASSERT_EQ(now.history.size(), then.history.size());
      for (std::size_t h = 0; h < now.history.size(); ++h) {
        EXPECT_TRUE(same_version(now.history[h], then.history[h])) << h;
      }
    }
    EXPECT_EQ(document.deleted.size(), before.deleted.size());
  }
}

// The ids of the entries and of the records in the trash, for comparing
// documents before and after a refused change.
std::vector<std::string> ids_and_trash(const Document& document) {
  std::vector<std::string> found;
  for (const Entry& e : document.entries) {
    found.push_back(e.id);
  }
  for (const storage::Deletion* record : storage::trash(document)) {
    // The prefix keeps the two places apart: an entry that moved from the vault to the trash gives
    // a different list, even though its id is the same. A record of an entry deleted for good is
    // not in the trash and leaves no line.
    found.push_back("trash:" + record->id);
  }
  return found;
}

TEST(EditUndelete, BringsTheEntryBackWithItsHistoryAndSaysItsTitle) {
  Document document = edited_vault();
  const std::string id = id_of(document, "post");
  const Entry before = seen_entry(document, id);
  storage::remove(document, id, kNow);
  ASSERT_EQ(trashed(document, id)->title, "post");
  EXPECT_EQ(undelete_problem(document, id), "");

  TrashOutcome outcome;
  // The outcome is filled in by this call, not when the callable is made, so it has to outlive the
  // callable. The returned bool tells whether the document changed.
  EXPECT_TRUE(undelete_edit(id, outcome)(document, kNow + 1));
  EXPECT_EQ(outcome.problem, "");
  EXPECT_EQ(outcome.title, "post");
  EXPECT_EQ(trashed(document, id), nullptr);
  EXPECT_TRUE(storage::trash(document).empty());
  const Entry* back = storage::find_id(document.entries, id);
  ASSERT_NE(back, nullptr);
  // The entry comes back with the time of its last save, kThen + 4, although the call was given
  // kNow + 1. Undeleting is not an edit and adds no version to the history.
  EXPECT_TRUE(same_version(*back, before));
  EXPECT_EQ(back->created, before.created);
  ASSERT_EQ(back->history.size(), before.history.size());
  for (std::size_t i = 0; i < before.history.size(); ++i) {
    EXPECT_TRUE(same_version(back->history[i], before.history[i])) << i;
  }
  EXPECT_EQ(titles(document), (std::vector<std::string>{"bank", "post"}));
}

TEST(EditUndelete, RefusedInTheWindowsWordsAndChangesNothing) {
  struct Case {
    const char* what;
    // Changes the vault after the trash showed "mail", whose id is `id`.
    void (*meanwhile)(Document&, std::string& id);
    const char* problem_holds;
  };
  for (const Case& c : {
           Case{"a live entry has its title",
                [](Document&d, std::string&) {
                  Entry other;
                  static_cast<Version&>(other) = texts("mail", "other");
                  // Possible because the deleted "mail" is out of the live entries and its title
                  // is free again. Bringing it back would then make two entries of one title, so
                  // it is refused until one is renamed.
                  storage::add(d, std::move(other), kNow);
                },
                "Another entry is titled \"mail\": rename it first"},
           Case{"restored elsewhere", [](Document&d, std::string&id) { storage::undelete(d, id); },
                "no longer in the trash"},
           Case{"deleted for good elsewhere",
                [](Document&d, std::string&id) { storage::purge(d, id, kNow); },
                "no longer in the trash"},
           Case{"the trash emptied elsewhere",
                [](Document&d, std::string&) { storage::empty_trash(d); },
                "no longer in the trash"},
           Case{"an id the trash never held", [](Document&, std::string&id) { id = kGoneId; },
                "no longer in the trash"},
       }) {
    SCOPED_TRACE(c.what);
    Document document = vault_of({"bank", "mail"});
    std::string id = id_of(document, "mail");
    storage::remove(document, id, kNow);
    c.meanwhile(document, id);
    const std::vector<std::string> before = ids_and_trash(document);

    const std::string problem = undelete_problem(document, id);
    EXPECT_NE(problem.find(c.problem_holds), std::string::npos) << problem;
    TrashOutcome outcome;
    // A refusal is told through the outcome and a false result, not by an exception as with put
    // and restore. The title stays empty, since no entry was brought back.
    EXPECT_FALSE(undelete_edit(id, outcome)(document, kNow + 1));
    EXPECT_EQ(outcome.problem, problem);
    EXPECT_EQ(outcome.title, "");
    EXPECT_EQ(ids_and_trash(document), before);
  }
}

TEST(EditPurge, DeletesOnlyAnEntryTheTrashHoldsAndKeepsItsRecord) {
  struct Case {
    const char* what;
    void (*meanwhile)(Document&, const std::string& id);
    bool purged;
  };
  for (const Case& c : {
           Case{"in the trash", [](Document&, const std::string&) {}, true},
           // The entry is live again: deleting it for good is not what was asked.
           Case{"restored elsewhere",
                [](Document&d, const std::string&id) { storage::undelete(d, id); }, false},
           Case{"deleted for good elsewhere",
                [](Document&d, const std::string&id) { storage::purge(d, id, kNow); }, false},
       }) {
    SCOPED_TRACE(c.what);
    Document document = vault_of({"bank", "mail"});
    const std::string id = id_of(document, "mail");
    storage::remove(document, id, kNow);
    c.meanwhile(document, id);
    const std::vector<std::string> before = ids_and_trash(document);

    TrashOutcome outcome;
    EXPECT_EQ(purge_edit(id, outcome)(document, kNow + 1), c.purged);
    if (c.purged) {
      EXPECT_EQ(outcome.problem, "");
      EXPECT_EQ(outcome.title, "mail");
      EXPECT_EQ(trashed(document, id), nullptr);
      EXPECT_EQ(titles(document), (std::vector<std::string>{"bank"}));
    } else {
      EXPECT_NE(outcome.problem.find("no longer in the trash"), std::string::npos)
          << outcome.problem;
      EXPECT_EQ(ids_and_trash(document), before);
    }
    // Its record stays, holding nothing, so that merges remove it elsewhere.
    const storage::Deletion* record = storage::find_deletion(document, id);
    // In the case where the entry was restored it is live again, so there is no deletion record to
    // look for.
    if (storage::find_id(document.entries, id) == nullptr) {
      ASSERT_NE(record, nullptr);
      EXPECT_FALSE(record->in_trash());
    }
  }
}

TEST(EditEmptyTrash, DeletesEveryTrashedEntryAndCountsThem) {
  Document document = vault_of({"bank", "mail", "shop"});
  storage::remove(document, id_of(document, "mail"), kNow);
  storage::remove(document, id_of(document, "shop"), kNow + 1);

  // Starts at a number that neither call can give, so a count that was never written would show.
  // The second call must likewise replace the 2 with 0.
  std::size_t count = 99;
  EXPECT_TRUE(empty_trash_edit(count)(document, kNow + 2));
  EXPECT_EQ(count, 2U);
  EXPECT_TRUE(storage::trash(document).empty());
  EXPECT_EQ(titles(document), (std::vector<std::string>{"bank"}));
  // An empty trash: nothing to save.
  EXPECT_FALSE(empty_trash_edit(count)(document, kNow + 3));
  EXPECT_EQ(count, 0U);
}

TEST(CopiesNote, SaysWhatBecameOfEachCopyInSentences) {
  using storage::CopyOutcome;
  using storage::CopyResult;
  const CopyResult merged{"/v/vault.sync-conflict-20261215-163048-3NYKZMH.json",
                          CopyOutcome::merged,
                          {1, 2, 3, 4, {"Bank"}, {"Mail", "Shop"}},
                          ""};
  const CopyResult locked{
      "/v/vault (conflicted copy 2026-12-15 163048).json", CopyOutcome::other_key, {}, ""};
  const CopyResult backup{"/v/vault.json.sync-conflict-20261215-163048-3NYKZMH.bak",
                          CopyOutcome::backup_removed,
                          {},
                          ""};
  const std::filesystem::path vault = "/v/vault.json";
  EXPECT_EQ(copies_note({}, vault), "");
  EXPECT_EQ(copies_note({merged}, vault),
            "Merged the sync conflict copy '/v/vault.sync-conflict-20261215-163048-3NYKZMH.json': "
            "1 added, 2 updated, 3 removed, 4 kept in history; moved to the trash: 'Bank'; now "
            "held twice (vorlask-cli vault ls --ids tells them apart): 'Mail', 'Shop'.");
  // Not the default vault: the command to merge by hand names it.
  EXPECT_EQ(copies_note({locked, backup}, vault),
            "The sync conflict copy '/v/vault (conflicted copy 2026-12-15 163048).json' was "
            "sealed under another master password: merge it with vorlask-cli vault --vault "
            "'/v/vault.json' merge '/v/vault (conflicted copy 2026-12-15 163048).json'. Removed "
            "the sync conflict copy '/v/vault.json.sync-conflict-20261215-163048-3NYKZMH.bak' of "
            "the backup.");
}

// An import is more lenient than typing: the hotp code that entry_problem would refuse is kept
// here and only reported. Refusing it would lose what may be the user's only copy.
TEST(ImportEdit, AddsEveryRowKeepingCodesThatCantBeUsedAndTheirTimes) {
  Document document = vault_of({"Mail"});
  const storage::SecretText csv =
      "title,password,totp,Created\n"
      "Mail,pw2,otpauth://hotp/x?secret=JBSWY3DP&counter=1,2023-01-02T03:04:05Z\n"
      "Bank,pw3,garbage!,\n"
      "Game,pw4,steam://JBFHX9CSUMMI2IFV,\n";
  storage::Imported outcome;
  EXPECT_TRUE(import_edit(csv, outcome)(document, kNow));
  EXPECT_EQ(titles(document), (std::vector<std::string>{"Bank", "Game", "Mail", "Mail (2)"}));
  EXPECT_EQ(outcome.added.count, 3U);
  // In the order of the rows, and by the title each row has in the file: the entry stored as "Mail
  // (2)" is listed as "Mail". The steam code can be used, so "Game" is not in the list.
  EXPECT_EQ(outcome.unusable_codes, (std::vector<std::string>{"Mail", "Bank"}));
  const Entry& kept = *storage::find_id(document.entries, id_of(document, "Mail (2)"));
  EXPECT_EQ(kept.otp, "otpauth://hotp/x?secret=JBSWY3DP&counter=1");
  // 2023-01-02T03:04:05Z in seconds since 1970: midnight of that day is 1,672,617,600, and 3 h 4
  // min 5 s add 11,045. The time of the last change is that of the import.
  EXPECT_EQ(kept.created, 1'672'628'645);
  EXPECT_EQ(kept.modified, kNow);
  EXPECT_EQ(session::sentence(storage::import_summary(outcome, "/home/ann/in.csv")),
            "Imported 3 entries from '/home/ann/in.csv'; 1 title was taken and got a number: "
            "'Mail'; the one-time codes of 'Mail', 'Bank' can't be used and were kept as they "
            "were.");
}

TEST(ImportEdit, AFileThatCantBeReadAddsNothing) {
  Document document = vault_of({"Mail"});
  storage::Imported outcome;
  // The header names two columns and the row has one field. The exception leaves the document as
  // it was, so a file is not imported in part.
  EXPECT_THROW(import_edit("title,password\nBank\n", outcome)(document, kNow), EntryError);
  EXPECT_EQ(titles(document), std::vector<std::string>{"Mail"});
}

// --- what the windows show of entries ---

TEST(VaultViewsListText, EscapesWhatWouldReorderOrSplitARow) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"Mail", "Mail"},
      {"ann@example.org", "ann@example.org"},
      {"gnp.\u202eexe", "gnp.\\u202eexe"},
      {"\u2067right\u2069 left", "\\u2067right\\u2069 left"},
      {"two\nlines", "two\\nlines"},
      {"c1\u009b31m", "c1\\u009b31m"},
      {"\u05e9\u05dc\u05d5\u05dd", "\u05e9\u05dc\u05d5\u05dd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const storage::SecretText shown = vault_views::list_text(c.text);
    EXPECT_EQ(std::string(shown), c.shown);
    EXPECT_EQ(std::string(shown), storage::printable(c.text)) << "as the command line writes it";
  }
}

TEST(VaultViewsFindings, TitlesAreEscapedInRowsDetailsAndMessages) {
  constexpr std::int64_t kYear = 365 * 86400;
  Document document;
  for (const char* title : {"evil\u202etxt.exe", "plain"}) {
    Entry entry;
    // Both entries get the same password, set two years before the check, and an unencrypted URL,
    // so each draws three findings. The rows are compared as a complete list, so the password must
    // not cause a further one.
    static_cast<Version&>(entry) = texts(title, "Tq8#vLz2!mWp9@Rk-shared");
    entry.url = "http://example.org";
    storage::add(document, std::move(entry), kNow - 2 * kYear);
  }
  const storage::health::Report report = storage::health::check(document.entries, kNow);
  const std::vector<vault_views::Finding> rows =
      vault_views::findings(report, [](std::int64_t) { return std::string("then"); });
  std::vector<std::string> shown;
  for (const vault_views::Finding& row : rows) {
    shown.push_back(row.title + " | " + row.detail);
  }
  const std::string evil = "evil\\u202etxt.exe";
  // A title shows up in two places, as the row's own and inside the detail of the other entry's
  // row. Both need the escaping, hence one expected row for each direction.
  std::vector<std::string> expected = {evil + " | also in \"plain\"",
                                       "plain | also in \"" + evil + "\""};
  // The rows are grouped by kind of finding, and within a kind they follow the order of the
  // titles, so the outer loop runs over the details.
  for (const char* detail : {" | set then", " | its URL is not encrypted"}) {
    expected.push_back(evil + detail);
    expected.push_back("plain" + std::string(detail));
  }
  EXPECT_EQ(shown, expected);

  Entry coded = document.entries.front();
  coded.otp = "JBFHX9CSUMMI2IFV";
  // rfind with position 0 can match only at the very start, so this checks how the line begins.
  // The rest holds the code itself, which depends on the time.
  EXPECT_EQ(vault_views::code_line(coded, kNow).rfind("One-time code of \"" + evil + "\": ", 0),
            0U);
  EXPECT_EQ(vault_design::delete_question("a\u2066b\n"),
            "Delete the entry \"a\\u2066b\\n\"? It goes to the trash, where Restore brings it "
            "back for 30 days.");
}

}  // namespace
}  // namespace vorlask::session
