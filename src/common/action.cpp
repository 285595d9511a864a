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
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    report << prefix << " failed in " << e.where() << ": " << e.reason() << std::endl;
  } catch (const std::exception& e) {
    report << prefix << " failed: " << e.what() << std::endl;
  } catch (...) {
    report << prefix << " failed" << std::endl;
  }
}

}  // namespace

bool run_guarded(std::string_view name, const std::function<void()>& action,
                 std::string_view told_user, std::ostream& report, desktop::Desktop& desktop) {
  try {
    action();
    return true;
  } catch (...) {
    report_failure(report, name, std::current_exception());
  }
  try {
    desktop.show_info(std::string(kFailedTitle), std::string(told_user));
  } catch (...) {
    report_failure(report, "The failure box of " + std::string(name), std::current_exception());
  }
  return false;
}

}  // namespace vorlask
