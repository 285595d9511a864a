// scrypt of whichever backend the platform builds (OpenSSL, or libgcrypt on
// Windows) against RFC 7914's test vectors: those with r = 8, which every
// backend takes, and cheap enough to run each time (not the one of 1 GiB).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "common/error.h"
#include "crypt/primitives.h"

namespace vorlask::crypt::primitives {
namespace {

using vorlask::testing::PrintTo;
using Bytes = std::vector<unsigned char>;

Bytes from_hex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct Vector {
  const char* name;
  const char* password;
  const char* salt;
  std::uint64_t n;
  std::uint32_t r;
  std::uint32_t p;
  const char* key;  // 64 bytes, in hex
};

// RFC 7914, section 12.
const Vector kVectors[] = {
    {"NaCl", "password", "NaCl", 1024, 8, 16,
     "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
     "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
    {"SodiumChloride", "pleaseletmein", "SodiumChloride", 16384, 8, 1,
     "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
     "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
};

class ScryptVectorTest : public ::testing::TestWithParam<Vector> {};

TEST_P(ScryptVectorTest, GivesThePublishedKey) {
  const Vector& v = GetParam();
  Bytes key(64);
  scrypt(bytes_of(v.password), bytes_of(v.salt), v.n, v.r, v.p, key);
  EXPECT_EQ(key, from_hex(v.key));
}

TEST_P(ScryptVectorTest, AShorterKeyIsThePublishedOnesStart) {
  // A vault key is 32 bytes.
  const Vector& v = GetParam();
  Bytes key(32);
  scrypt(bytes_of(v.password), bytes_of(v.salt), v.n, v.r, v.p, key);
  Bytes expected = from_hex(v.key);
  expected.resize(32);
  EXPECT_EQ(key, expected);
}

INSTANTIATE_TEST_SUITE_P(Rfc7914, ScryptVectorTest, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scrypt, TakesTheBlockSizesItSaysItTakes) {
  EXPECT_TRUE(scrypt_supports_block_size(8));
#ifdef _WIN32
  // libgcrypt's interface fixes r at 8.
  EXPECT_FALSE(scrypt_supports_block_size(4));
#else
  EXPECT_TRUE(scrypt_supports_block_size(4));
#endif
  const Bytes password = bytes_of("password");
  const Bytes salt = bytes_of("NaCl");
  for (const std::uint32_t r : {1U, 4U, 16U}) {
    SCOPED_TRACE(r);
    Bytes key(32, 0);
    if (scrypt_supports_block_size(r)) {
      scrypt(password, salt, 1024, r, 1, key);
      EXPECT_NE(key, Bytes(32, 0));
    } else {
      EXPECT_THROW(scrypt(password, salt, 1024, r, 1, key), PlatformError);
    }
  }
}

}  // namespace
}  // namespace vorlask::crypt::primitives
