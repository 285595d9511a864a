// The vault readers on arbitrary input. The first byte picks what the rest is:
//   even: a vault file's text, parsed, checked and opened with a fixed
//         password key (seeds hold vaults made with it);
//   odd:  an entries document, sealed under a fixed vault key into a vault
//         that opens, so that the entries' own checks are reached too; a
//         document that starts with '[' is read as format 1, any other as
//         format 2.
// Every input must either open or fail with one of the program's errors. An
// opened vault must have kept its parameters within bounds and hold entries
// in title order, each titled, with a well-formed id no other entry has and
// at most kMaxHistory earlier versions; and what it holds, and its merge
// with itself, must be written and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "crypt/fernet.h"
#include "storage/document.h"
#include "storage/merge.h"
#include "storage/vault.h"

namespace {

using namespace vorlask;

constexpr const char* kPasswordKey = "-OTsCthXaQIfvFYOUeDl6Wdyl5IsFZf0HhbP1aKa9fY=";
constexpr const char* kVaultKey = "JsEvaACXJgxELKMObwD1ZQDjC1dHWy87V35Y3e16RuA=";

std::string seal(const char* key, std::string_view text) {
  const crypt::fernet::Key decoded = crypt::fernet::decode_key(key, "fuzz");
  return crypt::fernet::encrypt(decoded, 0, crypt::fernet::Iv{}, text);
}

void check_opened(const storage::Vault& vault) {
  const storage::Entries& entries = vault.entries();
  std::set<std::string> ids;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const storage::Entry& entry = entries[i];
    if (entry.title.empty() || !storage::is_id(entry.id) || !ids.insert(entry.id).second ||
        entry.history.size() > storage::kMaxHistory ||
        (i > 0 && storage::title_before(entry, entries[i - 1]))) {
      std::abort();
    }
  }
  // The writer keeps what the reader read, unknown members included.
  static const crypt::fernet::Key vault_key = crypt::fernet::decode_key(kVaultKey, "fuzz");
  const storage::SecretText text = storage::document_text(vault.document());
  if (storage::document_text(storage::read_document(text, 2, vault_key)) != text) {
    std::abort();
  }
  // A merge with itself writes nothing the reader would refuse.
  const storage::SecretText merged =
      storage::document_text(storage::merge(vault.document(), vault.document()).document);
  if (storage::document_text(storage::read_document(merged, 2, vault_key)) != merged) {
    std::abort();
  }
}

void open_sealed(const storage::Sealed& sealed) {
  static const storage::Secret password_key{std::string_view(kPasswordKey)};
  try {
    check_opened(storage::open("fuzz.json", sealed, password_key));
  } catch (const Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    storage::Sealed sealed;
    try {
      sealed = storage::parse_sealed(text, "fuzz.json");
    } catch (const storage::VaultFormatError&) {
      return 0;
    }
    if (!storage::within_bounds(sealed.kdf)) {
      std::abort();
    }
    open_sealed(sealed);
  } else {
    static const std::string key_token = seal(kPasswordKey, kVaultKey);
    storage::Sealed sealed;
    sealed.version = text.starts_with('[') ? 1 : 2;
    sealed.key_token = key_token;
    sealed.entries_token = seal(kVaultKey, text);
    open_sealed(sealed);
  }
  return 0;
}
