#include "common/secret.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
#endif

namespace vorlask {

// The system's own forms, which no optimiser removes as a dead store.
void wipe(void* data, std::size_t size) noexcept {
#ifdef _WIN32
  SecureZeroMemory(data, size);
#else
  explicit_bzero(data, size);
#endif
}

}  // namespace vorlask
