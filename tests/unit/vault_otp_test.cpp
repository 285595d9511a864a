// One-time codes: RFC 6238's own answers, Steam's codes, the URIs and
// secrets that are read, and those that are refused.
#include "storage/otp.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "storage/errors.h"

namespace vorlask::storage::otp {
namespace {

using crypt::primitives::Hash;
using vorlask::testing::PrintTo;

// The iterator pair takes in just the characters of the view, without a closing zero byte. That
// matters because one extra byte in the key would change every HMAC, and with it the codes below.
SecretVector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 6238, appendix B: the seed of each hash, 8 digits, 30 seconds.
struct Rfc6238Case {
  // Becomes the suffix of the test's name through the lambda at the end of the suite, so it must
  // be unique there and hold only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  Hash hash;
  // Needs 64 bits: the last row's time, 20000000000, doesn't fit in 32.
  std::int64_t time;
  // Kept as text rather than a number, so that the leading zero of 07081804 counts in the
  // comparison.
  const char* code;
};

// Holds no state of its own. It ties the case type to TEST_P, and GoogleTest makes a fresh
// instance for each row.
class Rfc6238Test : public ::testing::TestWithParam<Rfc6238Case> {};

// Fills the parameters by hand instead of calling parse(), so a failure here points to code() and
// not to the reading of a text.
TEST_P(Rfc6238Test, GivesThePublishedCode) {
  const Rfc6238Case& c = GetParam();
  // The period isn't set below, so the expected codes also rest on Parameters starting out with 30
  // seconds and without Steam's encoding. Another default would move the counter: 59 / 30 gives
  // period 1, the one the first three rows are for.
  Parameters parameters;
  parameters.hash = c.hash;
  parameters.digits = 8;
  // The seed is the digits 1234567890 repeated and cut to the length of the hash's output: 20, 32
  // or 64 bytes. One seed for all three hashes would not give the published codes. There is no
  // default branch, so a hash added to the rows without a seed here would run with an empty
  // secret.
  switch (c.hash) {
    case Hash::sha1:
      parameters.secret = bytes_of("12345678901234567890");
      break;
    case Hash::sha256:
      parameters.secret = bytes_of("12345678901234567890123456789012");
      break;
    case Hash::sha512:
      parameters.secret =
          bytes_of("1234567890123456789012345678901234567890123456789012345678901234");
      break;
  }
  EXPECT_EQ(code(parameters, c.time).text(), c.code);
}

// Each time comes with all three hashes. 59 is the last second of period 1, and 1111111109 and
// 1111111111 lie on either side of the boundary at 1111111110, so their counters are 37037036 and
// 37037037. A counter that is off by one fails here.
INSTANTIATE_TEST_SUITE_P(
    AppendixB, Rfc6238Test,
    ::testing::Values(Rfc6238Case{"sha1_59", Hash::sha1, 59, "94287082"},
                      Rfc6238Case{"sha256_59", Hash::sha256, 59, "46119246"},
                      Rfc6238Case{"sha512_59", Hash::sha512, 59, "90693936"},
                      Rfc6238Case{"sha1_1111111109", Hash::sha1, 1111111109, "07081804"},
                      Rfc6238Case{"sha256_1111111109", Hash::sha256, 1111111109, "68084774"},
                      Rfc6238Case{"sha512_1111111109", Hash::sha512, 1111111109, "25091201"},
                      Rfc6238Case{"sha1_1111111111", Hash::sha1, 1111111111, "14050471"},
                      Rfc6238Case{"sha256_1111111111", Hash::sha256, 1111111111, "67062674"},
                      Rfc6238Case{"sha512_1111111111", Hash::sha512, 1111111111, "99943326"},
                      Rfc6238Case{"sha1_1234567890", Hash::sha1, 1234567890, "89005924"},
                      Rfc6238Case{"sha256_1234567890", Hash::sha256, 1234567890, "91819424"},
                      Rfc6238Case{"sha512_1234567890", Hash::sha512, 1234567890, "93441116"},
                      Rfc6238Case{"sha1_2000000000", Hash::sha1, 2000000000, "69279037"},
                      Rfc6238Case{"sha256_2000000000", Hash::sha256, 2000000000, "90698825"},
                      Rfc6238Case{"sha512_2000000000", Hash::sha512, 2000000000, "38618901"},
                      Rfc6238Case{"sha1_20000000000", Hash::sha1, 20000000000, "65353130"},
                      Rfc6238Case{"sha256_20000000000", Hash::sha256, 20000000000, "77737706"},
                      Rfc6238Case{"sha512_20000000000", Hash::sha512, 20000000000, "47863826"}),
    [](const auto& info) { return std::string(info.param.name); });

// Steam's codes: a text, a time and the code. The codes were computed apart
// from this program, in Python (hmac, hashlib, struct), as
//   mac = hmac.new(key, struct.pack(">Q", now // period), hashlib.sha1).digest()
//   n = struct.unpack(">I", mac[mac[-1] & 15:][:4])[0] & 0x7FFFFFFF
//   code = "".join("23456789BCDFGHJKMNPQRTVWXY"[n // 26**i % 26] for i in range(5))
// and those of JBSWY3DPEHPK3PXP agree with what keepassxc-cli show --totp gave.
struct SteamCase {
  const char* name;
  const char* text;
  std::int64_t time;
  // Five characters of Steam's alphabet, which has no 0, 1, A, E or other signs missing from the
  // 26 listed above.
  const char* code;
};

// Like the fixture above, it only carries the case type.
class SteamTest : public ::testing::TestWithParam<SteamCase> {};

// Covers parse() and code() together. The steam flag is checked with EXPECT and not ASSERT, so
// when it is wrong the code that came out is still compared and shown.
TEST_P(SteamTest, GivesTheCodeSteamGives) {
  const Parameters parameters = parse(GetParam().text);
  EXPECT_TRUE(parameters.steam);
  EXPECT_EQ(code(parameters, GetParam().time).text(), GetParam().code);
}

// RFC 6238's SHA-1 seed, whose 31-bit numbers at 59 and 1111111109 are
// 1094287082 and 907081804 (the RFC's codes are their last 8 digits).
constexpr const char* kRfcSeedSteam =
    "otpauth://totp/Steam:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Steam&"
    "encoder=steam";

// For rfc_seed_59, n is 1094287082. Its remainders by 26, lowest first, are 18, 22, 7, 16 and 2,
// which pick P, V, 9, M and 4; the characters are not reversed afterwards. The times 1700000009
// and 1700000010 are the last second of one period and the first of the next, and 1700000039 ends
// that second period, hence 3D7YK again.
INSTANTIATE_TEST_SUITE_P(
    Codes, SteamTest,
    ::testing::Values(
        SteamCase{"rfc_seed_59", kRfcSeedSteam, 59, "PV9M4"},
        SteamCase{"rfc_seed_1111111109", kRfcSeedSteam, 1111111109, "PY4YB"},
        SteamCase{"rfc_seed_1111111111", kRfcSeedSteam, 1111111111, "5PP3V"},
        SteamCase{"rfc_seed_1234567890", kRfcSeedSteam, 1234567890, "VHHQY"},
        SteamCase{"rfc_seed_2000000000", kRfcSeedSteam, 2000000000, "9N776"},
        SteamCase{"rfc_seed_20000000000", kRfcSeedSteam, 20000000000, "R5DMB"},
        SteamCase{"steam_uri_0", "steam://JBFHX9CSUMMI2IFV", 0, "VH8YJ"},
        SteamCase{"steam_uri_end_of_a_period", "steam://JBFHX9CSUMMI2IFV", 1700000009, "2KM2P"},
        SteamCase{"steam_uri_next_period", " STEAM://jbsw y3dp ehpk 3pxp\n", 1700000010, "3D7YK"},
        // As KeePassXC exports it: with the digits it was given, or its default of 6.
        SteamCase{"digits_5_and_issuer",
                  "otpauth://totp/Mail:alice?secret=JBFHX9CSUMMI2IFV&period=30&digits=5&"
                  "issuer=Mail&encoder=steam",
                  1700000010, "3D7YK"},
        SteamCase{"digits_6_and_issuer",
                  "otpauth://totp/Mail:alice?secret=JBFHX9CSUMMI2IFV&period=30&digits=6&"
                  "issuer=Mail&encoder=steam",
                  1700000039, "3D7YK"},
        // The URI's algorithm is taken: RFC 6238's SHA-256 seed.
        SteamCase{"sha256",
                  "otpauth://totp/x?encoder=STEAM&algorithm=SHA256&secret="
                  "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====",
                  59, "4P2QR"}),
    [](const auto& info) { return std::string(info.param.name); });

// Changes only the digits between two calls on the same parameters, so the secret, counter and
// hash stay the same and just the cut differs.
TEST(OtpCode, HasTheAskedDigitsWithLeadingZeros) {
  // RFC 6238's SHA-1 code at 1111111109 is 07081804: its last 6 and 7
  // digits are the codes of 6 and 7 digits.
  Parameters parameters = parse("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  // A bare secret gives 6 digits. 907081804 modulo 1000000 is 81804, five digits long, so the zero
  // in front has to be filled in.
  EXPECT_EQ(code(parameters, 1111111109).text(), "081804");
  parameters.digits = 7;
  // 907081804 modulo 10000000 is 7081804, already seven digits, so nothing is filled in.
  EXPECT_EQ(code(parameters, 1111111109).text(), "7081804");
}

// Shows that the time enters the code only as time / period: with the period doubled, doubled
// times reach the same counters and so the RFC's codes again.
TEST(OtpCode, HoldsForItsPeriod) {
  Parameters parameters = parse("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  parameters.digits = 8;
  parameters.period = 60;
  // Periods 37037036 and 37037037, those of RFC 6238's SHA-1 codes at
  // 1111111109 and 1111111111, start at 2222222160 and 2222222220 when a
  // period is 60 seconds.
  EXPECT_EQ(code(parameters, 2222222160).text(), "07081804");
  // The last second of the period, 59 after its start: 2222222219 / 60 is still 37037036.
  EXPECT_EQ(code(parameters, 2222222219).text(), "07081804");
  // One second later the division gives 37037037 and the code changes.
  EXPECT_EQ(code(parameters, 2222222220).text(), "14050471");
}

// The result runs from the whole period down to 1 and is not 0 at a boundary: there the new period
// has just begun, so 0 and 30 both give 30.
TEST(OtpSecondsLeft, CountsDownToTheNextPeriod) {
  // The secret stays unset, since the countdown depends on the period and the time alone.
  Parameters parameters;
  parameters.period = 30;
  struct Case {
    std::int64_t now;
    std::int64_t left;
  };
  // 1111111109 is 29 seconds into its period, which leaves 1. The time -1 is the last second
  // before 0 and also leaves 1; C++'s % gives -1 there, so a plain period - now % period would
  // give 31.
  for (const Case c : {Case{0, 30}, Case{1, 29}, Case{29, 1}, Case{30, 30}, Case{59, 1},
                       Case{1111111109, 1}, Case{1111111111, 29}, Case{-1, 1}}) {
    EXPECT_EQ(seconds_left(parameters, c.now), c.left) << c.now;
  }
  // Periods are counted from time 0, not from the start of a minute: 100 is 2 * 45 + 10, which
  // leaves 35. The 45 also catches a fixed 30 in the calculation.
  parameters.period = 45;
  EXPECT_EQ(seconds_left(parameters, 100), 35);
}

// A text that is read, and what it gives.
struct Readable {
  const char* name;
  const char* text;
  // A C string, so the comparison ends at the first zero byte: a case whose secret contains one
  // can't be written this way.
  const char* secret;  // the bytes base32 gives
  Hash hash;
  int digits;
  std::int64_t period;
  // Last and with a default, so that the rows for ordinary codes can leave it out.
  bool steam = false;
};

// Only carries the case type; the rows share nothing.
class ReadableTest : public ::testing::TestWithParam<Readable> {};

// Checks what parse() fills in without computing a code, so a wrong default or a parameter read
// wrongly shows up by field.
TEST_P(ReadableTest, GivesItsParameters) {
  const Readable& c = GetParam();
  const Parameters parameters = parse(c.text);
  // Copied into a std::string so that the bytes are compared by content and a failure prints them
  // as text.
  EXPECT_EQ(std::string(parameters.secret.begin(), parameters.secret.end()), c.secret);
  EXPECT_EQ(parameters.hash, c.hash);
  // For Steam this is 5 whatever the URI asks for: the last row says digits=6 and still expects 5.
  EXPECT_EQ(parameters.digits, c.digits);
  EXPECT_EQ(parameters.period, c.period);
  EXPECT_EQ(parameters.steam, c.steam);
}

// In base32, MY is 01100 11000: the first 8 bits are 0x66, the letter f, and the 2 left over are
// zero filling. The URI rows show that the scheme and the names and values of parameters are read
// without regard to case, that escapes are undone before base32 is read (%3D becomes padding), and
// that unknown parameters, one without a value and the fragment are passed over. The order of
// digits and encoder makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadableTest,
    ::testing::Values(
        // RFC 4648, section 10, padded and not.
        Readable{"base32_f", "MY======", "f", Hash::sha1, 6, 30},
        Readable{"base32_fo", "MZXQ====", "fo", Hash::sha1, 6, 30},
        Readable{"base32_foo", "MZXW6===", "foo", Hash::sha1, 6, 30},
        Readable{"base32_foob", "MZXW6YQ=", "foob", Hash::sha1, 6, 30},
        Readable{"base32_fooba", "MZXW6YTB", "fooba", Hash::sha1, 6, 30},
        Readable{"base32_foobar", "MZXW6YTBOI======", "foobar", Hash::sha1, 6, 30},
        Readable{"base32_unpadded", "MZXW6YTBOI", "foobar", Hash::sha1, 6, 30},
        Readable{"small_letters_and_spaces", "mzxw 6ytb oi", "foobar", Hash::sha1, 6, 30},
        Readable{"white_space_around", "\t MZXW6YTBOI \r\n", "foobar", Hash::sha1, 6, 30},
        Readable{"uri_defaults",
                 "otpauth://totp/ACME:alice@example.com?secret=MZXW6YTBOI&issuer=ACME", "foobar",
                 Hash::sha1, 6, 30},
        Readable{"uri_every_parameter",
                 "otpauth://totp/ACME:alice?secret=MZXW6YTBOI&issuer=ACME&algorithm=SHA512&"
                 "digits=8&period=60",
                 "foobar", Hash::sha512, 8, 60},
        Readable{"uri_sha256_7_digits", "otpauth://totp/x?algorithm=sha256&digits=7&secret=MZXQ",
                 "fo", Hash::sha256, 7, 30},
        Readable{"uri_scheme_and_names_in_capitals",
                 "OTPAUTH://TOTP/x?SECRET=MZXQ&Algorithm=Sha1&PERIOD=15", "fo", Hash::sha1, 6, 15},
        Readable{"uri_escapes", "otpauth://totp/A%20B:c?secret=MZXQ%3D%3D%3D%3D&issuer=A%20B", "fo",
                 Hash::sha1, 6, 30},
        Readable{"uri_without_label", "otpauth://totp?secret=MZXQ", "fo", Hash::sha1, 6, 30},
        Readable{"uri_other_parameters_ignored",
                 "otpauth://totp/x?secret=MZXQ&image=https://e.example/i.png&counter=&x#frag", "fo",
                 Hash::sha1, 6, 30},
        Readable{"uri_longest_period", "otpauth://totp/x?secret=MZXQ&period=86400", "fo",
                 Hash::sha1, 6, 86400},
        Readable{"steam_uri", "steam://MZXW6YTBOI", "foobar", Hash::sha1, 5, 30, true},
        Readable{"steam_uri_padded_in_capitals", "STEAM://MZXW6YTBOI======", "foobar", Hash::sha1,
                 5, 30, true},
        Readable{"steam_encoder", "otpauth://totp/Steam:alice?secret=MZXQ&encoder=steam", "fo",
                 Hash::sha1, 5, 30, true},
        Readable{"steam_encoder_before_digits_5",
                 "otpauth://totp/x?encoder=Steam&digits=5&secret=MZXQ&period=60", "fo", Hash::sha1,
                 5, 60, true},
        Readable{"steam_encoder_ignores_the_digits",
                 "otpauth://totp/x?secret=MZXQ&digits=6&encoder=steam", "fo", Hash::sha1, 5, 30,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// A text that is refused, and the reason given.
struct Refused {
  const char* name;
  // The whole input for parse(), with the marker JBSWY3DP in most rows, placed in the secret, the
  // label or the issuer.
  std::string text;
  // Compared in full, so rewording a message in the parser means changing the rows here too.
  std::string reason;
};

// Only carries the case type, as the other fixtures do.
class RefusedTest : public ::testing::TestWithParam<Refused> {};

// The end of a message that starts with "character N", joined in the rows below; it starts with a
// space for that reason.
constexpr const char* kNotBase32 =
    " of the secret is not base32 (the letters A to Z and the digits 2 to 7)";
constexpr const char* kNotOurs = "not an otpauth:// or steam:// URI, nor a base32 secret";

// Uses try and catch instead of EXPECT_THROW because the members of the exception are examined. An
// exception of another type is not caught here, and GoogleTest reports it as a failure.
TEST_P(RefusedTest, NamesThePartAtFaultAndNeverTheSecret) {
  const Refused& c = GetParam();
  try {
    parse(c.text);
    // Reached only when parse() accepts the text. FAIL() records the failure and returns from the
    // test.
    FAIL() << "read";
  } catch (const OtpError& e) {
    EXPECT_EQ(e.where(), "storage::otp");
    EXPECT_EQ(e.reason(), c.reason);
    // No reason shows the secret, which holds this where there is one.
    EXPECT_EQ(std::string(e.what()).find("JBSWY3DP"), std::string::npos);
  }
}

// Positions count from 1 within the secret, after any scheme, and spaces count too: in "JBSWY3DP
// 8" the 8 is character 10. The incomplete groups have 9, 11 and 14 characters, so 1, 3 or 6 after
// the full groups of 8; those carry 5, 15 or 30 bits, which leave at least one whole character
// unused. digits=5 is refused here because no encoder is named. The huge period doesn't fit in 64
// bits and must give the same reason as 86401, not wrap into the range.
INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedTest,
    ::testing::Values(
        Refused{"empty", "", "the secret is empty"},
        Refused{"blank", " \t ", "the secret is empty"},
        Refused{"padding_alone", "====", "the secret is empty"},
        Refused{"digit_1", "JBSWY3DP1", std::string("character 9") + kNotBase32},
        Refused{"digit_8", "JBSWY3DP 8", std::string("character 10") + kNotBase32},
        Refused{"hyphen", "JBSW-Y3DP", std::string("character 5") + kNotBase32},
        Refused{"beyond_ascii", "JBSWY3DPé", std::string("character 9") + kNotBase32},
        Refused{"after_padding", "JBSWY3DP=A",
                "character 10 of the secret follows its '=' padding"},
        Refused{"incomplete_group_1", "JBSWY3DPE",
                "the secret's base32 ends in an incomplete group of characters"},
        Refused{"incomplete_group_3", "JBSWY3DPEHP",
                "the secret's base32 ends in an incomplete group of characters"},
        Refused{"incomplete_group_6", "JBSWY3DPEHPK3P",
                "the secret's base32 ends in an incomplete group of characters"},
        Refused{"other_scheme", "https://example.com/?secret=JBSWY3DP", kNotOurs},
        Refused{"no_slashes", "otpauth:totp/x?secret=JBSWY3DP", kNotOurs},
        Refused{"steam_without_slashes", "steam:JBSWY3DP", kNotOurs},
        Refused{"steam_empty", "steam://", "the secret is empty"},
        Refused{"steam_not_base32", "steam://JBSWY3DP1", std::string("character 9") + kNotBase32},
        Refused{"steam_with_parameters", "steam://JBSWY3DP?digits=5",
                std::string("character 9") + kNotBase32},
        Refused{"other_encoder", "otpauth://totp/x?secret=JBSWY3DP&encoder=base26",
                "the encoder is not steam"},
        Refused{"empty_encoder",
                "otpauth://totp/x?secret=JBSWY3DP&encoder=", "the encoder is not steam"},
        Refused{"encoder_twice", "otpauth://totp/x?secret=JBSWY3DP&encoder=steam&encoder=steam",
                "the parameter 'encoder' is given twice"},
        Refused{"hotp", "otpauth://hotp/x?secret=JBSWY3DP&counter=1",
                "counter-based codes (hotp) are not supported, only time-based ones (totp)"},
        Refused{"other_type", "otpauth://motp/x?secret=JBSWY3DP", "the URI's type is not totp"},
        Refused{"no_type", "otpauth://?secret=JBSWY3DP", "the URI's type is not totp"},
        Refused{"no_parameters", "otpauth://totp/JBSWY3DP", "the URI has no secret"},
        Refused{"no_secret", "otpauth://totp/x?issuer=JBSWY3DP", "the URI has no secret"},
        Refused{"empty_secret", "otpauth://totp/JBSWY3DP?secret=", "the secret is empty"},
        Refused{"secret_not_base32", "otpauth://totp/x?secret=JBSWY3DP0A",
                std::string("character 9") + kNotBase32},
        Refused{"secret_twice", "otpauth://totp/x?secret=JBSWY3DP&secret=JBSWY3DP",
                "the parameter 'secret' is given twice"},
        Refused{"broken_escape", "otpauth://totp/x?secret=JBSWY3DP%3",
                "the parameter 'secret' has a '%' without two hex digits"},
        Refused{"algorithm_md5", "otpauth://totp/x?secret=JBSWY3DP&algorithm=MD5",
                "the algorithm is not SHA1, SHA256 or SHA512"},
        Refused{"algorithm_sha_1", "otpauth://totp/x?secret=JBSWY3DP&algorithm=SHA-1",
                "the algorithm is not SHA1, SHA256 or SHA512"},
        Refused{"digits_5", "otpauth://totp/x?secret=JBSWY3DP&digits=5",
                "the digits are not 6, 7 or 8"},
        Refused{"digits_9", "otpauth://totp/x?secret=JBSWY3DP&digits=9",
                "the digits are not 6, 7 or 8"},
        Refused{"digits_word", "otpauth://totp/x?secret=JBSWY3DP&digits=six",
                "the digits are not 6, 7 or 8"},
        Refused{"digits_twice", "otpauth://totp/x?digits=6&secret=JBSWY3DP&digits=8",
                "the parameter 'digits' is given twice"},
        Refused{"period_0", "otpauth://totp/x?secret=JBSWY3DP&period=0",
                "the period is not a whole number of seconds from 1 to 86400"},
        Refused{"period_negative", "otpauth://totp/x?secret=JBSWY3DP&period=-30",
                "the period is not a whole number of seconds from 1 to 86400"},
        Refused{"period_beyond_a_day", "otpauth://totp/x?secret=JBSWY3DP&period=86401",
                "the period is not a whole number of seconds from 1 to 86400"},
        Refused{"period_fraction", "otpauth://totp/x?secret=JBSWY3DP&period=30.5",
                "the period is not a whole number of seconds from 1 to 86400"},
        Refused{"period_huge", "otpauth://totp/x?secret=JBSWY3DP&period=99999999999999999999999",
                "the period is not a whole number of seconds from 1 to 86400"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlask::storage::otp
