// Saves entries into a vault one change at a time, as fast as it can:
//   vault_save_many VAULT PREFIX COUNT   (the master password on standard input)
// adds PREFIX-0, PREFIX-1, ... and prints each title once its change has
// returned, so that a test that kills it knows which saves were complete.
#include <iostream>
#include <string>

#include "storage/vault.h"

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::cerr << "usage: vault_save_many VAULT PREFIX COUNT\n";
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  const std::string prefix = argv[2];
  const int count = std::stoi(argv[3]);
  try {
    vorlask::storage::Vault vault = vorlask::storage::unlock(argv[1], password);
    for (int i = 0; i < count; ++i) {
      vorlask::storage::Entry entry;
      entry.title = prefix + "-" + std::to_string(i);
      entry.password = "password of " + entry.title;
      entry.notes = std::string(200, 'n');  // a larger file: a longer window to kill in
      vorlask::storage::change(vault, [&](vorlask::storage::Document& document, std::int64_t now) {
        vorlask::storage::add(document, entry, now);
        return true;
      });
      std::cout << entry.title << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << "vault_save_many: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
