/*
 * Checks the mixer, which turns a string of digits into one product: the lead digit times a slice
 * of up to six digits starting at a drawn offset. A ScriptedRng fixes that offset, so each case
 * can state its exact product, and the count of draws left shows whether the offset was drawn at
 * all. One table holds payloads that must work and another those that must throw; the remaining
 * tests cover the call after a failure and the traced text.
 */
#include "generator/randomizer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/error.h"
#include "common/trace.h"
#include "scripted_rng.h"

namespace vorlask::Randomizer {
namespace {

using testing::Draw;
using testing::ScriptedRng;

constexpr std::int64_t kOffsetLo = 1;
constexpr std::int64_t kOffsetHi = 7;

struct MixCase {
  const char* name;
  const char* payload;
  std::int64_t offset;
  std::int32_t product;
};

class MixTest : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixTest, MultipliesRemappedLeadBySlice) {
  const MixCase& c = GetParam();
  ScriptedRng rng({{kOffsetLo, kOffsetHi, c.offset}});
  const auto result = _Randomize(c.payload);
  EXPECT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], c.product);
  EXPECT_EQ(rng.left(), 0u) << "one draw per call";
}

// A lead of 1 counts as 7 and a lead of 0 as kZeroLeadMultiplier; the other leads here keep their
// value. With 4234567890 and offset 7 three digits remain, so the slice is 890 and the product
// 3560. The largest product, 9 * 999999 = 8999991, fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(Cases, MixTest,
                         ::testing::Values(
                             // 3 times positions 5 to 10.
                             MixCase{"worked_example", "31415926535897", 5, 3 * 926535},
                             MixCase{"lead_one_becomes_seven", "12345678901234", 1, 7 * 234567},
                             MixCase{"offset_seven_of_fourteen", "22345678901234", 7, 2 * 890123},
                             MixCase{"slice_cut_by_payload_end", "4234567890", 7, 4 * 890},
                             MixCase{"eight_digits_offset_seven", "98765432", 7, 9 * 2},
                             MixCase{"leading_zeros_of_slice", "60000420000000", 1, 6 * 42},
                             MixCase{"slice_of_zeros", "50000000000000", 1, 0},
                             MixCase{"lead_zero_replaced", "0123456789", 1,
                                     kZeroLeadMultiplier * 123456},
                             MixCase{"largest_product", "9999999", 1, 9 * 999999},
                             MixCase{"lead_nine_kept", "9000001", 1, 9 * 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Randomize, EightDigitsNeverFail) {
  // With eight digits the largest offset, 7, still leaves the last digit for the slice. The slice
  // here is all zeros, which gives 0 and not an error.
  for (std::int64_t offset = kOffsetLo; offset <= kOffsetHi; ++offset) {
    ScriptedRng rng({{kOffsetLo, kOffsetHi, offset}});
    EXPECT_NO_THROW(_Randomize("10000000")) << "offset " << offset;
  }
}

struct FailCase {
  const char* name;
  const char* payload;
  int draws;  // 0: fails before drawing the offset
  std::int64_t offset;
};

class MixFailTest : public ::testing::TestWithParam<FailCase> {};

// An empty payload must fail without a draw; the others use their draw first, even when the lead
// digit is the bad one.
TEST_P(MixFailTest, FailsWithMixerError) {
  const FailCase& c = GetParam();
  std::vector<Draw> script;
  if (c.draws == 1) {
    script.push_back({kOffsetLo, kOffsetHi, c.offset});
  }
  ScriptedRng rng(script);
  EXPECT_THROW(_Randomize(c.payload), MixerError);
  EXPECT_EQ(rng.left(), 0u);
}

// A sign is refused as well: 1-34567890 with offset 1 has the slice -34567, which a plain number
// parser would accept as negative.
INSTANTIATE_TEST_SUITE_P(Cases, MixFailTest,
                         ::testing::Values(FailCase{"empty", "", 0, 0},
                                           FailCase{"payload_as_long_as_offset", "1234567", 1, 7},
                                           FailCase{"single_zero", "0", 1, 1},
                                           FailCase{"non_digit_in_slice", "1234x67890", 1, 2},
                                           FailCase{"non_digit_lead", "x234567890", 1, 1},
                                           FailCase{"sign_in_slice", "1-34567890", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Randomize, FailureLeavesNextCallUnaffected) {
  ScriptedRng rng({{kOffsetLo, kOffsetHi, 7}, {kOffsetLo, kOffsetHi, 1}});
  EXPECT_THROW(_Randomize("1234567"), MixerError);
  EXPECT_EQ(_Randomize("21000000")[0], 2 * 100000);
}

TEST(Randomize, TracesSizeThenWork) {
  std::ostringstream out;
  trace::Redirect to(&out);
  ScriptedRng rng({{kOffsetLo, kOffsetHi, 3}});
  _Randomize("31415926535897");
  EXPECT_EQ(out.str(), "Payload size: 14\n \n\nRandomizer working...\n\n");
}

TEST(Randomize, EmptyPayloadTracesOnlyItsSize) {
  std::ostringstream out;
  trace::Redirect to(&out);
  // The throw comes between the two trace texts and before the draw, so no scripted offset is
  // needed.
  EXPECT_THROW(_Randomize(""), MixerError);
  EXPECT_EQ(out.str(), "Payload size: 0\n \n");
}

TEST(Banner, NamesTheModuleAndAsksForRandomInput) {
  std::ostringstream out;
  trace::Redirect to(&out);
  banner();
  EXPECT_NE(out.str().find("random number generator"), std::string::npos);
  EXPECT_NE(out.str().find("random integers"), std::string::npos);
}

}  // namespace
}  // namespace vorlask::Randomizer
