// The boundary around an action the user started: a failure is reported and
// swallowed there, so that the program goes on.
#pragma once

#include <functional>
#include <iosfwd>
#include <string_view>

#include "common/desktop.h"

namespace vorlask {

// The title of the box that tells the user an action failed.
inline constexpr std::string_view kFailedTitle = "Failed:";

// How the box that tells of a failure looks: its title, and whether it
// carries the warning sign (else the information sign).
struct FailureBox {
  std::string_view title = kFailedTitle;
  bool warning = false;
};

// Runs `action`. If it throws, writes one line naming `name`, the operation
// that failed and why to `report`, then shows `desktop` the box `box` with
// the text `told_user`, which says in the user's
// terms what failed and what to do next, and returns false. A box that can't
// be shown is reported to `report` as well. Returns true when the action
// succeeded. Throws nothing.
bool run_guarded(std::string_view name, const std::function<void()>& action,
                 std::string_view told_user, std::ostream& report, desktop::Desktop& desktop,
                 const FailureBox& box = {});

// As above, for actions whose failures the user can act on (a damaged file, a
// full disk): the box says that `name` failed and gives the failure's own
// reason, which names files and titles but never a secret.
bool run_guarded(std::string_view name, const std::function<void()>& action, std::ostream& report,
                 desktop::Desktop& desktop, const FailureBox& box = {});

}  // namespace vorlask
