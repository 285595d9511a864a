#include "storage/storage.h"

namespace vorlask::storage {

void open(desktop::Desktop& desktop) {
#ifdef _WIN32
  // The vault derives its key with scrypt, which Windows offers no provider
  // for.
  desktop.show_info("Password Storage & Management",
                    "Password storage and management needs the Linux build of Vorlask for now: "
                    "the vault's key derivation, scrypt, has no Windows system provider.");
#else
  desktop.show_info("Password Storage & Management",
                    "Password storage and management comes in a later version of Vorlask.");
#endif
}

}  // namespace vorlask::storage
