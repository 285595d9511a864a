// The entries document: its JSON text, and that text sealed under a vault
// key. Apart from the vault file so that tests and benchmarks can weigh it
// alone, and so that other readers of entries (a merge) share it.
#pragma once

#include <string>
#include <string_view>

#include "crypt/fernet.h"
#include "storage/entries.h"

namespace vorlask::storage {

// The entries document of `document` as the newest format writes it
// (ASCII-only JSON), every member it doesn't know written back. Throws
// EntryError when a text is not UTF-8.
SecretText document_text(const Document& document);

// Reads an entries document of the vault format `version`: 1, a list of
// entries, each given an id derived from it under `vault_key` (the same at
// every read and on every device), or 2, an object. Entries come sorted by
// title. Throws VaultFormatError when it is damaged: not JSON, a member of
// the wrong kind, an entry without a title, a missing, malformed or repeated
// id, a history longer than kMaxHistory, a counter beyond kMaxClock, an entry
// in the trash whose id is not its record's, nesting beyond the readers'
// limit.
Document read_document(std::string_view text, int version, const crypt::fernet::Key& vault_key);

// A Fernet token of `text` under `key`, with the current time and a fresh IV
// from the random source's secure bytes. Throws PlatformError when a
// primitive fails.
std::string seal(const crypt::fernet::Key& key, std::string_view text);

// document_text() as a Fernet token under `vault_key`. Throws as
// document_text(), PlatformError when a primitive fails.
std::string seal_document(const crypt::fernet::Key& vault_key, const Document& document);

// The document that `token` carries under `vault_key`, as read_document().
// Throws VaultFormatError when the token fails its check or the document is
// damaged.
Document open_document(const crypt::fernet::Key& vault_key, std::string_view token, int version);

}  // namespace vorlask::storage
