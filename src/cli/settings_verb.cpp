#include <iostream>
#include <memory>
#include <optional>
#include <string>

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
};

CLI::App* add_step(CLI::App& settings, const std::string& name, const std::string& description,
                   [[maybe_unused]] Request& request) {
  CLI::App* step = settings.add_subcommand(name, description);
  step->fallthrough();  // --trace may follow
#ifndef _WIN32
  step->add_option("--hive", request.hive, "Use this hive file instead of the machine-wide one.");
#endif
  return step;
}

// Runs `work` against the hive the command line named.
template <typename Work>
void in_hive([[maybe_unused]] const Request& request, Work work) {
#ifndef _WIN32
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
  auto request = std::make_shared<Request>();

  CLI::App* store = add_step(*verb, "store", "Store DATA as the setting TITLE:FEATURE.", *request);
  store->add_option("title", request->title, "The setting's title.")->required();
  store->add_option("feature", request->feature, "The setting's feature.")->required();
  store->add_option("data", request->data, "The text to store.")->required();
  store->callback([&action, request] {
    action = [request] {
      in_hive(*request, [&] {
        if (!regset::store_settings(request->title, request->feature, request->data)) {
          throw Error("settings store",
                      "the setting was not stored: the settings key is missing or this user may "
                      "not write the hive (--trace shows the steps)");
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
