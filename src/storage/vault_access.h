// The storage implementation's own access to an unlocked vault's key, its
// file as read and its entries: for the files that save a vault, and no
// one else.
#pragma once

#include "storage/vault.h"

namespace vorlask::storage {

struct VaultAccess {
  static Secret& vault_key(Vault& vault) { return vault.vault_key_; }
  static Sealed& sealed(Vault& vault) { return vault.sealed_; }
  static Document& document(Vault& vault) { return vault.document_; }
};

}  // namespace vorlask::storage
