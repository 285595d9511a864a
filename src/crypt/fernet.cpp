#include "crypt/fernet.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "crypt/errors.h"
#include "crypt/openssl.h"

namespace vorlask::crypt::fernet {
namespace {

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
  for (int i = 0; i < 64; ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}();

// EVP_*Update take an int length; a longer input goes through in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Overwrites secret bytes when the scope ends.
struct Cleanse {
  std::span<unsigned char> bytes;
  ~Cleanse() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

[[noreturn]] void reject_token() {
  throw InvalidTokenError("crypt::_decryptThis", "invalid token");
}

}  // namespace

Key::Key(std::span<const unsigned char, kKeySize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

Key::~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

Key decode_key(std::string_view text, const char* where) {
  // One byte of room: a 44-character text may decode to 33 bytes.
  std::array<unsigned char, kKeyTextSize / 4 * 3> bytes{};
  const Cleanse wipe_bytes{bytes};
  const std::optional<std::size_t> size =
      text.size() == kKeyTextSize ? decode_base64url(text, bytes) : std::nullopt;
  if (size != kKeySize) {
    throw InvalidKeyError(where,
                          "invalid key: a key is 44 characters of URL-safe base64 giving 32 bytes");
  }
  return Key(std::span<const unsigned char, kKeySize>(bytes.data(), kKeySize));
}

std::string encode_base64url(std::span<const unsigned char> bytes) {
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
  const std::size_t cipher_size = (text.size() / kBlockSize + 1) * kBlockSize;
  std::vector<unsigned char> raw(kHeaderSize + cipher_size + kMacSize);
  raw[0] = kVersion;
  for (int i = 0; i < 8; ++i) {
    raw[1 + i] = static_cast<unsigned char>(timestamp >> (56 - 8 * i));
  }
  std::copy(iv.begin(), iv.end(), raw.begin() + 9);

  const openssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  openssl::check(ctx != nullptr, "EVP_CIPHER_CTX_new");
  openssl::check(EVP_EncryptInit_ex2(ctx.get(), openssl::aes_128_cbc(), key.encryption().data(),
                                     iv.data(), nullptr) == 1,
                 "EVP_EncryptInit_ex2");
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  unsigned char* out = raw.data() + kHeaderSize;
  for (std::size_t done = 0; done < text.size();) {
    const std::size_t piece = std::min(text.size() - done, kMaxPiece);
    int written = 0;
    openssl::check(
        EVP_EncryptUpdate(ctx.get(), out, &written, in + done, static_cast<int>(piece)) == 1,
        "EVP_EncryptUpdate");
    done += piece;
    out += written;
  }
  int written = 0;
  openssl::check(EVP_EncryptFinal_ex(ctx.get(), out, &written) == 1, "EVP_EncryptFinal_ex");

  const std::span<const unsigned char> signed_part(raw.data(), kHeaderSize + cipher_size);
  openssl::hmac_sha256(key.signing(), signed_part, std::span(raw).last<kMacSize>());
  return encode_base64url(raw);
}

std::string decrypt(const Key& key, std::string_view token) {
  std::vector<unsigned char> raw(token.size() / 4 * 3);
  const std::optional<std::size_t> size = decode_base64url(token, raw);
  if (!size || *size < kMinTokenBytes || (*size - kHeaderSize - kMacSize) % kBlockSize != 0 ||
      raw[0] != kVersion) {
    reject_token();
  }
  const std::size_t cipher_size = *size - kHeaderSize - kMacSize;
  const std::span<const unsigned char> signed_part(raw.data(), kHeaderSize + cipher_size);
  std::array<unsigned char, kMacSize> mac{};
  openssl::hmac_sha256(key.signing(), signed_part, mac);
  if (CRYPTO_memcmp(mac.data(), raw.data() + signed_part.size(), kMacSize) != 0) {
    reject_token();
  }

  const openssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  openssl::check(ctx != nullptr, "EVP_CIPHER_CTX_new");
  openssl::check(EVP_DecryptInit_ex2(ctx.get(), openssl::aes_128_cbc(), key.encryption().data(),
                                     raw.data() + 9, nullptr) == 1,
                 "EVP_DecryptInit_ex2");
  // Room for a whole extra block, as EVP_DecryptUpdate may ask for.
  std::string text(cipher_size + kBlockSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(text.data());
  const unsigned char* in = raw.data() + kHeaderSize;
  for (std::size_t done = 0; done < cipher_size;) {
    const std::size_t piece = std::min(cipher_size - done, kMaxPiece);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), out, &written, in + done, static_cast<int>(piece)) != 1) {
      OPENSSL_cleanse(text.data(), text.size());
      openssl::check(false, "EVP_DecryptUpdate");
    }
    done += piece;
    out += written;
  }
  int written = 0;
  // Only the padding check can fail here: the HMAC held, and CBC takes any blocks.
  if (EVP_DecryptFinal_ex(ctx.get(), out, &written) != 1) {
    OPENSSL_cleanse(text.data(), text.size());
    ERR_clear_error();
    reject_token();
  }
  out += written;
  text.resize(static_cast<std::size_t>(out - reinterpret_cast<unsigned char*>(text.data())));
  return text;
}

}  // namespace vorlask::crypt::fernet
