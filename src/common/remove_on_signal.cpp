#include "common/remove_on_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vorlask {
namespace {

// The file to remove, set while interrupts are blocked.
const char* volatile doomed = nullptr;

void remove_doomed() {
  if (doomed != nullptr) {
    ::unlink(doomed);
  }
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(std::string name_template) : name_(std::move(name_template)) {
  int error = 0;
  {
    // No signal between the file's making and its handler's knowing it.
    const BlockInterrupts blocked;
    descriptor_ = ::mkostemp(name_.data(), O_CLOEXEC);
    error = errno;
    if (descriptor_ >= 0) {
      doomed = name_.c_str();
      undo_.emplace(remove_doomed);
    }
  }
  errno = error;
}

RemoveOnSignal::~RemoveOnSignal() {
  undo_.reset();
  doomed = nullptr;
}

}  // namespace vorlask
