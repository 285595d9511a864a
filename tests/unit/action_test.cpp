#include "common/action.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/error.h"

namespace vorlask {
namespace {

TEST(RunGuarded, ReportsWhatFailedAndWhereThenCarriesOn) {
  std::ostringstream report;
  EXPECT_FALSE(run_guarded(
      "Quick Password", [] { throw MixerError("Randomizer::_Randomize", "empty payload"); },
      report));
  EXPECT_EQ(report.str(), "Quick Password failed in Randomizer::_Randomize: empty payload\n");

  bool ran = false;
  EXPECT_TRUE(run_guarded(
      "Quick Password", [&ran] { ran = true; }, report));
  EXPECT_TRUE(ran);
}

TEST(RunGuarded, ReportsForeignExceptions) {
  std::ostringstream report;
  EXPECT_FALSE(run_guarded(
      "Visit Website", [] { throw std::bad_alloc(); }, report));
  EXPECT_EQ(report.str().rfind("Visit Website failed: ", 0), 0u) << report.str();
}

}  // namespace
}  // namespace vorlask
