// vorlask-cli: every module of Vorlask from the command line.
#include <exception>
#include <iostream>

#include "cli/verbs.h"
#include "common/core_dumps.h"
#include "common/trace.h"

namespace {

// Reads the command line and runs the verb it names. Returns the exit
// status of a usage error or a success; failures leave as exceptions.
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
    return app.exit(e) == 0 ? 0 : 2;
  }

  // Standard output carries results only; the trace goes to standard error on request.
  const vorlask::trace::Redirect trace_sink(trace_on ? &std::cerr : nullptr);
  action();
  std::cout.flush();
  if (!std::cout) {
    throw std::runtime_error("cannot write to standard output");
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "vorlask-cli: " << e.what() << std::endl;
  }
  return 1;
}
