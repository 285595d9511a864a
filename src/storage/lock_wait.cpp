/*
 * Polls for a lock and keeps the one notice that all waits in the process share. A wait with no
 * notice set goes on silently.
 */
#include "storage/lock_wait.h"

#include <chrono>
#include <thread>
#include <utility>

#include "storage/durable_files.h"

namespace vorlask::storage::files {
namespace {

WaitNotice wait_notice;  // NOLINT(cert-err58-cpp): set once by the front end

}  // namespace

void set_wait_notice(WaitNotice notice) { wait_notice = std::move(notice); }

void wait_for_lock(const std::filesystem::path& lock, const std::function<bool()>& try_lock) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool told = false;
  while (!try_lock()) {
    // Looked at only after a failed try, so a lock taken at once tells nobody; `told` limits the
    // notice to one per wait.
    if (!told && Clock::now() - start >= std::chrono::seconds(1)) {
      told = true;
      if (wait_notice) {
        wait_notice(lock);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vorlask::storage::files
