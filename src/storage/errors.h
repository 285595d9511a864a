// Failures of password storage. Their messages name files and titles, never
// a password, a key or an entry's secret.
#pragma once

#include "common/error.h"

namespace vorlask::storage {

// A file that is not a vault this program can read: another format, a higher
// version, a damaged or truncated text, scrypt parameters out of bounds.
class VaultFormatError : public Error {
  using Error::Error;
};

// The key token failed its check: "wrong master password, or the vault file
// was changed".
class WrongPasswordError : public Error {
  using Error::Error;
};

// The master password changed since the vault was unlocked; unlock it again.
class PasswordChangedError : public Error {
  using Error::Error;
};

// The vault file, its folder, its lock or its backup can't be read, written
// or locked. The reason names the path and the system's own explanation.
class VaultFileError : public Error {
  using Error::Error;
};

// A change that can't be made to the entries: an empty or taken title, no
// entry of that title, a CSV row that can't be read.
class EntryError : public Error {
  using Error::Error;
};

}  // namespace vorlask::storage
