/*
 * Drives key creation, encryption, decryption and the help text from the outside and checks sizes,
 * error types and trace output. Tokens come from _encryptThis and go back into _decryptThis
 * untouched, under another key or deliberately altered; token_bytes opens them up where the layout
 * matters. The fixtures hold a trace::Redirect as a member, so it lasts as long as the test
 * object: CryptTest and the fixtures derived from it drop the trace, while CryptTraceTest collects
 * it in a buffer for comparison.
 */
#include "crypt/crypt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "case_name.h"
#include "common/trace.h"
#include "crypt/fernet.h"

namespace vorlask::crypt {
namespace {

using vorlask::testing::PrintTo;

using Bytes = std::vector<unsigned char>;

// The public Fernet test key; its text holds both '-' and '_'.
constexpr std::string_view kKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The buffer starts at three bytes for every four characters, the most the text can hold, and is
// then cut to the size the decoder reports, which is less when there is padding. Text that does
// not decode fails the test without stopping it and gives an empty result, so check the size
// before indexing.
Bytes token_bytes(std::string_view token) {
  Bytes raw(token.size() / 4 * 3);
  const std::optional<std::size_t> size = fernet::decode_base64url(token, raw);
  EXPECT_TRUE(size) << "not base64: " << token;
  raw.resize(size.value_or(0));
  return raw;
}

// Reads bytes 1 to 8, just after the version byte, most significant first. `raw` must hold at
// least nine bytes.
std::uint64_t timestamp_of(const Bytes& raw) {
  std::uint64_t value = 0;
  for (int i = 1; i <= 8; ++i) {
    value = (value << 8) | raw[i];
  }
  return value;
}

std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Silences the trace for tests that don't look at it.
class CryptTest : public ::testing::Test {
 protected:
  const trace::Redirect quiet_{nullptr};
};

TEST_F(CryptTest, CreateKeyGivesFortyFourCharactersOfThirtyTwoBytes) {
  const std::string key = _createKey();
  ASSERT_EQ(key.size(), 44u);
  EXPECT_EQ(key.back(), '=');
  // The first character outside the alphabet has to be the last one: 32 bytes are ten groups of
  // three plus two, which gives 40 + 3 characters and one '='.
  EXPECT_EQ(key.find_first_not_of(kAlphabet), 43u) << key;
  EXPECT_EQ(token_bytes(key).size(), 32u);
}

TEST_F(CryptTest, CreateKeyGivesNewKeys) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    keys.insert(_createKey());
  }
  EXPECT_EQ(keys.size(), 20u);
}

std::string text_of_size(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Runs through the 95 printable characters from space (32) to '~' (126) and starts again, so
    // the text stays ASCII at every size.
    text[i] = static_cast<char>(' ' + i % 95);
  }
  return text;
}

std::string all_ascii() {
  std::string text(128, '\0');
  for (int c = 0; c < 128; ++c) {
    text[c] = static_cast<char>(c);
  }
  return text;
}

struct RoundTripCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within the list.
  const char* name;
  std::string text;
};

class RoundTripTest : public CryptTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, DecryptsToTheSameBytes) {
  const std::string& text = GetParam().text;
  const std::string key = _createKey();
  // The token is stamped between the two clock readings, so the range check holds even when the
  // second changes during the call.
  const std::uint64_t before = now_seconds();
  const std::string token = _encryptThis(key, "k", text);
  const std::uint64_t after = now_seconds();

  // Padding adds 1 to 16 bytes, so a text of 15 bytes takes one block but a text of 16 takes two.
  // The size is asserted before the timestamp is read, because indexing a short result would run
  // past its end.
  const Bytes raw = token_bytes(token);
  // Version, timestamp, IV, the padded text, HMAC.
  ASSERT_EQ(raw.size(), 1 + 8 + 16 + (text.size() / 16 + 1) * 16 + 32);
  EXPECT_EQ(raw[0], 0x80);
  EXPECT_GE(timestamp_of(raw), before);
  EXPECT_LE(timestamp_of(raw), after);
  EXPECT_EQ(_decryptThis(key, "k", token), text);
}

// Sizes 15, 16 and 17 lie around a block boundary, where the padding goes from one byte to a whole
// block and then to fifteen.
INSTANTIATE_TEST_SUITE_P(Cases, RoundTripTest,
                         ::testing::Values(RoundTripCase{"empty", ""}, RoundTripCase{"one", "a"},
                                           RoundTripCase{"block_less_one", text_of_size(15)},
                                           RoundTripCase{"one_block", text_of_size(16)},
                                           RoundTripCase{"block_and_one", text_of_size(17)},
                                           RoundTripCase{"two_blocks", text_of_size(32)},
                                           RoundTripCase{"long", text_of_size(5000)},
                                           RoundTripCase{"every_ascii_character", all_ascii()},
                                           RoundTripCase{"line_breaks", "one\r\ntwo\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CryptTest, EmptyTextIsOneBlock) {
  const Bytes raw = token_bytes(_encryptThis(kKey, "k", ""));
  EXPECT_EQ(raw.size() - (1 + 8 + 16) - 32, 16u);
}

TEST_F(CryptTest, SameTextGivesDifferentTokens) {
  const std::string first = _encryptThis(kKey, "k", "same text");
  const std::string second = _encryptThis(kKey, "k", "same text");
  EXPECT_NE(first, second);
  // A fresh IV each time, not only a later timestamp.
  const Bytes a = token_bytes(first);
  const Bytes b = token_bytes(second);
  // Bytes 9 to 24 are the IV, after one version byte and eight timestamp bytes.
  EXPECT_NE(Bytes(a.begin() + 9, a.begin() + 25), Bytes(b.begin() + 9, b.begin() + 25));
}

TEST_F(CryptTest, TokenFailsUnderAnotherKey) {
  const std::string token = _encryptThis(kKey, "k", "for one key only");
  // A wrong key has to end in InvalidTokenError; returning garbled text would fail here.
  for (int i = 0; i < 5; ++i) {
    EXPECT_THROW(_decryptThis(_createKey(), "k", token), InvalidTokenError);
  }
}

// A token of a fixed key and text, for tampering.
class TamperTest : public CryptTest {
 protected:
  // Initialised after the CryptTest base, whose redirect is then already in place, so this call is
  // silent too.
  const std::string token_ = _encryptThis(kKey, "k", "attack at dawn");

  // The changed tokens that still decrypt, as "position: token".
  std::vector<std::string> accepted_;

  // Collects a token that decrypts instead of failing at once, so thousands of variants end in a
  // single assertion in the test. A rejection must carry this one fixed message, whatever was
  // changed; an exception of another type escapes and fails the test.
  void expect_rejected(const std::string& changed, std::size_t at) {
    try {
      _decryptThis(kKey, "k", changed);
      accepted_.push_back(std::to_string(at) + ": " + changed);
    } catch (const InvalidTokenError& e) {
      EXPECT_STREQ(e.what(), "crypt::_decryptThis: invalid token");
    }
  }
};

TEST_F(TamperTest, EverySingleCharacterChangeFails) {
  // Without this, a decrypt that rejected everything would pass the test.
  ASSERT_EQ(_decryptThis(kKey, "k", token_), "attack at dawn");
  // These are 70 characters; the NUL is appended on its own because a literal would end at it. The
  // 14-byte text gives a 73-byte token, 100 characters long, so 69 replacements at each place make
  // 6900 variants. Among them are changes to the last character before the padding that touch
  // nothing but leftover bits.
  const std::string replacements = std::string(kAlphabet) + "=+/ ." + std::string(1, '\0');
  for (std::size_t at = 0; at < token_.size(); ++at) {
    for (const char c : replacements) {
      if (c != token_[at]) {
        std::string changed = token_;
        changed[at] = c;
        expect_rejected(changed, at);
      }
    }
  }
  // The message is built only when the assertion fails, so front() is not called on an empty list.
  EXPECT_TRUE(accepted_.empty()) << accepted_.size() << " accepted, first " << accepted_.front();
}

TEST_F(TamperTest, EveryCharacterDroppedOrAddedFails) {
  // Goes one past the last character so that adding at the end is covered. Erasing there would
  // remove nothing and leave a valid token, hence the check below.
  for (std::size_t at = 0; at <= token_.size(); ++at) {
    if (at < token_.size()) {
      expect_rejected(std::string(token_).erase(at, 1), at);
    }
    expect_rejected(std::string(token_).insert(at, 1, 'A'), at);
    // One 'A' breaks the multiple of four in the length; four of them keep it, so the length alone
    // does not give this variant away.
    expect_rejected(std::string(token_).insert(at, "AAAA"), at);
  }
  EXPECT_TRUE(accepted_.empty()) << accepted_.size() << " accepted, first " << accepted_.front();
}

TEST_F(TamperTest, SurroundingSpaceIsNotPartOfAToken) {
  EXPECT_THROW(_decryptThis(kKey, "k", token_ + "\n"), InvalidTokenError);
  EXPECT_THROW(_decryptThis(kKey, "k", " " + token_), InvalidTokenError);
}

struct BadTextCase {
  const char* name;
  const char* text;
};

class NonAsciiTest : public CryptTest, public ::testing::WithParamInterface<BadTextCase> {};

TEST_P(NonAsciiTest, FailsWithEncodingError) {
  EXPECT_THROW(_encryptThis(kKey, "k", GetParam().text), EncodingError);
}

// The cases take both ends of the range above ASCII, 0x80 and 0xff. Where char is signed these
// bytes are negative, so a plain comparison with 127 would miss them.
INSTANTIATE_TEST_SUITE_P(Cases, NonAsciiTest,
                         ::testing::Values(BadTextCase{"utf8_accent", "caf\xc3\xa9"},
                                           BadTextCase{"first_byte_above_ascii", "\x80"},
                                           BadTextCase{"last_byte_ff", "plain text\xff"},
                                           BadTextCase{"latin1_byte", "na\xefve"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadKeyCase {
  const char* name;
  std::string key;
};

class InvalidKeyTest : public CryptTest, public ::testing::WithParamInterface<BadKeyCase> {};

TEST_P(InvalidKeyTest, FailsWithInvalidKeyThatHidesTheKey) {
  const std::string& key = GetParam().key;
  // Made with the good key, so that the key under test is the only thing wrong in the decrypt
  // call.
  const std::string token = _encryptThis(kKey, "k", "text");
  const auto expect_invalid = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "accepted the key '" << key << "'";
    } catch (const InvalidKeyError& e) {
      // An empty string is found in every message, so the search would fail for the empty key.
      if (!key.empty()) {
        EXPECT_EQ(std::string(e.what()).find(key), std::string::npos) << e.what();
      }
    }
  };
  expect_invalid([&] { _encryptThis(key, "k", "text"); });
  expect_invalid([&] { _decryptThis(key, "k", token); });
}

std::string key_with(std::size_t at, char c) {
  std::string key(kKey);
  key[at] = c;
  return key;
}

// The two all-'A' cases have the right 44 characters but decode to 33 and 31 bytes. Place 42 holds
// '4', value 56 or 111000 in binary; '5' is 111001 and sets one of the two low bits that no byte
// uses.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidKeyTest,
    ::testing::Values(BadKeyCase{"empty", ""}, BadKeyCase{"one_short", std::string(kKey, 0, 43)},
                      BadKeyCase{"extra_padding", std::string(kKey) + "="},
                      BadKeyCase{"line_break_after", std::string(kKey) + "\n"},
                      BadKeyCase{"space_before", " " + std::string(kKey)},
                      BadKeyCase{"unpadded_33_bytes", std::string(44, 'A')},
                      BadKeyCase{"padded_31_bytes", std::string(42, 'A') + "=="},
                      BadKeyCase{"forty_eight_characters", std::string(kKey) + "AAAA"},
                      BadKeyCase{"standard_alphabet", key_with(2, '/')},
                      BadKeyCase{"leftover_bits", key_with(42, '5')},
                      BadKeyCase{"padding_inside", key_with(20, '=')},
                      BadKeyCase{"twice_as_long", std::string(kKey, 0, 43) + std::string(kKey)}),
    [](const auto& info) { return std::string(info.param.name); });

// The name labels the trace and takes no part in the encryption.
TEST_F(CryptTest, KeyNameDoesNotChangeTheResult) {
  const std::string token = _encryptThis(kKey, "first.key", "text");
  EXPECT_EQ(_decryptThis(kKey, "some other name", token), "text");
}

// Catches the trace of each call.
class CryptTraceTest : public ::testing::Test {
 protected:
  // Declared before the redirect that points to it, so it is created first and destroyed last.
  std::ostringstream out_;
  const trace::Redirect to_{&out_};
};

TEST_F(CryptTraceTest, CreateKey) {
  const std::string key = _createKey();
  EXPECT_EQ(out_.str(),
            "\nGenerating encryption key..\n\nKey generation complete. Loaded into ram.\n\n");
}

TEST_F(CryptTraceTest, EncryptNamesKeyFileAndShowsOnlyTheToken) {
  const std::string token = _encryptThis(kKey, "my.key", "the secret text");
  // Comparing the whole output also proves that neither the key nor the text appears in it.
  EXPECT_EQ(out_.str(), "\nEncrypting with key file:my.key\nToken:" + token + "\n");
}

TEST_F(CryptTraceTest, DecryptNamesKeyFileOnly) {
  std::string token;
  {
    // Ends with the block, after which the trace goes to out_ again; the output expected below
    // holds the decrypt lines alone.
    const trace::Redirect quiet(nullptr);
    token = _encryptThis(kKey, "my.key", "the secret text");
  }
  EXPECT_EQ(_decryptThis(kKey, "my.key", token), "the secret text");
  EXPECT_EQ(out_.str(), "\nDecrypting with key file:my.key\nToken verified and decrypted.\n");
}

TEST_F(CryptTraceTest, FailedDecryptShowsNeitherKeyNorToken) {
  EXPECT_THROW(_decryptThis(kKey, "my.key", "gAAAA"), InvalidTokenError);
  // The heading is written before the token is checked, and the line that reports success must be
  // missing.
  EXPECT_EQ(out_.str(), "\nDecrypting with key file:my.key\n");
}

TEST_F(CryptTraceTest, HelpNamesEveryOperationInOrder) {
  help();
  const std::string note = out_.str();
  std::size_t from = 0;
  for (const char* entry :
       {"_createKey()", "_storeKey(key, key_name)", "_readKey(key_name)",
        "_encryptThis(key, key_name, text)", "_decryptThis(key, key_name, token)"}) {
    const std::size_t at = note.find(entry, from);
    ASSERT_NE(at, std::string::npos) << entry << " missing or out of order in:\n" << note;
    // Each entry says what it returns on its own line.
    const std::size_t end = note.find('\n', at);
    EXPECT_NE(note.substr(at, end - at).find("->"), std::string::npos) << entry;
    // The next search starts at the end of this entry's line, which is what enforces the order.
    from = end;
  }
}

}  // namespace
}  // namespace vorlask::crypt
