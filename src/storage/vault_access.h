// The storage implementation's own access to an unlocked vault's key, its
// file as read and its entries: for the files that save a vault, and no
// one else.
#pragma once

#include "storage/durable_files.h"
#include "storage/vault.h"

namespace vorlask::storage {

struct VaultAccess {
  static Secret& vault_key(Vault& vault) { return vault.vault_key_; }
  static const Secret& vault_key(const Vault& vault) { return vault.vault_key_; }
  static Sealed& sealed(Vault& vault) { return vault.sealed_; }
  static Document& document(Vault& vault) { return vault.document_; }
};

// Seals `document` under `vault`'s key into `sealed` (as the current
// version) and puts it in place as `vault`'s file with `backup`; `vault`
// then holds both. Takes no lock: the caller holds it, or the file is no
// vault's home. Throws EntryError when the file would be larger than
// kMaxVaultFileSize, VaultFileError when it can't be written (the file and
// `vault` are unchanged then), FolderSyncError when only the last sync
// failed (`vault` holds what was written).
void save_document(Vault& vault, Sealed sealed, Document document, files::Backup backup,
                   const char* where);

}  // namespace vorlask::storage
