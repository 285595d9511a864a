/*
 * Runs an action the user started and turns whatever it throws into a line on a stream and a
 * message box. Both public overloads hand guard a function that makes the box's text: one ignores
 * the failure, the other quotes it. The caught exception travels as an exception_ptr, which the
 * helpers rethrow to sort it by type.
 */
#include "common/action.h"

#include <exception>
#include <ostream>
#include <string>

#include "common/error.h"

namespace vorlask {
namespace {

// Writes what `failure` says to `report`, after `prefix`.
void report_failure(std::ostream& report, std::string_view prefix,
                    const std::exception_ptr& failure) {
  try {
    // Error is itself a std::exception, so its handler comes first; otherwise the operation would
    // not be named separately.
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    report << prefix << " failed in " << e.where() << ": " << e.reason() << std::endl;
  } catch (const std::exception& e) {
    report << prefix << " failed: " << e.what() << std::endl;
  } catch (...) {
    report << prefix << " failed" << std::endl;
  }
}

// The reason `failure` gives, without the operation inside the program.
std::string reason_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    return e.reason();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown failure";
  }
}

// Runs `action`; on a failure, reports it and shows the box whose text
// `told_user` makes of it.
bool guard(std::string_view name, const std::function<void()>& action,
           const std::function<std::string(const std::exception_ptr&)>& told_user,
           std::ostream& report, desktop::Desktop& desktop, const FailureBox& box) {
  std::exception_ptr failure;
  try {
    action();
    return true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Reported and flushed first, so the line is out before a modal box waits for the user.
  report_failure(report, name, failure);
  // told_user runs inside this try too, so a failure to build the text is reported like a box that
  // can't be shown.
  try {
    if (box.warning) {
      desktop.show_warning(std::string(box.title), told_user(failure));
    } else {
      desktop.show_info(std::string(box.title), told_user(failure));
    }
  } catch (...) {
    report_failure(report, "The failure box of " + std::string(name), std::current_exception());
  }
  return false;
}

}  // namespace

bool run_guarded(std::string_view name, const std::function<void()>& action,
                 std::string_view told_user, std::ostream& report, desktop::Desktop& desktop,
                 const FailureBox& box) {
  return guard(
      name, action, [told_user](const std::exception_ptr&) { return std::string(told_user); },
      report, desktop, box);
}

bool run_guarded(std::string_view name, const std::function<void()>& action, std::ostream& report,
                 desktop::Desktop& desktop, const FailureBox& box) {
  return guard(
      name, action,
      [name](const std::exception_ptr& failure) {
        // With the name "Export" and the reason "disk full", the box reads "Export failed: disk
        // full".
        return std::string(name) + " failed: " + reason_of(failure);
      },
      report, desktop, box);
}

}  // namespace vorlask
