// The editor's unsaved typing, kept across a lock that can't ask first (the
// idle lock): sealed under the vault key before the key is wiped, held in
// memory only, and opened again at the next unlock.
//
// Thread safety: any thread; the functions share nothing.
#pragma once

#include <string>
#include <string_view>

#include "storage/entries.h"
#include "storage/vault.h"

namespace vorlask::session {

// What the editor holds: the entry as it was shown when the typing began
// (an id of "" for a new entry; its current version, without history) and
// the texts typed since.
struct Draft {
  storage::Entry seen;
  storage::Version texts;
};

// `draft` sealed under `vault`'s key.
std::string seal_draft(const storage::Vault& vault, const Draft& draft);

// The draft that seal_draft() sealed. Throws VaultFormatError when `vault`'s
// key did not seal it (the master password changed since) or it is damaged.
Draft open_draft(const storage::Vault& vault, std::string_view sealed);

}  // namespace vorlask::session
