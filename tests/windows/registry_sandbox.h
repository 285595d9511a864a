// A registry of its own for every test on Windows. While a test runs,
// HKEY_LOCAL_MACHINE is an empty key, HKLM\SOFTWARE\VorlaskTest\<run>\<test>
// in the 32-bit view, made with registry::create_key and removed with all it
// holds when the test ends. So a test that needs the settings key missing
// finds it missing, whatever the machine and the tests before it hold.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vorlask::testing {

class RegistrySandbox : public ::testing::EmptyTestEventListener {
 public:
  // Names the run's key after the process and the time.
  RegistrySandbox();

  // Makes the test's key and points HKEY_LOCAL_MACHINE at it.
  void OnTestStart(const ::testing::TestInfo& test) override;
  // Points HKEY_LOCAL_MACHINE back at the machine's and removes the test's key.
  void OnTestEnd(const ::testing::TestInfo& test) override;
  // Removes the run's key, and SOFTWARE\VorlaskTest when no other run's is left.
  void OnTestProgramEnd(const ::testing::UnitTest& unit_test) override;

 private:
  std::string run_;  // the run's key below SOFTWARE\VorlaskTest
  int tests_ = 0;    // tests started, which numbers their keys
};

}  // namespace vorlask::testing
