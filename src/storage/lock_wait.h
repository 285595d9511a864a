// Waiting for the vault's lock, the same on every system: the lock is tried
// again every 20 ms, and the wait notice is told once the wait passes a
// second.
#pragma once

#include <filesystem>
#include <functional>

namespace vorlask::storage::files {

// Calls `try_lock` until it returns true (the lock is taken). `try_lock`
// throws what ends the wait; `lock` is the lock file, for the wait notice.
// Any thread, the notice being set (see set_wait_notice).
void wait_for_lock(const std::filesystem::path& lock, const std::function<bool()>& try_lock);

}  // namespace vorlask::storage::files
