#include "app/vault_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/errors.h"

namespace vorlask::app::vault_edits {
namespace {

using storage::Document;
using storage::Entry;
using storage::EntryError;
using storage::Version;

constexpr std::int64_t kThen = 1'700'000'000;
constexpr std::int64_t kNow = 1'800'000'000;

// An id no entry of these tests has.
constexpr char kGoneId[] = "0123456789abcdef0123456789abcdef";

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
    static_cast<Version&>(entry) = texts(title);
    storage::add(document, std::move(entry), kThen);
  }
  return document;
}

// The id of the only entry titled `title`.
std::string id_of(const Document& document, const std::string& title) {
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
    const std::string problem = entry_problem(document.entries, id, texts(c.title));
    if (c.problem_holds == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem_holds), std::string::npos) << problem;
    }
  }
}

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
  Entry twin;
  static_cast<Version&>(twin) = texts("mail", "other");
  twin.id = storage::new_id();
  document.entries.push_back(std::move(twin));
  storage::sort_by_title(document.entries);
  const std::vector<const Entry*> mails = storage::titled(document.entries, "mail");
  ASSERT_EQ(mails.size(), 2U);

  for (const Entry* mail : mails) {
    EXPECT_EQ(entry_problem(document.entries, mail->id, texts("mail", "changed")), "");
  }
  for (const std::string& id : {id_of(document, "bank"), std::string()}) {
    SCOPED_TRACE(id);
    const std::string problem = entry_problem(document.entries, id, texts("mail"));
    EXPECT_NE(problem.find("Another entry is titled \"mail\""), std::string::npos) << problem;
  }
}

TEST(Put, AddsANewEntryInTitleOrderCreatedNow) {
  Document document = vault_of({"bank", "shop"});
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

TEST(Put, ChangesAnEntryByIdKeepingItsCreationTimeAndHistory) {
  Document document = vault_of({"bank", "mail", "shop"});
  const std::string id = id_of(document, "bank");
  const Saved saved = put(document, id, texts("zoo", "changed"), kNow);
  EXPECT_EQ(saved.id, id);
  EXPECT_TRUE(saved.changed);
  EXPECT_EQ(titles(document), (std::vector<std::string>{"mail", "shop", "zoo"}));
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
      id = *c.edited != '\0' ? id_of(document, c.edited) : std::string(kGoneId);
    }
    const std::string problem = entry_problem(document.entries, id, texts(c.title, "other"));
    ASSERT_NE(problem, "");
    try {
      put(document, id, texts(c.title, "other"), kNow);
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

}  // namespace
}  // namespace vorlask::app::vault_edits
