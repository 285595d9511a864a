// The boundary around an action the user started: a failure is reported and
// swallowed there, so that the program goes on.
#pragma once

#include <functional>
#include <iosfwd>
#include <string_view>

namespace vorlask {

// Runs `action`. If it throws, writes one line naming `name`, the operation
// that failed and why to `report`, and returns false; returns true otherwise.
bool run_guarded(std::string_view name, const std::function<void()>& action, std::ostream& report);

}  // namespace vorlask
