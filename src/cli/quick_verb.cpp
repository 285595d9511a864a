#include <iostream>

#include "cli/verbs.h"
#include "common/error.h"
#include "generator/quick_password.h"

namespace vorlask::cli {

std::string one_password(std::ostream& report) {
  for (;;) {
    try {
      return generator::quick_password();
    } catch (const PlatformError&) {
      throw;
    } catch (const Error& e) {
      report << "vorlask-cli: a run failed, running again (" << e.what() << ")" << std::endl;
    }
  }
}

void add_quick(CLI::App& app, Action& action) {
  CLI::App* verb = app.add_subcommand("quick", "Print quick passwords, one a line.");
  auto count = std::make_shared<int>(1);
  verb->add_option("--count", *count, "How many passwords (default 1).")
      ->check(CLI::PositiveNumber);
  verb->callback([&action, count] {
    action = [count] {
      for (int i = 0; i < *count; ++i) {
        std::cout << one_password(std::cerr) << '\n';
      }
    };
  });
}

}  // namespace vorlask::cli
