// The entries document under a vault key: the step of every save and every
// read that neither derives a key nor touches a file. Apart from vault.h so
// that benchmarks and tests can weigh it alone.
#pragma once

#include <string>
#include <string_view>

#include "crypt/fernet.h"
#include "storage/vault.h"

namespace vorlask::storage {

// The entries document of `entries` (ASCII-only JSON), as a Fernet token
// under `vault_key`. Throws EntryError when a text is not UTF-8,
// PlatformError when OpenSSL fails.
std::string encrypt_entries(const crypt::fernet::Key& vault_key, const Entries& entries);

// The entries of the document that `token` carries under `vault_key`, sorted
// by title. Throws VaultFormatError when the token fails its check or the
// document is not a list of entries with unique, non-empty titles.
Entries decrypt_entries(const crypt::fernet::Key& vault_key, std::string_view token);

}  // namespace vorlask::storage
