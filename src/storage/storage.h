// Password storage and management, the feature behind the window's
// "Password Storage & Management" button.
#pragma once

#include "common/desktop.h"

namespace vorlask::storage {

// The feature's entry. For now it tells the user, in an information box,
// that password storage comes in a later version; on Windows, that it needs
// the Linux build.
void open(desktop::Desktop& desktop);

}  // namespace vorlask::storage
