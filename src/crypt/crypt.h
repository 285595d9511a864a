// The key and token module: Fernet keys, key files, and encryption of short
// texts into Fernet tokens (version 0x80) and back. Every operation stands
// alone and keeps nothing between calls. The trace names key files and shows
// tokens; it never shows a key, a text or a decrypted result.
#pragma once

#include <string>
#include <string_view>

#include "crypt/errors.h"

namespace vorlask::crypt {

// Returns a new key: 32 bytes from the system's secure generator, as 44
// characters of URL-safe base64 ending in one '='. Traces before and after.
// Throws PlatformError when the generator fails.
std::string _createKey();

// Writes `key` to a new file at the path `key_name`, with nothing before or
// after it, readable and writable by its owner only. Never replaces an
// existing file; the file is written whole or not at all. Traces one line
// naming the file. Throws InvalidKeyError when `key` is not a key (nothing is
// written), FileError naming the path when the file exists already or can't
// be created or written.
void _storeKey(std::string_view key, const std::string& key_name);

// Returns the whole content of the file at the path `key_name`, byte for
// byte, as the key; it is not checked here. Traces the file's name. Throws
// FileError naming the path when the file is missing or can't be read, or
// holds more than 1 MiB, far more than any key file.
std::string _readKey(const std::string& key_name);

// Encrypts `text`, which must be ASCII, under `key` into a new token with the
// current time and a fresh random IV, traces the token and returns it.
// `key_name` only appears in the trace. Throws InvalidKeyError, EncodingError
// when the text holds a character outside ASCII, PlatformError when the system's
// cryptography fails.
std::string _encryptThis(std::string_view key, std::string_view key_name, std::string_view text);

// Checks `token` under `key` and returns the text's bytes. Tokens of any age
// are accepted. `key_name` only appears in the trace. Throws InvalidKeyError,
// InvalidTokenError for every kind of bad token, PlatformError when the system's
// cryptography fails.
std::string _decryptThis(std::string_view key, std::string_view key_name, std::string_view token);

// Writes the module's usage note to the trace: each operation with its
// arguments and what it returns.
void help();

}  // namespace vorlask::crypt
