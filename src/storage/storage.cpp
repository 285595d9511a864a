#include "storage/storage.h"

namespace vorlask::storage {

void open(desktop::Desktop& desktop) {
  desktop.show_info("Password Storage & Management",
                    "Password storage and management comes in a later version of Vorlask.");
}

}  // namespace vorlask::storage
