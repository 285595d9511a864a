/*
 * Builds and opens Fernet tokens, and converts between bytes and URL-safe base64. A token is laid
 * out as version, 8-byte timestamp, IV, ciphertext and HMAC. To encrypt, that layout is filled in
 * place and encoded; to decrypt, it is decoded, its shape and then its HMAC are checked, and only
 * then is the ciphertext decrypted and its padding stripped. Both directions need a Key, made from
 * its text by the same base64 decoder that tokens go through.
 */
#include "crypt/fernet.h"

#include <algorithm>
#include <vector>

#include "common/secret.h"
#include "crypt/errors.h"
#include "crypt/primitives.h"

namespace vorlask::crypt::fernet {
namespace {

// A character's position is its value, so the order is part of the format: '-' is 62 and '_' is
// 63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '=';
// Smallest token: one block of ciphertext, the padding of an empty text.
constexpr std::size_t kMinTokenBytes = kHeaderSize + kBlockSize + kMacSize;

// The 6-bit value of each alphabet character; kNotInAlphabet, above any 6-bit
// value, for every other byte.
constexpr std::uint8_t kNotInAlphabet = 0xff;
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  // Stops at 64 to leave out the string's closing NUL. '=' gets no value either, which is how
  // misplaced padding is caught.
  for (int i = 0; i < 64; ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}();

// Overwrites secret bytes when the scope ends.
struct Cleanse {
  // A view, not a copy: declare the guard after its buffer, so that it is destroyed first and
  // wipes live memory.
  std::span<unsigned char> bytes;
  ~Cleanse() { wipe(bytes.data(), bytes.size()); }
};

[[noreturn]] void reject_token() {
  throw InvalidTokenError("crypt::_decryptThis", "invalid token");
}

}  // namespace

Key::Key(std::span<const unsigned char, kKeySize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

Key::~Key() { wipe(bytes_.data(), bytes_.size()); }

Key decode_key(std::string_view text, const char* where) {
  // One byte of room: a 44-character text may decode to 33 bytes.
  std::array<unsigned char, kKeyTextSize / 4 * 3> bytes{};
  const Cleanse wipe_bytes{bytes};
  const std::optional<std::size_t> size =
      text.size() == kKeyTextSize ? decode_base64url(text, bytes) : std::nullopt;
  // An empty optional also differs from 32, so one test covers undecodable text and a wrong
  // length, such as 44 characters without '=' giving 33 bytes.
  if (size != kKeySize) {
    throw InvalidKeyError(where,
                          "invalid key: a key is 44 characters of URL-safe base64 giving 32 bytes");
  }
  return Key(std::span<const unsigned char, kKeySize>(bytes.data(), kKeySize));
}

std::string encode_base64url(std::span<const unsigned char> bytes) {
  // Filled with '=' up front, so positions not overwritten below are the padding. 32 bytes give 34
  // / 3 * 4 = 44 characters.
  std::string text((bytes.size() + 2) / 3 * 4, kPad);
  std::size_t in = 0;
  std::size_t out = 0;
  for (; in + 3 <= bytes.size(); in += 3) {
    const unsigned group = (bytes[in] << 16) | (bytes[in + 1] << 8) | bytes[in + 2];
    text[out++] = kAlphabet[(group >> 18) & 63];
    text[out++] = kAlphabet[(group >> 12) & 63];
    text[out++] = kAlphabet[(group >> 6) & 63];
    text[out++] = kAlphabet[group & 63];
  }
  // One byte left gives two characters, two give three. A lone 0xFF splits into 63 and 48: "_w==".
  if (const std::size_t rest = bytes.size() - in; rest != 0) {
    const unsigned group = (bytes[in] << 16) | (rest == 2 ? bytes[in + 1] << 8 : 0);
    text[out++] = kAlphabet[(group >> 18) & 63];
    text[out++] = kAlphabet[(group >> 12) & 63];
    if (rest == 2) {
      text[out] = kAlphabet[(group >> 6) & 63];
    }
  }
  return text;
}

std::optional<std::size_t> decode_base64url(std::string_view text, std::span<unsigned char> out) {
  if (text.size() % 4 != 0 || out.size() < text.size() / 4 * 3) {
    return std::nullopt;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t padding = 0;
  // A text that isn't empty has at least 4 characters here, so looking two from the end stays in
  // bounds.
  if (!text.empty() && text.back() == kPad) {
    padding = text[text.size() - 2] == kPad ? 2 : 1;
  }
  // Groups without padding, then the padded one, if any.
  const std::size_t whole = text.size() / 4 - (padding != 0 ? 1 : 0);
  std::size_t written = 0;
  for (std::size_t g = 0; g < whole; ++g, in += 4) {
    const int a = kValues[in[0]];
    const int b = kValues[in[1]];
    const int c = kValues[in[2]];
    const int d = kValues[in[3]];
    // Alphabet values fit in 6 bits and 0xff does not, so the OR exceeds 63 as soon as one of the
    // four is invalid.
    if ((a | b | c | d) > 63) {
      return std::nullopt;  // outside the alphabet, or padding before the end
    }
    const unsigned group = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                           (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
    out[written++] = static_cast<unsigned char>(group >> 16);
    out[written++] = static_cast<unsigned char>(group >> 8);
    out[written++] = static_cast<unsigned char>(group);
  }
  if (padding != 0) {
    const int a = kValues[in[0]];
    const int b = kValues[in[1]];
    const int c = padding == 1 ? kValues[in[2]] : 0;
    // Bits below the last whole byte must be zero: one byte string, one text.
    const int leftover = padding == 1 ? c & 0x03 : b & 0x0f;
    // "_w==" passes, as 48 has its low four bits clear; "_x==" (49) would give the same byte 0xFF
    // and is refused.
    if ((a | b | c) > 63 || leftover != 0) {
      return std::nullopt;
    }
    out[written++] = static_cast<unsigned char>((a << 2) | (b >> 4));
    if (padding == 1) {
      out[written++] = static_cast<unsigned char>(((b & 0x0f) << 4) | (c >> 2));
    }
  }
  return written;
}

std::string encrypt(const Key& key, std::uint64_t timestamp, const Iv& iv, std::string_view text) {
  // Padding is added even to whole blocks: 5 bytes become 16, but 16 become 32.
  const std::size_t cipher_size = (text.size() / kBlockSize + 1) * kBlockSize;
  std::vector<unsigned char> raw(kHeaderSize + cipher_size + kMacSize);
  raw[0] = kVersion;
  // Big-endian: the first byte takes the top 8 bits (shift 56), the last the lowest (shift 0).
  for (int i = 0; i < 8; ++i) {
    raw[1 + i] = static_cast<unsigned char>(timestamp >> (56 - 8 * i));
  }
  std::copy(iv.begin(), iv.end(), raw.begin() + 9);

  // The text and its PKCS#7 padding, encrypted where they stand.
  const std::span<unsigned char> body(raw.data() + kHeaderSize, cipher_size);
  std::copy(text.begin(), text.end(), body.begin());
  std::fill(body.begin() + static_cast<std::ptrdiff_t>(text.size()), body.end(),
            static_cast<unsigned char>(cipher_size - text.size()));
  // Until encryption succeeds the body still holds the plaintext, so a failure wipes it before
  // passing on.
  try {
    primitives::aes_128_cbc_encrypt(key.encryption(), iv, body, body);
  } catch (...) {
    wipe(body.data(), body.size());
    throw;
  }

  const std::span<const unsigned char> signed_part(raw.data(), kHeaderSize + cipher_size);
  // Must follow encryption: the HMAC covers the header and the ciphertext, and fills the last 32
  // bytes.
  primitives::hmac_sha256(key.signing(), signed_part, std::span(raw).last<kMacSize>());
  return encode_base64url(raw);
}

std::string decrypt(const Key& key, std::string_view token) {
  std::vector<unsigned char> raw(token.size() / 4 * 3);
  const std::optional<std::size_t> size = decode_base64url(token, raw);
  // The order matters: the size exists only if decoding worked, and the minimum of 25 + 16 + 32 =
  // 73 bytes keeps the unsigned subtraction from wrapping.
  if (!size || *size < kMinTokenBytes || (*size - kHeaderSize - kMacSize) % kBlockSize != 0 ||
      raw[0] != kVersion) {
    reject_token();
  }
  // Counts from the decoded size, as raw may be up to 2 bytes longer: a 73-byte token has 100
  // characters, and raw then has 75.
  const std::size_t cipher_size = *size - kHeaderSize - kMacSize;
  const std::span<const unsigned char> signed_part(raw.data(), kHeaderSize + cipher_size);
  std::array<unsigned char, kMacSize> mac{};
  primitives::hmac_sha256(key.signing(), signed_part, mac);
  // A comparison that stopped at the first difference would show through its timing how many bytes
  // of a forged HMAC were right.
  if (!primitives::equal_in_constant_time(mac, std::span<const unsigned char, kMacSize>(
                                                   raw.data() + signed_part.size(), kMacSize))) {
    reject_token();
  }

  std::string text(cipher_size, '\0');
  // Decrypts straight into the string's own buffer, so text must not be resized while plain is in
  // use.
  const std::span<unsigned char> plain(reinterpret_cast<unsigned char*>(text.data()), cipher_size);
  const std::span<const unsigned char, kIvSize> iv(raw.data() + 9, kIvSize);
  try {
    primitives::aes_128_cbc_decrypt(key.encryption(), iv, signed_part.subspan(kHeaderSize), plain);
  } catch (...) {
    wipe(text.data(), text.size());
    throw;
  }
  // PKCS#7 padding: 1 to 16 bytes, each holding their count. Only this check
  // can fail now: the HMAC held, and CBC takes any blocks.
  const unsigned char padding = plain.back();
  // The range test comes first: it keeps the start of the padding inside the buffer, which holds
  // at least 16 bytes.
  if (padding == 0 || padding > kBlockSize ||
      !std::all_of(plain.end() - padding, plain.end(),
                   [padding](unsigned char byte) { return byte == padding; })) {
    wipe(text.data(), text.size());
    reject_token();
  }
  // One block with padding 11 leaves 5 bytes; padding 16 leaves an empty text.
  text.resize(cipher_size - padding);
  return text;
}

}  // namespace vorlask::crypt::fernet
