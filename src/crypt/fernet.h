// The Fernet token format (version 0x80) with the clock and the IV passed in,
// so that a token can be built reproducibly. The module's operations call
// these with the real clock and fresh random bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlask::crypt::fernet {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kKeyTextSize = 44;
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kMacSize = 32;
inline constexpr std::uint8_t kVersion = 0x80;
// Version, timestamp and IV.
inline constexpr std::size_t kHeaderSize = 1 + 8 + kIvSize;

using Iv = std::array<unsigned char, kIvSize>;

// A decoded key: the signing key (first 16 bytes), then the encryption key.
// Holds secret bytes, so it can't be copied and wipes them when destroyed.
class Key {
 public:
  explicit Key(std::span<const unsigned char, kKeySize> bytes);
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  std::span<const unsigned char, 16> signing() const { return std::span(bytes_).first<16>(); }
  std::span<const unsigned char, 16> encryption() const { return std::span(bytes_).last<16>(); }

 private:
  std::array<unsigned char, kKeySize> bytes_;
};

// Decodes a key text: exactly 44 characters of URL-safe base64 with padding
// that give 32 bytes. Throws InvalidKeyError, attributed to `where`, for
// anything else; the message never shows the text.
Key decode_key(std::string_view text, const char* where);

// Encodes `bytes` as URL-safe base64 with padding.
std::string encode_base64url(std::span<const unsigned char> bytes);

// Decodes URL-safe base64 with padding into `out`, which must hold at least
// text.size() / 4 * 3 bytes. Returns the number of bytes decoded, or nothing
// when `text` is not the canonical encoding of some bytes: a length that is
// not a multiple of 4, a character outside the alphabet, misplaced padding, or
// non-zero bits left over before the padding.
std::optional<std::size_t> decode_base64url(std::string_view text, std::span<unsigned char> out);

// Builds the token of `text`'s bytes under `key` with the given timestamp
// (seconds since the Unix epoch) and IV. Takes any bytes: the ASCII check
// belongs to the caller. Throws PlatformError when a primitive fails.
std::string encrypt(const Key& key, std::uint64_t timestamp, const Iv& iv, std::string_view text);

// Checks `token` under `key` and returns the bytes it carries. No age limit
// applies. Throws InvalidTokenError, attributed to "crypt::_decryptThis", when
// the token is not base64, is too short, has another version byte, has a
// ciphertext that is not whole blocks, fails the HMAC comparison (checked
// before anything is decrypted) or has bad padding; PlatformError when a primitive
// fails.
std::string decrypt(const Key& key, std::string_view token);

}  // namespace vorlask::crypt::fernet
