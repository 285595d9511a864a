#include "common/rng.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>

#include "common/error.h"

namespace vorlask::rng {
namespace {

TEST(Uniform, StaysWithinInclusiveBounds) {
  struct Range {
    std::int64_t lo, hi;
  };
  const std::array<Range, 6> ranges{
      {{0, 0},
       {1, 7},
       {0, 776},
       {0, 77'777'770'000'000},
       {-5, 5},
       {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}}};
  for (const Range& r : ranges) {
    for (int i = 0; i < 2000; ++i) {
      const std::int64_t v = uniform(r.lo, r.hi);
      ASSERT_GE(v, r.lo);
      ASSERT_LE(v, r.hi);
    }
  }
}

TEST(Uniform, EmptyRangeFails) { EXPECT_THROW(uniform(1, 0), RangeError); }

// A rough check that every value of a small range turns up about equally
// often; a biased reduction or a stuck byte stream would fail it. The bounds
// are about eight standard deviations wide, so the test does not flake.
TEST(Uniform, SmallRangeIsEven) {
  constexpr int kDraws = 70'000;
  std::map<std::int64_t, int> seen;
  for (int i = 0; i < kDraws; ++i) {
    ++seen[uniform(1, 7)];
  }
  ASSERT_EQ(seen.size(), 7u);
  for (const auto& [value, count] : seen) {
    EXPECT_NEAR(count, kDraws / 7.0, 800) << "value " << value;
  }
}

TEST(Uniform, DrawsDifferFromRunToRun) {
  // Two 46-bit draws agree by chance once in 2^46.
  EXPECT_NE(uniform(0, 77'777'770'000'000), uniform(0, 77'777'770'000'000));
}

TEST(ScopedSource, ReplacesAndRestoresTheSource) {
  {
    ScopedSource fixed([](std::int64_t lo, std::int64_t) { return lo + 1; });
    EXPECT_EQ(uniform(10, 20), 11);
    EXPECT_THROW(uniform(3, 2), RangeError) << "the range is checked before any source";
  }
  bool differs = false;
  for (int i = 0; i < 64 && !differs; ++i) {
    differs = uniform(10, 20) != 11;
  }
  EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace vorlask::rng
