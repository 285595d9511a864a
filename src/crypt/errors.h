// Failures of the key and token module. Their messages name files and
// operations, never a key or a text.
#pragma once

#include "common/error.h"

namespace vorlask::crypt {

// A key text that is not the URL-safe base64 form (with padding) of exactly
// 32 bytes.
class InvalidKeyError : public Error {
  using Error::Error;
};

// A text to encrypt that holds a character outside ASCII.
class EncodingError : public Error {
  using Error::Error;
};

// A token that can't be accepted, whatever the reason: not base64, too short,
// a version byte other than 0x80, a ciphertext that is not whole blocks, a
// wrong HMAC or bad padding. One type and one message for all of them, so
// that a caller learns nothing about which check failed.
class InvalidTokenError : public Error {
  using Error::Error;
};

// A key file that can't be read, created or written. The reason names the
// path and the system's own explanation.
class FileError : public Error {
  using Error::Error;
};

}  // namespace vorlask::crypt
