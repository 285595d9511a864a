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

// A file was put in place, but its folder could not be synced afterwards:
// the new file is there and in use, though a crash now might undo it.
class FolderSyncError : public VaultFileError {
  using VaultFileError::VaultFileError;
};

// A change that can't be made to the entries: an empty or taken title, no
// such entry, a CSV row that can't be read, a vault that would grow past what
// readers open.
class EntryError : public Error {
  using Error::Error;
};

// A one-time code's text (an otpauth:// URI or a base32 secret) that can't
// be read. The reason names the part at fault (the scheme, the type, the
// secret and the place of a character in it, the algorithm, the digits, the
// period), never the secret.
class OtpError : public Error {
  using Error::Error;
};

}  // namespace vorlask::storage
