/*
 * Answers random draws from a prepared queue while a ScriptedRng lives: its source calls next(),
 * which pops one entry and checks the range asked for.
 */
#include "scripted_rng.h"

#include <gtest/gtest.h>

namespace vorlask::testing {

ScriptedRng::ScriptedRng(std::vector<Draw> script)
    : script_(script.begin(), script.end()),
      source_([this](std::int64_t lo, std::int64_t hi) { return next(lo, hi); }) {}

std::int64_t ScriptedRng::next(std::int64_t lo, std::int64_t hi) {
  if (script_.empty()) {
    ADD_FAILURE() << "unscripted draw from " << lo << " to " << hi;
    // Still a value in the range, so the code under test can run on after the failure.
    return lo;
  }
  const Draw draw = script_.front();
  script_.pop_front();
  EXPECT_EQ(draw.lo, lo) << "draw asked for another range";
  EXPECT_EQ(draw.hi, hi) << "draw asked for another range";
  return draw.value;
}

}  // namespace vorlask::testing
