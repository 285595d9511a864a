// The registry layer's behaviour, through its interface alone: every case
// holds for the real registry and for the stand-in hive alike.
#include "settings/registry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include "temp_hive.h"
#endif

namespace vorlask::registry {
namespace {

enum class Op { kCreate, kOpen, kSet, kQuery };

// One registry call and what it must give. Paths are below the case's own key.
struct Step {
  Op op;
  std::string path;
  Access access = Access::kAllAccess;  // how kOpen and kSet open the key
  std::string name = {};               // the value, for kSet and kQuery
  std::string data = {};               // written by kSet, expected back by kQuery
  long error = 0;                      // the code the step fails with; 0 if it succeeds
};

Step create(std::string path) { return {.op = Op::kCreate, .path = std::move(path)}; }

Step open(std::string path, Access access) {
  return {.op = Op::kOpen, .path = std::move(path), .access = access};
}

// Access can be lowered to kRead to test that a write is refused.
Step set(std::string path, std::string name, std::string data, Access access = Access::kAllAccess) {
  return {.op = Op::kSet,
          .path = std::move(path),
          .access = access,
          .name = std::move(name),
          .data = std::move(data)};
}

// Opens the key for reading and expects `data` as a string value.
Step query(std::string path, std::string name, std::string data = {}) {
  return {.op = Op::kQuery,
          .path = std::move(path),
          .access = Access::kRead,
          .name = std::move(name),
          .data = std::move(data)};
}

// Works on a copy, so it can wrap a step in place inside the case table.
Step fails(long code, Step step) {
  step.error = code;
  return step;
}

// The label serves as the test's name and as the name of its key, so it has to be unique and made
// of letters, digits or underscores.
struct Case {
  std::string label;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

// Defined before kCases, which copies it while being initialized; within one file such objects are
// initialized from top to bottom.
const std::string kLongText(5000, 'x');

// Steps of a case share one key tree and build on each other. Where a failed call must change
// nothing, a later step looks again: the missing-key case ends by opening the key once more, and
// the read-only case reads back the old text. Names compare without case but whole, so A doesn't
// match AB and D doesn't match C\D.
const Case kCases[] = {
    {"StoredTextComesBackAsString", {create("K"), set("K", "n", "dark"), query("K", "n", "dark")}},
    {"StoringAgainReplacesTheText",
     {create("K"), set("K", "n", "first"), set("K", "n", "second"), query("K", "n", "second")}},
    {"EachNameKeepsItsText",
     {create("K"), set("K", "a", "1"), set("K", "b", "2"), query("K", "a", "1"),
      query("K", "b", "2")}},
    {"TextIsKeptAsItIs",
     {create("K"), set("K", "empty", ""), query("K", "empty", ""),
      set("K", "mixed", " Grüße, 世界 \\ : \"quoted\" "),
      query("K", "mixed", " Grüße, 世界 \\ : \"quoted\" "), set("K", "long", kLongText),
      query("K", "long", kLongText)}},
    {"ValueNamesIgnoreCase",
     {create("K"), set("K", "Editor:Theme", "dark"), query("K", "EDITOR:theme", "dark"),
      set("K", "editor:THEME", "light"), query("K", "Editor:Theme", "light")}},
    {"KeyPathsIgnoreCase",
     {create("Kallendry\\Settings"), set("KALLENDRY\\SETTINGS", "n", "x"),
      query("kallendry\\settings", "n", "x"), create("KALLENDRY\\settings"),
      query("Kallendry\\Settings", "n", "x")}},
    {"MissingKeyIsNotFoundAndStaysMissing",
     {fails(kNotFound, open("K", Access::kRead)), fails(kNotFound, open("K", Access::kAllAccess)),
      fails(kNotFound, set("K", "n", "x")), fails(kNotFound, query("K", "n")),
      fails(kNotFound, open("K", Access::kRead))}},
    {"MissingValueIsNotFound", {create("K"), fails(kNotFound, query("K", "n"))}},
    {"KeyOpenedForReadingRefusesWrites",
     {create("K"), set("K", "n", "kept"), fails(kAccessDenied, set("K", "n", "x", Access::kRead)),
      query("K", "n", "kept")}},
    {"CreatingMakesEveryParent",
     {create("A\\B\\C"), open("A", Access::kRead), open("A\\B", Access::kAllAccess),
      open("A\\B\\C", Access::kRead)}},
    {"CreatingAgainKeepsTheValues",
     {create("K"), set("K", "n", "kept"), create("K"), query("K", "n", "kept")}},
    {"ValuesBelongToTheirOwnKey",
     {create("A\\B"), create("A\\C"), set("A\\B", "n", "x"), fails(kNotFound, query("A", "n")),
      fails(kNotFound, query("A\\C", "n")), query("A\\B", "n", "x")}},
    {"KeyNamesMatchWhole",
     {create("AB"), create("C\\D"), fails(kNotFound, open("A", Access::kRead)),
      fails(kNotFound, open("ABC", Access::kRead)), fails(kNotFound, open("D", Access::kRead))}},
};

class RegistryCases : public ::testing::TestWithParam<Case> {
 protected:
  // Each case has a key of its own, so that cases never see each other's.
  std::string root() const { return "SOFTWARE\\VORLASK-TESTS\\" + GetParam().label; }

#ifndef _WIN32
  // Gives each case a hive of its own. On Windows the cases run in the real registry, where the
  // label in root() alone keeps them apart.
  vorlask::testing::TempHive hive_;
#endif
};

void run(const std::string& root, const Step& step) {
  const std::string path = root + "\\" + step.path;
  switch (step.op) {
    case Op::kCreate:
      create_key(path);
      break;
    case Op::kOpen:
      // The opened key is dropped at once; the step tests just whether it opens.
      open_key(path, step.access);
      break;
    case Op::kSet:
      // Two calls can fail here: opening a missing key gives not found, while a key opened for
      // reading refuses the write that follows.
      open_key(path, step.access).set_string(step.name, step.data);
      break;
    case Op::kQuery: {
      const Value value = open_key(path, step.access).query(step.name);
      // A mismatch is recorded and doesn't throw, so the remaining steps still run.
      EXPECT_EQ(value.data, step.data);
      EXPECT_EQ(value.type, kRegSz);
      break;
    }
  }
}

TEST_P(RegistryCases, EachStepGivesItsResult) {
  const std::vector<Step>& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Counts from 1 and names the path, since the same checks serve each step of each case.
    SCOPED_TRACE("step " + std::to_string(i + 1) + " (" + steps[i].path + ")");
    if (steps[i].error == 0) {
      EXPECT_NO_THROW(run(root(), steps[i]));
      continue;
    }
    // Just RegistryError is caught; another type of exception escapes and fails the whole test.
    try {
      run(root(), steps[i]);
      // Recording the failure doesn't end the test, so later steps still run and may fail as a
      // result.
      ADD_FAILURE() << "succeeded; expected error " << steps[i].error;
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.code(), steps[i].error) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Registry, RegistryCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.label;
                         });

// The message is the operation, the detail and the code, with a short text for codes 2 and 5; 1016
// has none and shows the number alone.
TEST(RegistryError, NamesTheOperationAndTheCode) {
  const RegistryError denied("registry::open_key", kAccessDenied, "HKLM\\X: refused");
  EXPECT_EQ(denied.code(), kAccessDenied);
  EXPECT_EQ(denied.where(), "registry::open_key");
  EXPECT_STREQ(denied.what(), "registry::open_key: HKLM\\X: refused (error 5: access denied)");
  EXPECT_STREQ(RegistryError("f", kNotFound, "gone").what(), "f: gone (error 2: not found)");
  EXPECT_STREQ(RegistryError("f", 1016, "broken").what(), "f: broken (error 1016)");
}

}  // namespace
}  // namespace vorlask::registry
