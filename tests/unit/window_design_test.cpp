// The layout rule both windows follow.
#include "app/window_design.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorlask::app {
namespace {

TEST(Stack, LabelsFromTheTopButtonsFromTheBottomAllCentred) {
  const std::vector<Size> labels = {{100, 20}, {60, 30}};
  const std::vector<Size> buttons = {{80, 40}, {120, 50}};
  EXPECT_EQ(stack({530, 312}, labels, buttons),
            (std::vector<Box>{{215, 0, 100, 20},
                              {235, 20, 60, 30},
                              {225, 272, 80, 40},      // the first button lowest
                              {205, 222, 120, 50}}));  // the next one above it
}

TEST(Stack, ItemWiderThanTheWindowStartsAtItsLeftEdge) {
  const std::vector<Size> labels = {{600, 20}};
  const std::vector<Size> buttons = {{601, 40}};
  EXPECT_EQ(stack({530, 312}, labels, buttons),
            (std::vector<Box>{{0, 0, 600, 20}, {0, 272, 601, 40}}));
}

}  // namespace
}  // namespace vorlask::app
