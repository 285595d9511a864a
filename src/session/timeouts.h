// How long the vault window keeps a copied secret on the clipboard, and how
// long an unlocked vault waits for input before it locks itself. A test build
// shortens both (VORLASK_SHORT_TIMEOUTS); the program itself never does.
#pragma once

#include <chrono>

namespace vorlask::session {

// How long a copied password or user name stays on the clipboard.
std::chrono::milliseconds clipboard_lifetime();

// How long the vault window stays unlocked without input.
std::chrono::milliseconds idle_lock_after();

}  // namespace vorlask::session
