/*
 * Stores, prints and prepares named settings through three steps under one verb. The steps share
 * one Request, which the parser fills; the chosen step's callback then leaves an action that works
 * from it. Each action does its registry work inside in_hive, so that a hive named on the command
 * line is in force just for that work.
 */
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/input.h"
#include "cli/verbs.h"
#include "common/error.h"
#include "settings/registry.h"
#include "settings/regset.h"

namespace vorlask::cli {
namespace {

struct Request {
  std::string hive;  // empty: the machine-wide one
  std::string title;
  std::string feature;
  std::string data;
  std::string data_file;  // empty: the data is the argument
};

// Refuses an empty file name; for --hive it would quietly stand for the
// machine-wide hive.
std::string empty_name_fault(const std::string& name) {
  return name.empty() ? "the file name is empty" : "";
}

CLI::App* add_step(CLI::App& settings, const std::string& name, const std::string& description,
                   [[maybe_unused]] Request& request) {
  CLI::App* step = settings.add_subcommand(name, description);
  step->fallthrough();  // --trace may follow
#ifndef _WIN32
  // Elsewhere than here the hive name stays empty, as Windows has no such option.
  step->add_option("--hive", request.hive, "Use this hive file instead of the machine-wide one.")
      ->check(CLI::Validator(empty_name_fault, "FILE"));
#endif
  return step;
}

// Runs `work` against the hive the command line named.
template <typename Work>
void in_hive([[maybe_unused]] const Request& request, Work work) {
#ifndef _WIN32
  // Declared outside the if so that the override lasts until the work has returned or thrown.
  std::optional<registry::HiveOverride> hive;
  if (!request.hive.empty()) {
    hive.emplace(request.hive);
  }
#endif
  work();
}

}  // namespace

void add_settings(CLI::App& app, Action& action) {
  CLI::App* verb = app.add_subcommand("settings", "Keep named text settings in the registry.");
  verb->require_subcommand(1);
  // The options write into this after the function has returned, so the callbacks and actions hold
  // it too.
  auto request = std::make_shared<Request>();

  CLI::App* store = add_step(*verb, "store", "Store DATA as the setting TITLE:FEATURE.", *request);
  store->add_option("title", request->title, "The setting's title.")->required();
  store->add_option("feature", request->feature, "The setting's feature.")->required();
  CLI::Option* data = store->add_option("data", request->data, "The text to store.");
  CLI::Option* data_file =
      store
          ->add_option("--data-file", request->data_file,
                       "Store the content of this file instead (- for standard input).")
          ->check(CLI::Validator(empty_name_fault, "FILE"));
  // The parser refuses both sources together; the callback below refuses neither.
  data->excludes(data_file);
  store->callback([&action, request, data, data_file] {
    // Counts are tested, not the text, so that an empty DATA still counts as given.
    if (data->count() == 0 && data_file->count() == 0) {
      // Thrown while parsing, so the caller sees a usage error like the parser's own.
      throw CLI::RequiredError("the data, or --data-file FILE,");
    }
    action = [request] {
      if (!request->data_file.empty()) {
        // Read before the hive is entered: when the input can't be read, nothing has been stored.
        request->data = read_file_or_stdin(request->data_file, "settings store");
      }
      in_hive(*request, [&] {
        try {
          regset::store_settings_or_throw(request->title, request->feature, request->data);
        } catch (const Error& e) {
          // Keeps the place of the failure and puts the outcome before its reason. A more specific
          // error type leaves as a plain Error.
          throw Error(e.where(), "the setting was not stored: " + e.reason());
        }
      });
    };
  });

  CLI::App* get = add_step(*verb, "get", "Print the text of the setting TITLE:FEATURE.", *request);
  get->add_option("title", request->title, "The setting's title.")->required();
  get->add_option("feature", request->feature, "The setting's feature.")->required();
  get->callback([&action, request] {
    action = [request] {
      in_hive(*request, [&] {
        // The line break is added to the output and is no part of the setting.
        std::cout << regset::retrieve_settings(request->title, request->feature).data << '\n';
      });
    };
  });

  CLI::App* create =
      add_step(*verb, "create-key", "Create the settings key, as an installer does.", *request);
  create->callback([&action, request] {
    action = [request] { in_hive(*request, [] { registry::create_key(regset::kSettingsKey); }); };
  });
}

}  // namespace vorlask::cli
