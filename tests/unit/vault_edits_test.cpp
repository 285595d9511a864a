#include "app/vault_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/errors.h"

namespace vorlask::app::vault_edits {
namespace {

using storage::Entries;
using storage::Entry;
using storage::EntryError;

constexpr std::int64_t kThen = 1'700'000'000;
constexpr std::int64_t kNow = 1'800'000'000;

Entry entry(std::string title, std::string password = "pw") {
  Entry made;
  made.title = std::move(title);
  made.username = "ann";
  made.password = std::move(password);
  made.created = kThen;
  made.modified = kThen;
  return made;
}

Entries vault_of(const std::vector<std::string>& titles) {
  Entries entries;
  for (const std::string& title : titles) {
    storage::add(entries, entry(title));
  }
  return entries;
}

std::vector<std::string> titles(const Entries& entries) {
  std::vector<std::string> found;
  for (const Entry& e : entries) {
    found.push_back(e.title);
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

TEST(EntryProblem, TitleIsRequiredAndUnique) {
  const Entries entries = vault_of({"bank", "mail"});
  struct Case {
    const char* old_title;
    const char* title;
    const char* problem_holds;  // null: no problem
  };
  for (const Case& c : {
           Case{"", "", "title"},
           Case{"", "mail", "Another entry is titled \"mail\""},
           Case{"", "Mail", nullptr},  // titles are compared exactly
           Case{"", "shop", nullptr},
           Case{"mail", "mail", nullptr},  // an entry keeps its own title
           Case{"mail", "bank", "Another entry is titled \"bank\""},
           Case{"mail", "", "title"},
           Case{"gone", "gone", "\"gone\" is no longer in the vault"},
       }) {
    SCOPED_TRACE(std::string(c.old_title) + " -> " + c.title);
    const std::string problem = entry_problem(entries, c.old_title, entry(c.title));
    if (c.problem_holds == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem_holds), std::string::npos) << problem;
    }
  }
}

TEST(Put, AddsANewEntryInTitleOrderCreatedNow) {
  Entries entries = vault_of({"bank", "shop"});
  put(entries, "", entry("mail", "new"), kNow);
  EXPECT_EQ(titles(entries), (std::vector<std::string>{"bank", "mail", "shop"}));
  const Entry* added = storage::find(entries, "mail");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->password, "new");
  EXPECT_EQ(added->created, kNow);
  EXPECT_EQ(added->modified, kNow);
}

TEST(Put, ReplacesAnEntryKeepingItsCreationTime) {
  Entries entries = vault_of({"bank", "mail", "shop"});
  Entry changed = entry("zoo", "changed");
  changed.created = 0;  // what the editor knows of it does not count
  put(entries, "bank", changed, kNow);
  EXPECT_EQ(titles(entries), (std::vector<std::string>{"mail", "shop", "zoo"}));
  const Entry* renamed = storage::find(entries, "zoo");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->password, "changed");
  EXPECT_EQ(renamed->created, kThen);
  EXPECT_EQ(renamed->modified, kNow);
}

TEST(Put, RefusedChangesLeaveTheEntriesAsTheyWere) {
  struct Case {
    const char* old_title;
    const char* title;
  };
  for (const Case& c :
       {Case{"", "mail"}, Case{"", ""}, Case{"mail", "bank"}, Case{"gone", "gone"}}) {
    SCOPED_TRACE(std::string(c.old_title) + " -> " + c.title);
    Entries entries = vault_of({"bank", "mail"});
    EXPECT_THROW(put(entries, c.old_title, entry(c.title, "other"), kNow), EntryError);
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"bank", "mail"}));
    EXPECT_EQ(storage::find(entries, "mail")->password, "pw");
  }
}

}  // namespace
}  // namespace vorlask::app::vault_edits
