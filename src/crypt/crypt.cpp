/*
 * Carries out the key and token operations by joining the trace, the clock, the random sources,
 * the Fernet format and the key file code. Encryption and decryption both turn the key text into a
 * fernet::Key first, so a malformed key throws before the text or token is looked at. The format
 * code takes the time and the IV as arguments, and this is where they are drawn. Nothing is kept
 * between calls, so the caller passes the key text in each time.
 */
#include "crypt/crypt.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "common/rng.h"
#include "common/secret.h"
#include "common/trace.h"
#include "crypt/fernet.h"
#include "crypt/key_file.h"
#include "crypt/primitives.h"

namespace vorlask::crypt {
namespace {

// A clock set before 1970 gives 0; casting the negative count would wrap to a huge timestamp.
std::uint64_t now_seconds() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, byte 0xC3 reads as -61 and would pass the test; the cast makes it 195.
    if (static_cast<unsigned char>(c) > 0x7F) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string _createKey() {
  trace::write("\nGenerating encryption key..\n");
  std::array<unsigned char, fernet::kKeySize> bytes{};
  primitives::random_bytes(bytes);
  std::string key = fernet::encode_base64url(bytes);
  // The key text exists by now, so this second copy of the secret can go.
  wipe(bytes.data(), bytes.size());
  trace::write("Key generation complete. Loaded into ram.\n");
  return key;
}

void _storeKey(std::string_view key, const std::string& key_name) {
  constexpr const char* kWhere = "crypt::_storeKey";
  trace::write("Storing key to file:" + key_name);
  // A file that holds anything but one key would only fail later, when read.
  fernet::decode_key(key, kWhere);
  key_file::create_new(key_name, key, kWhere);
}

// The content comes back as it stands, so a trailing newline makes 45 characters, which decode_key
// refuses at first use.
std::string _readKey(const std::string& key_name) {
  trace::write("\nKey-Name:" + key_name + "\n ");
  return key_file::read_all(key_name, "crypt::_readKey");
}

std::string _encryptThis(std::string_view key, std::string_view key_name, std::string_view text) {
  constexpr const char* kWhere = "crypt::_encryptThis";
  if (trace::enabled()) {  // the texts are built only for a trace that goes somewhere
    trace::write("\nEncrypting with key file:" + std::string(key_name));
  }
  const fernet::Key decoded = fernet::decode_key(key, kWhere);
  // Refused before an IV is drawn or any output is made.
  if (!is_ascii(text)) {
    throw EncodingError(kWhere, "the text holds a character outside ASCII");
  }
  // IVs need not be secret, only fresh: the random source's buffer gives
  // them without a call into the system for each token, and never twice,
  // not even across a fork.
  fernet::Iv iv{};
  rng::buffered_bytes(iv);
  std::string token = fernet::encrypt(decoded, now_seconds(), iv, text);
  if (trace::enabled()) {
    trace::write("Token:" + token);
  }
  return token;
}

std::string _decryptThis(std::string_view key, std::string_view key_name, std::string_view token) {
  if (trace::enabled()) {
    trace::write("\nDecrypting with key file:" + std::string(key_name));
  }
  const fernet::Key decoded = fernet::decode_key(key, "crypt::_decryptThis");
  std::string text = fernet::decrypt(decoded, token);
  // Reached only if decrypt returned: a bad token throws first, so this line never appears for
  // one.
  trace::write("Token verified and decrypted.");
  return text;
}

void help() {
  trace::write("\nKey and token module: Fernet keys and tokens.");
  trace::write("  _createKey()                        -> key    make a new key");
  trace::write(
      "  _storeKey(key, key_name)            -> none   store the key in a new file key_name");
  trace::write(
      "  _readKey(key_name)                  -> key    load the key from the file key_name");
  trace::write(
      "  _encryptThis(key, key_name, text)   -> token  encrypt an ASCII text under the key");
  trace::write(
      "  _decryptThis(key, key_name, token)  -> text   check and decrypt a token under the key");
}

}  // namespace vorlask::crypt
