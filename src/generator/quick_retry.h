// Retrying a quick password run: the scheme fails now and then by its
// nature, so a caller that needs a password tries again a few times.
#pragma once

#include <string>

namespace vorlask::generator {

// A quick password run fails now and then by the scheme's nature; this many
// failures in a row mean something else is wrong.
inline constexpr int kQuickAttempts = 20;

// quick_password(), run again after each failure of the scheme, up to
// kQuickAttempts runs in all. Throws the last run's error when every run
// failed, and a PlatformError (the random source itself failed) at once.
std::string retried_quick_password();

}  // namespace vorlask::generator
