// What the vault windows show of an entry beyond its texts: the line of its
// one-time code, which both windows take from code_line().
#include "app/vault_views.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"

namespace vorlask::app::vault_views {
namespace {

using vorlask::testing::PrintTo;

// An entry's code, a time, and the line shown then.
struct CodeLine {
  const char* name;
  const char* otp;
  std::int64_t now;
  const char* line;
};

class CodeLineTest : public ::testing::TestWithParam<CodeLine> {};

TEST_P(CodeLineTest, ShowsTheCodeOrWhyNoneCanBeMade) {
  storage::Entry entry;
  entry.title = "Mail";
  entry.otp = GetParam().otp;
  EXPECT_EQ(code_line(entry, GetParam().now), GetParam().line);
}

// The codes are RFC 6238's (SHA-1, at 1111111109: 07081804) and Steam's for
// the same secret as vault_otp_test.cpp has them.
INSTANTIATE_TEST_SUITE_P(
    Entries, CodeLineTest,
    ::testing::Values(
        CodeLine{"none", "", 1111111109, ""},
        CodeLine{"decimal", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 1111111109,
                 "One-time code of \"Mail\": 081804 (1 s left)"},
        CodeLine{"steam_uri", "steam://JBSWY3DPEHPK3PXP", 1700000019,
                 "One-time code of \"Mail\": 3D7YK (21 s left)"},
        CodeLine{"steam_encoder",
                 "otpauth://totp/Steam:alice?secret=JBSWY3DPEHPK3PXP&digits=5&encoder=steam",
                 1700000009, "One-time code of \"Mail\": 2KM2P (1 s left)"},
        CodeLine{"counters", "otpauth://hotp/x?secret=JBSWY3DP&counter=1", 1700000000,
                 "One-time code of \"Mail\" can't be made: counter-based codes (hotp) are not "
                 "supported, only time-based ones (totp)."},
        CodeLine{"not_base32", "JBSW Y3D1", 1700000000,
                 "One-time code of \"Mail\" can't be made: character 9 of the secret is not "
                 "base32 (the letters A to Z and the digits 2 to 7)."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlask::app::vault_views
