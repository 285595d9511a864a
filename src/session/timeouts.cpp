/*
 * One macro picks both durations at compile time, so nothing changes them at run time.
 */
#include "session/timeouts.h"

namespace vorlask::session {

#ifdef VORLASK_SHORT_TIMEOUTS
std::chrono::milliseconds clipboard_lifetime() { return std::chrono::seconds(3); }
std::chrono::milliseconds idle_lock_after() { return std::chrono::seconds(10); }
#else
std::chrono::milliseconds clipboard_lifetime() { return std::chrono::seconds(30); }
// Converts implicitly to 300,000 ms, since minutes to milliseconds is exact.
std::chrono::milliseconds idle_lock_after() { return std::chrono::minutes(5); }
#endif

}  // namespace vorlask::session
