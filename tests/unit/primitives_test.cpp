// The primitives of whichever backend the platform builds, against published
// and independently computed answers.
#include "crypt/primitives.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"

namespace vorlask::crypt::primitives {
namespace {

using Bytes = std::vector<unsigned char>;

// Takes two digits at a time, so "2b7e" gives the bytes 0x2b and 0x7e. An empty text gives no
// bytes, and an odd last digit is dropped because the loop needs a full pair. A pair such as "zz"
// makes std::stoi throw.
Bytes from_hex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// NIST SP 800-38A, F.2.1 and F.2.2: CBC-AES128, four blocks.
const Bytes kAesKey = from_hex("2b3f4c92420bce57e3989dce43c2c7c5");
const Bytes kAesIv = from_hex("000102030405060708090a0b0c0d0e0f");
const Bytes kPlain = from_hex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const Bytes kCipher = from_hex(
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");

// Views the first 16 bytes of `bytes` without copying them. The vector must hold at least 16 bytes
// and outlive the span, as the length is not checked here.
std::span<const unsigned char, 16> sixteen(const Bytes& bytes) {
  return std::span<const unsigned char, 16>(bytes.data(), 16);
}

// The output has the size of the input, 64 bytes, so a backend that adds a padding block cannot
// pass. The second call writes over the ciphertext in `out`, which shows that what the buffer held
// before does not matter.
TEST(Aes128Cbc, MatchesThePublishedVectorBothWays) {
  Bytes out(kPlain.size());
  aes_128_cbc_encrypt(sixteen(kAesKey), sixteen(kAesIv), kPlain, out);
  EXPECT_EQ(out, kCipher);
  aes_128_cbc_decrypt(sixteen(kAesKey), sixteen(kAesIv), kCipher, out);
  EXPECT_EQ(out, kPlain);
}

// Input and output are the same buffer here. Decrypting a CBC block needs the ciphertext block
// before it, which has by then been overwritten, so a backend must keep it aside. A backend that
// wrote its chaining value back into `iv` would fail the comparison and spoil the decryption after
// it.
TEST(Aes128Cbc, WorksInPlaceAndLeavesTheIvAlone) {
  const Bytes iv = kAesIv;
  Bytes data = kPlain;
  aes_128_cbc_encrypt(sixteen(kAesKey), sixteen(iv), data, data);
  EXPECT_EQ(data, kCipher);
  EXPECT_EQ(iv, kAesIv);
  aes_128_cbc_decrypt(sixteen(kAesKey), sixteen(iv), data, data);
  EXPECT_EQ(data, kPlain);
}

TEST(Aes128Cbc, RefusesPartialBlocks) {
  // 20 bytes are one whole block and 4 bytes of a second, so neither direction may pad or cut them
  // quietly.
  const Bytes partial(kPlain.begin(), kPlain.begin() + 20);
  Bytes out(partial.size());
  EXPECT_THROW(aes_128_cbc_encrypt(sixteen(kAesKey), sixteen(kAesIv), partial, out), PlatformError);
  EXPECT_THROW(aes_128_cbc_decrypt(sixteen(kAesKey), sixteen(kAesIv), partial, out), PlatformError);
}

struct HmacCase {
  // Becomes the end of the test's name, so it must be unique among the cases and made of letters,
  // digits and underscores, as GoogleTest asks.
  const char* name;
  // Must be 16 bytes long, because the test passes it through sixteen().
  Bytes key;
  std::string data;
  Bytes mac;  // computed with Python's hmac module
};

class HmacSha256Test : public ::testing::TestWithParam<HmacCase> {};

TEST_P(HmacSha256Test, MatchesAnIndependentImplementation) {
  const HmacCase& c = GetParam();
  std::array<unsigned char, 32> mac{};
  // The text is hashed as raw bytes, seen through a span into the case's own string. For the empty
  // text the span has length 0.
  hmac_sha256(sixteen(c.key),
              std::span(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size()), mac);
  EXPECT_EQ(Bytes(mac.begin(), mac.end()), c.mac);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HmacSha256Test,
    ::testing::Values(
        HmacCase{"hi_there", Bytes(16, 0x0b), "Hi There",
                 from_hex("492ce020fe2534a5789dc3848806c78f4f6711397f08e7e7a12ca5a4483c8aa6")},
        HmacCase{"empty", from_hex("000102030405060708090a0b0c0d0e0f"), "",
                 from_hex("07eff8b326b7798c9ccfcbdbe579489ac785a7995a04618b1a2813c26744777d")}),
    [](const auto& info) { return std::string(info.param.name); });

// RFC 2202 and RFC 4231 test case 1; a key longer than a block (RFC 4231
// test case 6, and its SHA-1 MAC from Python's hmac module); nothing at all.
struct AnyHmacCase {
  const char* name;
  // Picks the digest, and through digest_size() the room the test makes for the answer.
  Hash hash;
  Bytes key;
  std::string data;
  // As long as the digest: 20 bytes for SHA-1, 32 for SHA-256 and 64 for SHA-512.
  Bytes mac;
};

// Goes with a key of 131 bytes, which is longer than the 64-byte block of SHA-1 and SHA-256 and
// the 128-byte block of SHA-512. HMAC then hashes the key before using it, a path that the short
// keys do not reach.
const std::string kLongKeyData = "Test Using Larger Than Block-Size Key - Hash Key First";

class HmacTest : public ::testing::TestWithParam<AnyHmacCase> {};

TEST_P(HmacTest, MatchesThePublishedAnswers) {
  const AnyHmacCase& c = GetParam();
  // hmac() takes only room of exactly the digest's size, so a wrong digest_size() shows up here
  // too.
  Bytes mac(digest_size(c.hash));
  hmac(c.hash, c.key,
       std::span(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size()), mac);
  EXPECT_EQ(mac, c.mac);
}

// In the two "nothing" cases key and text are both empty, and data() of an empty vector may be
// null, so the backend has to cope with a zero length that comes without a usable pointer.
INSTANTIATE_TEST_SUITE_P(
    Cases, HmacTest,
    ::testing::Values(
        AnyHmacCase{"sha1_hi_there", Hash::sha1, Bytes(20, 0x0b), "Hi There",
                    from_hex("b617318655057264e28bc0b6fb378c8ef146be00")},
        AnyHmacCase{"sha256_hi_there", Hash::sha256, Bytes(20, 0x0b), "Hi There",
                    from_hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7")},
        AnyHmacCase{"sha512_hi_there", Hash::sha512, Bytes(20, 0x0b), "Hi There",
                    from_hex("87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
                             "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854")},
        AnyHmacCase{"sha1_long_key", Hash::sha1, Bytes(131, 0xaa), kLongKeyData,
                    from_hex("90d0dace1c1bdc957339307803160335bde6df2b")},
        AnyHmacCase{"sha256_long_key", Hash::sha256, Bytes(131, 0xaa), kLongKeyData,
                    from_hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54")},
        AnyHmacCase{"sha512_long_key", Hash::sha512, Bytes(131, 0xaa), kLongKeyData,
                    from_hex("80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
                             "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598")},
        AnyHmacCase{"sha1_nothing", Hash::sha1, Bytes{}, "",
                    from_hex("fbdb1d1b18aa6c08324b7d64b71fb76370690e1d")},
        AnyHmacCase{"sha512_nothing", Hash::sha512, Bytes{}, "",
                    from_hex("b936cee86c9f87aa5d3c6f2e84cb5a4239a5fe50480a6ec66b70ab5b1f4ac673"
                             "0c6c515421b327ec1d69402e53dfb49ad7381eb067b338fd7b0cb22247225d47")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Hmac, RefusesRoomOfAnotherSize) {
  for (const Hash hash : {Hash::sha1, Hash::sha256, Hash::sha512}) {
    // One byte too few and one too many, for SHA-1 19 and 21. Short room must not get a truncated
    // MAC, nor long room a tail left unwritten.
    for (const std::size_t size : {digest_size(hash) - 1, digest_size(hash) + 1}) {
      Bytes mac(size);
      EXPECT_THROW(hmac(hash, Bytes(16, 1), Bytes(3, 2), mac), PlatformError) << size;
    }
  }
}

TEST(EqualInConstantTime, TellsEqualFromEveryPlaceOfDifference) {
  std::array<unsigned char, 32> a{};
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The largest value is 31 * 7 = 217, which fits a byte, so all 32 bytes differ from each
    // other.
    a[i] = static_cast<unsigned char>(i * 7);
  }
  EXPECT_TRUE(equal_in_constant_time(a, a));
  // The first, a middle and the last byte, each with its lowest and then its highest bit flipped.
  // A comparison that stops early, skips an end or loses bits while gathering the differences
  // would call one of these pairs equal.
  for (const std::size_t place : {std::size_t{0}, std::size_t{15}, std::size_t{31}}) {
    for (const unsigned char flip : {0x01, 0x80}) {
      std::array<unsigned char, 32> b = a;
      b[place] ^= flip;
      // The plus sign turns the byte into an int, so that it prints as a number and not as a
      // character.
      EXPECT_FALSE(equal_in_constant_time(a, b)) << "byte " << place << " flipped by " << +flip;
    }
  }
}

TEST(RandomBytes, FillsFreshBytesEveryCall) {
  std::set<Bytes> seen;
  for (int i = 0; i < 4; ++i) {
    // Starts as 16 zero bytes, so a call that fills nothing leaves the all-zero value that the
    // last check looks for.
    Bytes bytes(16);
    random_bytes(bytes);
    seen.insert(bytes);
  }
  // The set keeps equal values once, so four members mean four different results. Two honest draws
  // of 128 bits agree by chance once in 2^128.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.count(Bytes(16, 0)), 0u);
}

}  // namespace
}  // namespace vorlask::crypt::primitives
