// Drives the settings store from a loop, for the end-to-end tests.
//   settings_store_many store FILE TITLE COUNT
// stores the settings TITLE:0 .. TITLE:COUNT-1 with the texts TITLE-0 ..
// TITLE-COUNT-1 in the hive FILE, printing the number of each once it is
// stored, and stops with status 1 at the first one that was not stored.
//   settings_store_many check FILE TITLE COUNT
// reads them back and names each one that is missing or wrong (status 1).
#include <charconv>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "common/trace.h"
#include "settings/registry.h"
#include "settings/regset.h"

namespace {

using vorlask::regset::retrieve_settings;
using vorlask::regset::store_settings;

constexpr int kProblemsShown = 5;

int store(const std::string& title, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string feature = std::to_string(i);
    if (!store_settings(title, feature, title + "-" + feature)) {
      std::cerr << "settings_store_many: " << title << ":" << feature << " not stored\n";
      return 1;
    }
    std::cout << i << std::endl;  // the setting is on disk by now
  }
  return 0;
}

int check(const std::string& title, int count) {
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    const std::string feature = std::to_string(i);
    std::string problem;
    try {
      const std::string data = retrieve_settings(title, feature).data;
      if (data != title + "-" + feature) {
        problem = title + ":" + feature + " holds " + data;
      }
    } catch (const std::exception& e) {
      problem = e.what();
    }
    if (!problem.empty() && ++wrong <= kProblemsShown) {
      std::cerr << "settings_store_many: " << problem << "\n";
    }
  }
  if (wrong > 0) {
    std::cerr << "settings_store_many: " << wrong << " of " << count << " settings are wrong\n";
  }
  return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  int count = -1;
  const std::string_view count_text = argc == 5 ? argv[4] : "";
  const auto [end, error] =
      std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
  const std::string_view mode = argc == 5 ? argv[1] : "";
  if ((mode != "store" && mode != "check") || error != std::errc{} ||
      end != count_text.data() + count_text.size() || count < 0) {
    std::cerr << "usage: settings_store_many store|check FILE TITLE COUNT\n";
    return 2;
  }
  const vorlask::trace::Redirect quiet(nullptr);  // standard output carries the numbers
  const vorlask::registry::HiveOverride hive(argv[2]);
  return mode == "store" ? store(argv[3], count) : check(argv[3], count);
}
