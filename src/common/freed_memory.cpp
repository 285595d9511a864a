#include "common/freed_memory.h"

#include <cstdlib>  // first, for __GLIBC__

#ifdef __GLIBC__
#include <malloc.h>
#include <unistd.h>

#include <string>
#include <string_view>
#endif

namespace vorlask {
#ifdef __GLIBC__
namespace {

constexpr const char* kVariable = "GLIBC_TUNABLES";
// No per-thread caches of freed blocks, and every freed block filled with
// 0xff (every new one with 0x00, its complement, by the same setting).
constexpr std::string_view kOurs = "glibc.malloc.tcache_count=0:glibc.malloc.perturb=255";
constexpr int kFill = 255;

// Sets GLIBC_TUNABLES to `value`, or removes it when `value` is empty.
void set_tunables(const std::string& value) {
  if (value.empty()) {
    ::unsetenv(kVariable);  // NOLINT(concurrency-mt-unsafe): before any thread
  } else {
    ::setenv(kVariable, value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): as above
  }
}

}  // namespace
#endif

void wipe_freed_memory(char* argv[]) {
#ifdef __GLIBC__
  const char* set = std::getenv(kVariable);  // NOLINT(concurrency-mt-unsafe): before any thread
  const std::string before = set != nullptr ? set : "";
  if (before.ends_with(kOurs)) {
    // Started again with them: ours were appended to what was there.
    std::string original = before.substr(0, before.size() - kOurs.size());
    if (!original.empty()) {
      original.pop_back();  // the ':' before ours
    }
    set_tunables(original);
    return;
  }
  set_tunables(before.empty() ? std::string(kOurs) : before + ":" + std::string(kOurs));
  ::execv("/proc/self/exe", argv);
  // Still here: no /proc, say. The blocks glibc doesn't cache are filled.
  set_tunables(before);
  ::mallopt(M_PERTURB, kFill);
#else
  (void)argv;
#endif
}

}  // namespace vorlask
