#include "generator/quick_retry.h"

#include "common/error.h"
#include "generator/quick_password.h"

namespace vorlask::generator {

std::string retried_quick_password() {
  for (int attempt = 1;; ++attempt) {
    try {
      return quick_password();
    } catch (const PlatformError&) {
      throw;  // no retry mends a broken random source
    } catch (const Error&) {
      if (attempt == kQuickAttempts) {
        throw;
      }
    }
  }
}

}  // namespace vorlask::generator
