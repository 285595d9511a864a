// Token decryption on arbitrary input. The first byte picks what the rest is:
//   even: a token text, as a caller would pass it;
//   odd:  the fields of a token (version, timestamp, IV, ciphertext), which
//         get a valid HMAC before decryption, so that the padding and
//         layout checks behind the HMAC are reached too.
// Every input must either decrypt or fail with InvalidTokenError; a token
// that decrypts must carry the text that re-encrypting under its own
// timestamp and IV gives back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypt/errors.h"
#include "crypt/fernet.h"
#include "crypt/primitives.h"

namespace {

using namespace vorlask::crypt;

const fernet::Key& fuzz_key() {
  static const fernet::Key key =
      fernet::decode_key("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=", "fuzz");
  return key;
}

std::string sealed(const std::uint8_t* fields, std::size_t size) {
  std::vector<unsigned char> raw(fields, fields + size);
  std::array<unsigned char, fernet::kMacSize> mac{};
  primitives::hmac_sha256(fuzz_key().signing(), raw, mac);
  raw.insert(raw.end(), mac.begin(), mac.end());
  return fernet::encode_base64url(raw);
}

void check_round_trip(const std::string& token, const std::string& text) {
  std::vector<unsigned char> raw(token.size() / 4 * 3);
  const auto size = fernet::decode_base64url(token, raw);
  if (!size || *size < fernet::kHeaderSize) {
    std::abort();  // it decrypted, so it must have decoded
  }
  std::uint64_t timestamp = 0;
  for (int i = 1; i <= 8; ++i) {
    timestamp = (timestamp << 8) | raw[i];
  }
  fernet::Iv iv{};
  std::copy(raw.begin() + 9, raw.begin() + 25, iv.begin());
  if (fernet::encrypt(fuzz_key(), timestamp, iv, text) != token) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string token = (data[0] & 1) == 0
                                ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                : sealed(data + 1, size - 1);
  std::string text;
  try {
    text = fernet::decrypt(fuzz_key(), token);
  } catch (const InvalidTokenError&) {
    return 0;
  }
  check_round_trip(token, text);
  return 0;
}
