/*
 * Turns standard input into a token, or a token back into its text, with a key taken from a file.
 * Parsing stores an action; when run, it reads the key first and then standard input, so a bad key
 * file fails before any input is consumed. Keys and plain texts are wiped as the action ends, on a
 * throw too.
 */
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "cli/input.h"
#include "cli/secret.h"
#include "cli/verbs.h"
#include "crypt/crypt.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vorlask::cli {
namespace {

// Returns a view into the given text, which must outlive it; blank text gives an empty view.
std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  // For " ab\n" the first kept index is 1 and the last 2, so the length is 2 - 1 + 1 = 2.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The key in the key file `file`. A file written by 'key new > FILE' or by
// echo ends in a line break after the key: one "\n" or "\r\n" is dropped.
std::string read_key_file(const std::string& file) {
  std::string key = crypt::_readKey(file);
  // The longer ending comes first: tried second, "\r\n" would lose its "\n" and leave "\r" in the
  // key.
  for (const std::string_view line_break : {"\r\n", "\n"}) {
    if (key.ends_with(line_break)) {
      key.resize(key.size() - line_break.size());
      break;
    }
  }
  return key;
}

// Adds the required --key-file option to `verb`.
std::shared_ptr<std::string> add_key_file(CLI::App* verb) {
  auto file = std::make_shared<std::string>();
  verb->add_option("--key-file", *file, "File holding the key (as made by 'key new').")->required();
  return file;
}

}  // namespace

void add_encrypt(CLI::App& app, Action& action) {
  CLI::App* verb = app.add_subcommand(
      "encrypt", "Encrypt standard input (ASCII) into a Fernet token, printed on one line.");
  const auto file = add_key_file(verb);
  verb->callback([&action, file] {
    action = [file] {
      std::string key = read_key_file(*file);
      // Declared after the key, so it is destroyed before it, while the bytes are still there to
      // overwrite.
      const Wipe wipe_key(key);
      std::string text = read_stdin("encrypt");
      const Wipe wipe_text(text);
      // The text goes in untrimmed: a final line break is encrypted with it.
      std::cout << crypt::_encryptThis(key, *file, text) << '\n';
    };
  });
}

void add_decrypt(CLI::App& app, Action& action) {
  CLI::App* verb = app.add_subcommand(
      "decrypt", "Decrypt the Fernet token on standard input and write its text's bytes.");
  const auto file = add_key_file(verb);
  verb->callback([&action, file] {
    action = [file] {
      std::string key = read_key_file(*file);
      const Wipe wipe_key(key);
      const std::string token = read_stdin("decrypt");
      // Trimmed because encrypt ends its token with a line break.
      std::string text = crypt::_decryptThis(key, *file, trim_space(token));
      const Wipe wipe_text(text);
#ifdef _WIN32
      // Text mode would write "\r\n" for each "\n" of the text.
      _setmode(_fileno(stdout), _O_BINARY);
#endif
      std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    };
  });
}

}  // namespace vorlask::cli
