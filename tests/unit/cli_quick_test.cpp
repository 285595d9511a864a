/*
 * Checks how one_password() deals with failed runs: it reports one and starts again, but gives up
 * with an Error after kMaxFailedRuns in a row. The draws are replaced by a script or a fixed
 * source, so the point where a run fails is known exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include "cli/verbs.h"
#include "common/error.h"
#include "common/rng.h"
#include "generator/quick_password.h"
#include "scripted_rng.h"

namespace vorlask::cli {
namespace {

using testing::Draw;
using testing::ScriptedRng;

TEST(OnePassword, ReportsAFailedRunAndMakesAnother) {
  // A raw number of 7 digits with offset 7 leaves the mixer no digits.
  std::vector<Draw> script{{0, generator::kRawMaximum, 1234567}, {1, 7, 7}};
  // The new run starts with an empty pool, so the script holds the draws for a whole one, a raw
  // number and an offset for each place.
  for (int i = 0; i < generator::kPoolSize; ++i) {
    script.push_back({0, generator::kRawMaximum, 50000010000000});  // 5 * 1 = 5
    script.push_back({1, 7, 1});
  }
  for (int i = 0; i < generator::kRounds; ++i) {
    script.push_back({0, generator::kPoolSize - 1, 0});
    script.push_back({0, 0, 0});
    script.push_back({0, 0, 0});  // "5", "5": table position 55
  }
  ScriptedRng rng(script);
  std::ostringstream report;

  EXPECT_EQ(one_password(report), std::string(generator::kRounds, 'K'));
  // No draw is left over, so the second run was the last.
  EXPECT_EQ(rng.left(), 0u);
  const std::string lines = report.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_NE(lines.find("a run failed, running again"), std::string::npos) << lines;
  EXPECT_NE(lines.find("too short"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("::"), std::string::npos) << "no internal names: " << lines;
}

TEST(OnePassword, GivesUpAfterTooManyFailedRunsInARow) {
  // Every raw number is 0: too short for any offset of the mixer.
  int draws = 0;
  const rng::ScopedSource always_low([&draws](std::int64_t lo, std::int64_t) {
    ++draws;
    return lo;
  });
  std::ostringstream report;
  try {
    one_password(report);
    FAIL() << "a fault that always fails ended";
  } catch (const Error& e) {
    EXPECT_NE(e.reason().find(std::to_string(kMaxFailedRuns) + " runs in a row failed"),
              std::string::npos)
        << e.reason();
  }
  EXPECT_EQ(draws, 2 * kMaxFailedRuns) << "a raw draw and an offset draw a run";
  const std::string lines = report.str();
  // The last failure gets no line, as no run follows it; the Error tells it instead.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), kMaxFailedRuns - 1) << lines;
}

}  // namespace
}  // namespace vorlask::cli
