/*
 * Hangs a verb that makes a key on the parser; parsing only leaves an action behind, and the key
 * is made when that action runs.
 */
#include <iostream>
#include <memory>
#include <string>

#include "cli/secret.h"
#include "cli/verbs.h"
#include "crypt/crypt.h"

namespace vorlask::cli {

void add_key(CLI::App& app, Action& action) {
  CLI::App* verb = app.add_subcommand("key", "Make Fernet keys.");
  verb->require_subcommand(1);
  CLI::App* create = verb->add_subcommand(
      "new", "Make a new key and write it to FILE, or print it when no FILE is given.");
  create->fallthrough();
  // Shared with the callback and the action, since the parser fills it after this function has
  // returned.
  auto file = std::make_shared<std::string>();
  CLI::Option* file_option = create->add_option(
      "FILE", *file,
      "New key file, readable by its owner only; an existing file is never replaced. "
      "- prints the key.");
  create->callback([&action, file, file_option] {
    // "-" counts as a given FILE, yet prints like none.
    const bool to_file = file_option->count() > 0 && *file != "-";
    action = [file, to_file] {
      std::string key = crypt::_createKey();
      const Wipe wipe_key(key);
      if (to_file) {
        crypt::_storeKey(key, *file);
      } else {
        std::cout << key << '\n';
      }
    };
  });
}

}  // namespace vorlask::cli
