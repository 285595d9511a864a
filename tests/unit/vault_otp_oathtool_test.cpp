// One-time codes against another implementation: oathtool, from Debian's
// oathtool package, for random secrets at fixed times, with every hash,
// number of digits and a few periods.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "crypt/primitives.h"
#include "storage/otp.h"

namespace vorlask::storage::otp {
namespace {

using crypt::primitives::Hash;

std::string hex_of(const std::vector<unsigned char>& bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xFu];
  }
  return hex;
}

// RFC 4648's base32, without padding.
std::string base32_of(const std::vector<unsigned char>& bytes) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  unsigned bits = 0;
  unsigned count = 0;
  for (const unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 5) {
      count -= 5;
      text += kAlphabet[(bits >> count) & 0x1Fu];
    }
  }
  if (count > 0) {
    text += kAlphabet[(bits << (5 - count)) & 0x1Fu];
  }
  return text;
}

// What oathtool prints for `arguments`, without its line break; a failure
// of the test when it fails or is missing.
std::string oathtool(const std::string& arguments) {
  const std::string command = "oathtool " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "can't run " << command;
    return {};
  }
  std::string output;
  std::array<char, 256> buffer{};
  for (std::size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << command << " failed (Debian's oathtool package has it): " << output;
  if (!output.empty() && output.back() == '\n') {
    output.pop_back();
  }
  return output;
}

TEST(OtpAgainstOathtool, GivesTheSameCodes) {
  struct HashName {
    Hash hash;
    const char* name;
  };
  const std::int64_t times[] = {0, 59, 1111111109, 1700000017, 4102444800};
  for (const HashName& hash : {HashName{Hash::sha1, "SHA1"}, HashName{Hash::sha256, "SHA256"},
                               HashName{Hash::sha512, "SHA512"}}) {
    for (const std::size_t size : {10U, 20U, 32U, 64U}) {
      std::vector<unsigned char> secret(size);
      crypt::primitives::random_bytes(secret);
      for (const auto& [digits, period] : {std::pair{6, 30}, std::pair{7, 45}, std::pair{8, 60}}) {
        const std::string uri = "otpauth://totp/Test:alice?secret=" + base32_of(secret) +
                                "&algorithm=" + hash.name + "&digits=" + std::to_string(digits) +
                                "&period=" + std::to_string(period);
        const Parameters parameters = parse(uri);
        for (const std::int64_t time : times) {
          const std::string arguments = std::string("--totp=") + hash.name +
                                        " --digits=" + std::to_string(digits) +
                                        " --time-step-size=" + std::to_string(period) +
                                        "s --now=@" + std::to_string(time) + " " + hex_of(secret);
          EXPECT_EQ(std::string(code(parameters, time).text()), oathtool(arguments)) << arguments;
        }
      }
    }
  }
}

// A secret as a user types it from a web page: small letters, spaces.
TEST(OtpAgainstOathtool, ReadsABareSecretAsOathtoolReadsBase32) {
  std::vector<unsigned char> secret(20);
  crypt::primitives::random_bytes(secret);
  const std::string base32 = base32_of(secret);
  std::string typed;
  for (std::size_t i = 0; i < base32.size(); ++i) {
    typed += (i % 4 == 0 && i > 0) ? " " : "";
    typed += static_cast<char>(base32[i] | 0x20);  // letters small, digits as they are
  }
  EXPECT_EQ(std::string(code(parse(typed), 1700000000).text()),
            oathtool("--totp --now=@1700000000 --base32 " + base32));
}

}  // namespace
}  // namespace vorlask::storage::otp
