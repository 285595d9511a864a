/*
 * Checks the Base64url codec and the token format below the public functions, with fixed keys, IVs
 * and timestamps so that results can be compared exactly. The codec is tested first, since the
 * token tests rely on it. For those, cbc_raw encrypts blocks whose padding the test chose and seal
 * wraps them in a header and a matching HMAC, before decrypt has to accept or refuse the result.
 * Both helpers use kIv, which must stay the same in the two or the first block would decrypt to
 * something else.
 */
#include "crypt/fernet.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "case_name.h"
#include "crypt/errors.h"
#include "crypt/primitives.h"

namespace vorlask::crypt::fernet {
namespace {

using vorlask::testing::PrintTo;

using Bytes = std::vector<unsigned char>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Gives nullopt for refused text, which keeps it apart from empty text that decodes to no bytes.
// The room is three bytes for each full group of four characters; padding makes the real size
// smaller, so \"Zg==\" starts with three bytes and ends with one.
std::optional<Bytes> decode(std::string_view text) {
  Bytes out(text.size() / 4 * 3);
  const std::optional<std::size_t> size = decode_base64url(text, out);
  if (!size) {
    return std::nullopt;
  }
  out.resize(*size);
  return out;
}

struct Base64Case {
  const char* name;
  Bytes bytes;
  const char* text;
};

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesAndDecodes) {
  const Base64Case& c = GetParam();
  EXPECT_EQ(encode_base64url(c.bytes), c.text);
  EXPECT_EQ(decode(c.text), c.bytes);
}

// The bytes fb ff bf split into the six-bit values 62, 63, 62 and 63, so both special characters
// appear.
INSTANTIATE_TEST_SUITE_P(Cases, Base64Test,
                         ::testing::Values(
                             // The test vectors of RFC 4648, section 10.
                             Base64Case{"empty", {}, ""}, Base64Case{"f", bytes_of("f"), "Zg=="},
                             Base64Case{"fo", bytes_of("fo"), "Zm8="},
                             Base64Case{"foo", bytes_of("foo"), "Zm9v"},
                             Base64Case{"foob", bytes_of("foob"), "Zm9vYg=="},
                             Base64Case{"fooba", bytes_of("fooba"), "Zm9vYmE="},
                             Base64Case{"foobar", bytes_of("foobar"), "Zm9vYmFy"},
                             // Values 62 and 63 take the URL-safe characters, not '+' and '/'.
                             Base64Case{"url_safe_characters", {0xfb, 0xff, 0xbf}, "-_-_"},
                             Base64Case{"zeros", {0, 0, 0, 0}, "AAAAAA=="}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, RoundTripsEveryLengthAndByte) {
  for (std::size_t size = 0; size <= 300; ++size) {
    Bytes bytes(size);
    // The start value is cut to one byte and the count wraps after 255, so lengths of 256 and more
    // hold every byte value.
    std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(size * 7));
    const std::string text = encode_base64url(bytes);
    // Each started group of three takes four characters: 1 to 3 bytes give 4, and 4 bytes give 8.
    EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
    EXPECT_EQ(decode(text), bytes) << "size " << size;
  }
}

struct RejectCase {
  const char* name;
  const char* text;
};

class Base64RejectTest : public ::testing::TestWithParam<RejectCase> {};

// Canonical means that no bytes have a second spelling, so the decoder has to refuse text that a
// lenient one would read.
TEST_P(Base64RejectTest, RejectsAllButCanonicalText) {
  EXPECT_EQ(decode(GetParam().text), std::nullopt);
}

// 'g' is 32, or 100000 in binary, and 'h' is 100001: after \"Z\" and before two pads the low four
// bits belong to no byte, so \"Zh==\" would also read as \"f\". In the same way '9' is 111101
// where \"Zm8=\" has 111100.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64RejectTest,
    ::testing::Values(
        RejectCase{"missing_padding", "Zg"}, RejectCase{"short_padding", "Zg="},
        RejectCase{"three_pads", "Z==="}, RejectCase{"only_padding", "===="},
        RejectCase{"padding_then_more", "Zg==Zm9v"}, RejectCase{"pad_inside_group", "Z=g="},
        // Leftover bits before the padding must be zero, or two
        // texts would give the same bytes.
        RejectCase{"leftover_bits_two_pads", "Zh=="}, RejectCase{"leftover_bits_one_pad", "Zm9="},
        RejectCase{"standard_plus", "Zm+v"}, RejectCase{"standard_slash", "Zm/v"},
        RejectCase{"space", "Zm9 "}, RejectCase{"line_break", "Zm9v\nYmFy"},
        RejectCase{"trailing_line_break", "Zm9vYmFy\n"}, RejectCase{"non_ascii", "Zm9\xc3"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key with distinct halves, so that mixing up the two shows.
std::array<unsigned char, kKeySize> key_bytes() {
  std::array<unsigned char, kKeySize> bytes{};
  // Gives 1 to 32, so the halves are 1 to 16 and 17 to 32.
  std::iota(bytes.begin(), bytes.end(), 1);
  return bytes;
}

constexpr Iv kIv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// `plain` (whole blocks, padded or not) encrypted under `key` without
// adding padding of its own.
Bytes cbc_raw(std::span<const unsigned char, 16> key, const Bytes& plain) {
  // The output is exactly as long as the input, so `plain` must be whole blocks; the cipher throws
  // PlatformError on a partial one.
  Bytes out(plain.size());
  primitives::aes_128_cbc_encrypt(key, kIv, plain, out);
  return out;
}

// Also written out as bytes in seal, 0x1dc09eb0; change both together or the comparison with
// encrypt's output breaks.
constexpr std::uint64_t kTimestamp = 499162800;

// A token of the given fields, with an HMAC that holds under `signing`.
std::string seal(std::span<const unsigned char, 16> signing, unsigned char version,
                 const Bytes& ciphertext) {
  Bytes raw = {version, 0, 0, 0, 0, 0x1d, 0xc0, 0x9e, 0xb0};  // kTimestamp
  raw.insert(raw.end(), kIv.begin(), kIv.end());
  raw.insert(raw.end(), ciphertext.begin(), ciphertext.end());
  std::array<unsigned char, kMacSize> mac{};
  // The HMAC covers all that comes before it, version byte included, so it is computed once the
  // other fields are in place and appended last.
  primitives::hmac_sha256(signing, raw, mac);
  raw.insert(raw.end(), mac.begin(), mac.end());
  return encode_base64url(raw);
}

// Tokens whose HMAC holds, so that only the check under test can stop them.
class SealedTokenTest : public ::testing::Test {
 protected:
  const Key key_{key_bytes()};
};

struct PaddingCase {
  const char* name;
  std::string last_block;  // 16 bytes, after "0123456789abcdef"
  // The text that decrypt must return, or nullopt when it must throw.
  std::optional<std::string> text;
};

class PaddingTest : public SealedTokenTest, public ::testing::WithParamInterface<PaddingCase> {};

TEST_P(PaddingTest, AcceptsOnlyPkcs7Padding) {
  const PaddingCase& c = GetParam();
  // A block of another length would make cbc_raw throw and hide a mistake in the case itself.
  ASSERT_EQ(c.last_block.size(), 16u);
  const std::string plain = "0123456789abcdef" + c.last_block;
  const std::string token =
      seal(key_.signing(), kVersion, cbc_raw(key_.encryption(), bytes_of(plain)));
  if (c.text) {
    EXPECT_EQ(decrypt(key_, token), *c.text);
  } else {
    EXPECT_THROW(decrypt(key_, token), InvalidTokenError);
  }
}

// The last byte gives the padding length, from 1 to 16, and that many bytes must all hold it. In
// \"bytes_disagree\" the last byte says 13 but the first of those thirteen is 12, so looking at
// the last byte alone is not enough. In \"no_padding\" the final 'p' is 112, far above 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaddingTest,
    ::testing::Values(
        PaddingCase{"one_byte", std::string("abcdefghijklmno\x01"),
                    "0123456789abcdefabcdefghijklmno"},
        PaddingCase{"thirteen_bytes", "abc" + std::string(13, '\x0d'), "0123456789abcdefabc"},
        PaddingCase{"whole_block", std::string(16, '\x10'), "0123456789abcdef"},
        PaddingCase{"zero_byte", "abcdefghijklmno" + std::string(1, '\0'), std::nullopt},
        PaddingCase{"longer_than_block", "abcdefghijklmno\x11", std::nullopt},
        PaddingCase{"bytes_disagree", "abc\x0c" + std::string(12, '\x0d'), std::nullopt},
        PaddingCase{"no_padding", "abcdefghijklmnop", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct LayoutCase {
  const char* name;
  unsigned char version;
  std::size_t cipher_size;
};

class LayoutTest : public SealedTokenTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, RejectsWrongVersionOrPartialBlocks) {
  const LayoutCase& c = GetParam();
  // No plaintext encrypts to a partial block, so those sizes keep this filler. Size 0 counts as
  // whole blocks below and stays empty, which leaves no room for padding.
  Bytes ciphertext(c.cipher_size, 0x5a);
  if (c.cipher_size % 16 == 0) {
    // Whole blocks carry valid padding, so that only the layout is wrong.
    ciphertext = cbc_raw(key_.encryption(), Bytes(c.cipher_size, 0x10));
  }
  EXPECT_THROW(decrypt(key_, seal(key_.signing(), c.version, ciphertext)), InvalidTokenError);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutTest,
                         ::testing::Values(LayoutCase{"version_81", 0x81, 16},
                                           LayoutCase{"version_00", 0x00, 16},
                                           LayoutCase{"version_ff", 0xff, 32},
                                           LayoutCase{"no_ciphertext", kVersion, 0},
                                           LayoutCase{"one_byte_short", kVersion, 15},
                                           LayoutCase{"one_byte_over", kVersion, 17},
                                           LayoutCase{"block_and_a_half", kVersion, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SealedTokenTest, KeyHalvesHaveTheirOwnRoles) {
  const Bytes ciphertext = cbc_raw(key_.encryption(), Bytes(16, 0x10));
  // Sixteen bytes of 0x10 are a block of pure padding, hence the empty text. This success shows
  // that the ciphertext is good, so the failure below comes from the signing key alone.
  EXPECT_EQ(decrypt(key_, seal(key_.signing(), kVersion, ciphertext)), "");
  EXPECT_THROW(decrypt(key_, seal(key_.encryption(), kVersion, ciphertext)), InvalidTokenError);
}

TEST_F(SealedTokenTest, EncryptSealsPaddedCiphertext) {
  Bytes padded = bytes_of("seventeen bytes!!");
  // 17 bytes need 15 more to fill two blocks, and each added byte holds that count.
  padded.resize(32, 15);
  EXPECT_EQ(encrypt(key_, kTimestamp, kIv, "seventeen bytes!!"),
            seal(key_.signing(), kVersion, cbc_raw(key_.encryption(), padded)));
}

TEST_F(SealedTokenTest, TimestampIsBigEndian) {
  // Eight different bytes, so a wrong order or a shift by one place shows.
  const std::optional<Bytes> raw = decode(encrypt(key_, 0x0102030405060708, kIv, ""));
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), kHeaderSize + kBlockSize + kMacSize);
  EXPECT_EQ(Bytes(raw->begin() + 1, raw->begin() + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace vorlask::crypt::fernet
