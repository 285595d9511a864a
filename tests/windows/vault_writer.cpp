// A vault writer for vault_files_e2e.py, with a password of its own:
//   vault_writer create VAULT               makes the vault (the smallest scrypt n)
//   vault_writer add VAULT PREFIX COUNT     adds PREFIX-0, PREFIX-1, ... one
//                                           change at a time, printing each
//                                           title once its change returned
//   vault_writer titles FILE                prints the titles FILE holds
//   vault_writer hold VAULT                 holds the vault's lock, says "held",
//                                           and lets it go at the end of its input
// A test that kills it while it adds knows which saves were complete; one
// that holds the lock sees another program wait for it.
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

#include "storage/durable_files.h"
#include "storage/vault.h"

namespace storage = vorlask::storage;

namespace {

constexpr std::string_view kPassword = "correct horse battery staple";

int add(const char* vault_path, const std::string& prefix, int count) {
  storage::Vault vault = storage::unlock(vault_path, kPassword);
  for (int i = 0; i < count; ++i) {
    storage::Entry entry;
    entry.title = prefix + "-" + std::to_string(i);
    entry.password = "password of " + entry.title;
    entry.notes = std::string(200, 'n');  // a larger file: a longer window to kill in
    storage::change(vault, [&](storage::Document& document, std::int64_t now) {
      storage::add(document, entry, now);
      return true;
    });
    std::cout << entry.title << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string verb = argc > 1 ? argv[1] : "";
  try {
    if (verb == "create" && argc == 3) {
      storage::create(argv[2], kPassword, storage::ScryptParams{std::uint64_t{1} << 14, 8, 1});
      return 0;
    }
    if (verb == "add" && argc == 5) {
      return add(argv[2], argv[3], std::stoi(argv[4]));
    }
    if (verb == "hold" && argc == 3) {
      const storage::files::Lock lock(argv[2], "vault_writer hold");
      std::cout << "held" << std::endl;
      std::cin.ignore(std::numeric_limits<std::streamsize>::max());
      return 0;
    }
    if (verb == "titles" && argc == 3) {
      const storage::Vault vault = storage::unlock(argv[2], kPassword);
      for (const storage::Entry& entry : vault.entries()) {
        std::cout << entry.title << '\n';
      }
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "vault_writer: " << e.what() << '\n';
    return 1;
  }
  std::cerr
      << "usage: vault_writer create VAULT | add VAULT PREFIX COUNT | titles FILE | hold VAULT\n";
  return 2;
}
