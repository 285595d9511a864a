// regset: named text settings kept as string values under one registry key
// of the machine-wide hive, for scripts and features outside this module.
#pragma once

#include <string>
#include <string_view>

#include "settings/registry.h"

namespace vorlask::regset {

// The key that holds the settings, under HKEY_LOCAL_MACHINE in the 32-bit
// view. An installer creates it; this module never does.
inline constexpr std::string_view kSettingsKey = "SOFTWARE\\KALLENDRY\\SETTINGS";

// The name of the setting for `title` and `feature`: the two joined by a
// colon, nothing escaped, so ("a:b", "c") and ("a", "b:c") both name "a:b:c".
std::string setting_name(std::string_view title, std::string_view feature);

// Stores `data` as the string value setting_name(title, feature) of the
// settings key, replacing any earlier one, and writes its steps to the
// trace. Never throws and never creates the key: when the key is missing,
// access is refused or the value is not written, writes "Error...\n" to the
// trace and returns false. Returns true once the value is stored.
bool store_settings(std::string_view title, std::string_view feature,
                    std::string_view data) noexcept;

// As store_settings, but a failure, once "Error...\n" is in the trace,
// leaves as the registry's error, for callers that tell their user why.
// Throws registry::RegistryError: kNotFound when the key is missing,
// kAccessDenied when this process may not write, another code when the
// hive is damaged or the value was not written.
void store_settings_or_throw(std::string_view title, std::string_view feature,
                             std::string_view data);

// The data and type code of the setting setting_name(title, feature), with
// the query written to the trace. Throws registry::RegistryError: kNotFound
// when the key or the value is missing, kAccessDenied when reading is refused.
registry::Value retrieve_settings(std::string_view title, std::string_view feature);

// Writes a usage note to the trace: where the settings live and how to call
// the three operations.
void help_file();

}  // namespace vorlask::regset
