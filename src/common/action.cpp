#include "common/action.h"

#include <exception>
#include <ostream>

#include "common/error.h"

namespace vorlask {

bool run_guarded(std::string_view name, const std::function<void()>& action, std::ostream& report) {
  try {
    action();
    return true;
  } catch (const Error& e) {
    report << name << " failed in " << e.where() << ": " << e.reason() << std::endl;
  } catch (const std::exception& e) {
    report << name << " failed: " << e.what() << std::endl;
  }
  return false;
}

}  // namespace vorlask
