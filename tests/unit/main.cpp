// Unit tests run with the trace going nowhere; a test that looks at the trace
// redirects it to a buffer of its own.
#include <gtest/gtest.h>

#include "common/trace.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const vorlask::trace::Redirect quiet(nullptr);
  return RUN_ALL_TESTS();
}
