#include "registry_sandbox.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "settings/registry.h"

namespace vorlask::testing {
namespace {

constexpr const char* kSandboxes = "SOFTWARE\\VorlaskTest";

// A test on the machine's own registry could harm it: any failure here ends
// the program.
[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "registry sandbox: %s\n", what.c_str());
  std::abort();
}

void check(LSTATUS status, const std::string& what) {
  if (status != ERROR_SUCCESS) {
    give_up(what + " failed with error " + std::to_string(status));
  }
}

// HKLM\`path` in the 32-bit view, opened with every right.
HKEY open(const std::string& path) {
  HKEY key = nullptr;
  check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key),
        "opening HKLM\\" + path);
  return key;
}

// Removes HKLM\`parent`\`name` with everything below it.
void remove_tree(const std::string& parent, const std::string& name) {
  const HKEY key = open(parent);
  const LSTATUS status = RegDeleteTreeA(key, name.c_str());
  RegCloseKey(key);
  check(status, "removing HKLM\\" + parent + "\\" + name);
}

std::string sandbox_of(const std::string& run, int test) {
  return std::string(kSandboxes) + "\\" + run + "\\" + std::to_string(test);
}

}  // namespace

RegistrySandbox::RegistrySandbox()
    : run_(std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64())) {}

void RegistrySandbox::OnTestStart(const ::testing::TestInfo&) {
  const std::string sandbox = sandbox_of(run_, ++tests_);
  try {
    registry::create_key(sandbox);
  } catch (const std::exception& e) {
    give_up(e.what());
  }
  const HKEY key = open(sandbox);
  // The system keeps a handle of its own to the key.
  const LSTATUS status = RegOverridePredefKey(HKEY_LOCAL_MACHINE, key);
  RegCloseKey(key);
  check(status, "pointing HKEY_LOCAL_MACHINE at HKLM\\" + sandbox);
}

void RegistrySandbox::OnTestEnd(const ::testing::TestInfo&) {
  check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr),
        "pointing HKEY_LOCAL_MACHINE back at the machine's");
  remove_tree(std::string(kSandboxes) + "\\" + run_, std::to_string(tests_));
}

void RegistrySandbox::OnTestProgramEnd(const ::testing::UnitTest&) {
  if (tests_ == 0) {
    return;
  }
  remove_tree(kSandboxes, run_);
  // Fails, leaving it, while another run's key is in it.
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kSandboxes, KEY_WOW64_32KEY, 0);
}

}  // namespace vorlask::testing
