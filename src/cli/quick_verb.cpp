/*
 * Prints the asked number of passwords, one a line. The count stays text while the parser checks
 * it, and becomes a number once the stored action runs. Each password has its own allowance of
 * failed runs, reported on standard error so that standard output holds passwords alone.
 */
#include <charconv>
#include <iostream>
#include <memory>
#include <string>

#include "cli/verbs.h"
#include "common/error.h"
#include "generator/quick_password.h"

namespace vorlask::cli {
namespace {

// "" when `text` is a count in plain decimal digits from 1 to kMaxCount;
// otherwise what is wrong with it, in words.
std::string count_fault(const std::string& text) {
  int count = 0;
  const char* end = text.data() + text.size();
  // "12x" stops before the end, and a number too large for int sets the error and leaves the count
  // at 0; both are refused below.
  const auto [stop, error] = std::from_chars(text.data(), end, count);
  const bool digits_only =
      !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits_only && stop == end && error == std::errc() && count >= 1 && count <= kMaxCount) {
    return {};
  }
  return "the count must be a whole number from 1 to " + std::to_string(kMaxCount) +
         ", in decimal digits; '" + text + "' is not";
}

}  // namespace

std::string one_password(std::ostream& report) {
  for (int failed = 0;;) {
    try {
      return generator::quick_password();
    } catch (const PlatformError&) {
      // A platform failure leaves at once: it is neither counted nor retried.
      throw;
    } catch (const Error& e) {
      // The failure that reaches the limit throws instead of being reported, so its reason appears
      // once.
      if (++failed == kMaxFailedRuns) {
        throw Error("quick", std::to_string(kMaxFailedRuns) +
                                 " runs in a row failed, the last because of this: " + e.reason());
      }
      report << "vorlask-cli: a run failed, running again (" << e.reason() << ")" << std::endl;
    }
  }
}

void add_quick(CLI::App& app, Action& action) {
  CLI::App* verb = app.add_subcommand("quick", "Print quick passwords, one a line.");
  auto count = std::make_shared<std::string>("1");
  verb->add_option("--count", *count,
                   "How many passwords, 1 to " + std::to_string(kMaxCount) + " (default 1).")
      ->check(CLI::Validator(count_fault, "N"));
  verb->callback([&action, count] {
    action = [count] {
      // Can't throw: the text is the default "1" or has passed count_fault.
      const int runs = std::stoi(*count);
      for (int i = 0; i < runs; ++i) {
        std::cout << one_password(std::cerr) << '\n';
      }
    };
  });
}

}  // namespace vorlask::cli
