/*
 * Checks that settings are stored as registry values named by title and feature, and that the
 * trace tells each step. store_settings reports failure by returning false and tracing an error,
 * while retrieve_settings throws a RegistryError. Neither creates the settings key, so tests that
 * expect a store to succeed create it first. The main fixture captures the trace in a string
 * stream from the start, and tests that compare the text do so before further calls add to it.
 */
#include "settings/regset.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "common/trace.h"
#include "settings/registry.h"

#ifndef _WIN32
#include "temp_hive.h"
#endif

namespace vorlask::regset {
namespace {

using registry::RegistryError;

// The trace of store_settings up to its outcome.
std::string store_trace(const std::string& title, const std::string& feature,
                        const std::string& data) {
  // Success and failure share this text, so a failing store is traced as far as the registry
  // change before its last line differs.
  return "\n\nStore_settings requested from alien script. (#_#)\n\n\n"
         "Data sent to regset by alien script:\n\n"
         "_title,_feature,_settings\n\n" +
         title + "," + feature + "," + data + "\n\n" +
         "Modifying system registry...\nAdding settings for the " + feature + " feature of " +
         title + "\n\n";
}

class Regset : public ::testing::Test {
 protected:
  // The code of the RegistryError that retrieve_settings(title, feature) throws.
  static long retrieve_error(const std::string& title, const std::string& feature) {
    try {
      retrieve_settings(title, feature);
    } catch (const RegistryError& e) {
      return e.code();
    }
    ADD_FAILURE() << "retrieve_settings(" << title << ", " << feature << ") succeeded";
    // Follows a recorded failure; 0 is not an error code that the tests expect.
    return 0;
  }

#ifndef _WIN32
  vorlask::testing::TempHive hive_;
#endif
  std::ostringstream trace_;
  // Declared after trace_, whose address it holds, so it is set up later and torn down first.
  trace::Redirect capture_{&trace_};
};

TEST_F(Regset, StoreTracesItsStepsAndStoresTheText) {
  registry::create_key(kSettingsKey);

  EXPECT_TRUE(store_settings("Editor", "Theme", "dark"));

  EXPECT_EQ(trace_.str(), store_trace("Editor", "Theme", "dark") + "Registry modified..\n\n");
  const registry::Value value = retrieve_settings("Editor", "Theme");
  EXPECT_EQ(value.data, "dark");
  EXPECT_EQ(value.type, registry::kRegSz);
}

TEST_F(Regset, StoreBeforeTheKeyExistsTracesErrorAndCreatesNothing) {
  EXPECT_FALSE(store_settings("Editor", "Theme", "dark"));

  EXPECT_EQ(trace_.str(), store_trace("Editor", "Theme", "dark") + "Error...\n\n");
  EXPECT_EQ(retrieve_error("Editor", "Theme"), registry::kNotFound);
  // Retrieving gives the same code whether the key or the value is missing, so the key is checked
  // separately to show that the failed store left none behind.
  EXPECT_THROW(registry::open_key(kSettingsKey, registry::Access::kRead), RegistryError);
}

TEST_F(Regset, StoreWhenOnlyTheParentExistsCreatesNothing) {
  registry::create_key("SOFTWARE\\KALLENDRY");

  EXPECT_FALSE(store_settings("Editor", "Theme", "dark"));

  EXPECT_EQ(retrieve_error("Editor", "Theme"), registry::kNotFound);
  EXPECT_THROW(registry::open_key("SOFTWARE\\KALLENDRY\\SETTINGS", registry::Access::kRead),
               RegistryError);
  // Also makes sure the value didn't land in the parent key instead.
  EXPECT_THROW(registry::open_key("SOFTWARE\\KALLENDRY", registry::Access::kRead)
                   .query(setting_name("Editor", "Theme")),
               RegistryError);
}

TEST_F(Regset, StoringTwiceKeepsTheSecondText) {
  registry::create_key(kSettingsKey);

  EXPECT_TRUE(store_settings("Editor", "Theme", "dark"));
  EXPECT_TRUE(store_settings("Editor", "Theme", "light"));

  EXPECT_EQ(retrieve_settings("Editor", "Theme").data, "light");
}

TEST_F(Regset, SettingsOfOtherNamesStayApart) {
  registry::create_key(kSettingsKey);

  EXPECT_TRUE(store_settings("Editor", "Theme", "dark"));
  EXPECT_TRUE(store_settings("Editor", "Font", "Courier"));
  EXPECT_TRUE(store_settings("Viewer", "Theme", "light"));

  EXPECT_EQ(retrieve_settings("Editor", "Theme").data, "dark");
  EXPECT_EQ(retrieve_settings("Editor", "Font").data, "Courier");
  EXPECT_EQ(retrieve_settings("Viewer", "Theme").data, "light");
}

TEST_F(Regset, ColonInTitleOrFeatureNamesTheSameSetting) {
  registry::create_key(kSettingsKey);

  // Title and feature are joined with a colon, so both pairs give a:b:c and the second store
  // replaces the first one's text.
  EXPECT_TRUE(store_settings("a:b", "c", "first"));
  EXPECT_EQ(retrieve_settings("a", "b:c").data, "first");
  EXPECT_TRUE(store_settings("a", "b:c", "second"));
  EXPECT_EQ(retrieve_settings("a:b", "c").data, "second");
}

TEST_F(Regset, RetrieveTracesTheQueryAndReturnsTextWithType) {
  registry::create_key(kSettingsKey);
  ASSERT_TRUE(store_settings("Editor", "Theme", "dark"));
  // Drops the text of the store, so the comparison covers the retrieve alone.
  trace_.str("");

  const registry::Value value = retrieve_settings("Editor", "Theme");

  EXPECT_EQ(value.data, "dark");
  EXPECT_EQ(value.type, 1u);
  EXPECT_EQ(trace_.str(),
            "\nInitializing registry query via regset module..\n\n"
            "Data: dark\n"
            "Type: 1\n");
}

TEST_F(Regset, RetrieveOfAMissingValueFails) {
  registry::create_key(kSettingsKey);
  ASSERT_TRUE(store_settings("Editor", "Theme", "dark"));

  EXPECT_EQ(retrieve_error("Editor", "Font"), registry::kNotFound);
  // Order matters: this asks for Theme:Editor, while the stored name is Editor:Theme.
  EXPECT_EQ(retrieve_error("Theme", "Editor"), registry::kNotFound);
}

TEST_F(Regset, HelpFileWritesTheUsageNote) {
  help_file();

  EXPECT_EQ(trace_.str(),
            "\n\nSoftware settings location:\n\n HKLM\\SOFTWARE\\KALLENDRY\\SETTINGS\n\n"
            "and # HKLM\\ # SOFTWARE\\ # Wow6432Node\\ # KALLENDRY\\ # SETTINGS\n\n"
            "regset::store_settings(_title, _feature, _settings)\n"
            "regset::retrieve_settings(_title, _feature)\n"
            "regset::help_file()\n"
            "\nComplete...\n\n");
}

struct NameCase {
  std::string title;
  std::string feature;
  std::string name;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << "(" << c.title << ", " << c.feature << ") -> " << c.name;
}

// Doesn't derive from Regset, so it brings its own hive and silences the trace in the test.
class SettingNames : public ::testing::TestWithParam<NameCase> {
#ifndef _WIN32
 protected:
  vorlask::testing::TempHive hive_;
#endif
};

// Checks the name twice: as setting_name returns it, and by reading the value through the registry
// layer under the literal name, so that store_settings can't use a different one.
TEST_P(SettingNames, TitleColonFeatureNamesTheValue) {
  const NameCase& c = GetParam();
  EXPECT_EQ(setting_name(c.title, c.feature), c.name);

  registry::create_key(kSettingsKey);
  const trace::Redirect quiet(nullptr);
  ASSERT_TRUE(store_settings(c.title, c.feature, "text"));
  EXPECT_EQ(registry::open_key(kSettingsKey, registry::Access::kRead).query(c.name).data, "text");
}

// An empty title or feature keeps the colon, down to ":" for two empty ones. The backslash in c\d
// stays part of the value name and doesn't split it into keys.
INSTANTIATE_TEST_SUITE_P(Regset, SettingNames,
                         ::testing::Values(NameCase{"Editor", "Theme", "Editor:Theme"},
                                           NameCase{"a:b", "c", "a:b:c"},
                                           NameCase{"a", "b:c", "a:b:c"},
                                           NameCase{"", "Theme", ":Theme"},
                                           NameCase{"Editor", "", "Editor:"}, NameCase{"", "", ":"},
                                           NameCase{"A B", "c\\d", "A B:c\\d"}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           // Numbered, because two cases share the name a:b:c and colons aren't
                           // allowed in test names.
                           return "Name" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace vorlask::regset
