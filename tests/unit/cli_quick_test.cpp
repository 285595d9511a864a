#include <gtest/gtest.h>

#include <sstream>

#include "cli/verbs.h"
#include "generator/quick_password.h"
#include "scripted_rng.h"

namespace vorlask::cli {
namespace {

using testing::Draw;
using testing::ScriptedRng;

TEST(OnePassword, ReportsAFailedRunAndMakesAnother) {
  // A raw number of 7 digits with offset 7 leaves the mixer no digits.
  std::vector<Draw> script{{0, generator::kRawMaximum, 1234567}, {1, 7, 7}};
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
  EXPECT_EQ(rng.left(), 0u);
  const std::string lines = report.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_NE(lines.find("a run failed, running again"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Randomizer::_Randomize"), std::string::npos) << lines;
}

}  // namespace
}  // namespace vorlask::cli
