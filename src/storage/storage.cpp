#include "storage/storage.h"

namespace vorlask::storage {

void open(desktop::Desktop& desktop) {
#ifdef _WIN32
  // The vault's core builds for Windows; the window's side of it does not yet.
  desktop.show_info("Password Storage & Management",
                    "Password storage and management needs the Linux build of Vorlask for now: "
                    "the vault window is not part of the Windows build yet.");
#else
  desktop.show_info("Password Storage & Management",
                    "Password storage and management comes in a later version of Vorlask.");
#endif
}

}  // namespace vorlask::storage
