// vorlask-cli: every module of Vorlask from the command line.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "common/core_dumps.h"
#include "common/error.h"
#include "common/freed_memory.h"
#include "common/trace.h"

namespace {

// The innermost verb the command line picked, `app` itself when none.
const CLI::App& picked_verb(const CLI::App& app) {
  const CLI::App* verb = &app;
  while (!verb->get_subcommands().empty()) {
    verb = verb->get_subcommands().front();
  }
  return *verb;
}

// The words of the picked verb, such as "settings store".
std::string verb_words(const CLI::App& app) {
  std::string words;
  for (const CLI::App* verb = &app; !verb->get_subcommands().empty();) {
    verb = verb->get_subcommands().front();
    words += (words.empty() ? "" : " ") + verb->get_name();
  }
  return words;
}

// Writes the usage error `e` and returns the exit status. A word where a verb
// must stand is named, with the verbs that may stand there.
int usage_error(CLI::App& app, const CLI::ParseError& e) {
  const CLI::App& verb = picked_verb(app);
  // A word a verb does not take may have fallen through to the tool itself.
  const std::vector<std::string> left = app.remaining(true);
  const auto unknown = std::find_if(
      left.begin(), left.end(), [](const std::string& word) { return word.rfind('-', 0) != 0; });
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && unknown != left.end() &&
      verb.get_require_subcommand_min() > 0) {
    std::string known;
    for (const CLI::App* sub : verb.get_subcommands({})) {
      known += (known.empty() ? "" : ", ") + sub->get_name();
    }
    std::cerr << "vorlask-cli: unknown verb '" << *unknown << "'"
              << (&verb == &app ? "" : " after '" + verb_words(app) + "'") << "; the verbs are "
              << known << "\nRun with --help for more information." << std::endl;
    return 2;
  }
  return app.exit(e) == 0 ? 0 : 2;
}

// Reads the command line and runs the verb it names. Returns the exit
// status of a usage error, a failure or a success.
int run(int argc, char* argv[]) {
  vorlask::disable_core_dumps();
  CLI::App app{"vorlask-cli: makes passwords, keys and tokens, and keeps settings."};
  app.set_version_flag("--version", std::string("vorlask-cli ") + VORLASK_VERSION);
  bool trace_on = false;
  app.add_flag("--trace", trace_on, "Write the diagnostic trace to standard error.");
  app.require_subcommand(1);

  vorlask::cli::Action action;
  vorlask::cli::add_quick(app, action);
#ifdef VORLASK_CRYPT
  vorlask::cli::add_key(app, action);
  vorlask::cli::add_encrypt(app, action);
  vorlask::cli::add_decrypt(app, action);
#endif
#ifdef VORLASK_VAULT
  vorlask::cli::add_vault(app, action);
#endif
  vorlask::cli::add_settings(app, action);
  for (CLI::App* verb : app.get_subcommands({})) {
    verb->fallthrough();  // --trace may follow the verb too
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return usage_error(app, e);
  }

  // Standard output carries results only; the trace goes to standard error on request.
  const vorlask::trace::Redirect trace_sink(trace_on ? &std::cerr : nullptr);
  try {
    action();
  } catch (const vorlask::Error& e) {
    // The user reads what failed in the verb's terms; the operation inside
    // the program that failed goes to the trace.
    vorlask::trace::write("Failed in " + e.where() + ": " + e.reason());
    std::cout.flush();
    std::cerr << "vorlask-cli: " << verb_words(app) << ": " << e.reason() << std::endl;
    return 1;
  }
  std::cout.flush();
  if (!std::cout) {
    throw std::runtime_error("cannot write to standard output");
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  vorlask::wipe_freed_memory(argv);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "vorlask-cli: " << e.what() << std::endl;
  }
  return 1;
}
