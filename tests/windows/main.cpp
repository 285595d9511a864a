// The Windows test program: the unit tests with the trace going nowhere, and
// each test on a registry sandbox of its own.
#include <gtest/gtest.h>

#include "common/trace.h"
#include "registry_sandbox.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(
      new vorlask::testing::RegistrySandbox());  // gtest owns it
  const vorlask::trace::Redirect quiet(nullptr);
  return RUN_ALL_TESTS();
}
