/*
 * Joins a title and a feature into one value name, then reads or writes that value under a fixed
 * registry key, with trace lines around the access. Every call opens the key afresh, so no state
 * is held between calls. The throwing store does the work; the noexcept one wraps it.
 */
#include "settings/regset.h"

#include <string>

#include "common/trace.h"

namespace vorlask::regset {

std::string setting_name(std::string_view title, std::string_view feature) {
  std::string name(title);
  name.append(":").append(feature);
  return name;
}

void store_settings_or_throw(std::string_view title, std::string_view feature,
                             std::string_view data) {
  trace::write("\n\nStore_settings requested from alien script. (#_#)\n\n");
  trace::write("Data sent to regset by alien script:\n");
  trace::write("_title,_feature,_settings\n");
  // Skips building these strings, which copy the setting's data, while tracing is off.
  if (trace::enabled()) {
    trace::write(std::string(title) + "," + std::string(feature) + "," + std::string(data) + "\n");
    trace::write("Modifying system registry...\nAdding settings for the " + std::string(feature) +
                 " feature of " + std::string(title) + "\n");
  }
  try {
    // The key is a temporary: it closes when this statement ends, even if the write throws.
    registry::open_key(kSettingsKey, registry::Access::kAllAccess)
        .set_string(setting_name(title, feature), data);
  } catch (...) {
    trace::write("Error...\n");
    throw;
  }
  trace::write("Registry modified..\n");
}

bool store_settings(std::string_view title, std::string_view feature,
                    std::string_view data) noexcept {
  // Allocation failures must be caught too, since an exception leaving a noexcept function ends
  // the program.
  try {
    store_settings_or_throw(title, feature, data);
    return true;
  } catch (...) {
    // The caller is not told; the trace shows the outcome.
    return false;
  }
}

registry::Value retrieve_settings(std::string_view title, std::string_view feature) {
  trace::write("\nInitializing registry query via regset module..\n");
  // Values that are not strings are returned as well, so check type before using data as text.
  registry::Value value =
      registry::open_key(kSettingsKey, registry::Access::kRead).query(setting_name(title, feature));
  if (trace::enabled()) {
    trace::write("Data: " + value.data);
    trace::write("Type: " + std::to_string(value.type));
  }
  return value;
}

void help_file() {
  trace::write(
      "\n\nSoftware settings location:\n\n HKLM\\SOFTWARE\\KALLENDRY\\SETTINGS\n\nand # HKLM\\ # "
      "SOFTWARE\\ # Wow6432Node\\ # KALLENDRY\\ # SETTINGS\n");
  trace::write("regset::store_settings(_title, _feature, _settings)");
  trace::write("regset::retrieve_settings(_title, _feature)");
  trace::write("regset::help_file()");
  trace::write("\nComplete...\n");
}

}  // namespace vorlask::regset
