/*
 * Makes two checked Linux calls, reading errno right after each; if the second throws, the process
 * is already marked not dumpable. On other systems the function is empty.
 */
#include "common/core_dumps.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/error.h"

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace vorlask {

void disable_core_dumps() {
#ifdef __linux__
  constexpr const char* kWhere = "disable_core_dumps";
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw PlatformError(kWhere, std::string("prctl: ") + std::strerror(errno));
  }
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) {
    throw PlatformError(kWhere, std::string("setrlimit: ") + std::strerror(errno));
  }
#endif
}

}  // namespace vorlask
