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

sigset_t interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(std::string name_template) : name_(std::move(name_template)) {
  // No signal between the file's making and its handler's knowing it.
  const sigset_t blocked = interrupts();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &blocked, &before);
  descriptor_ = ::mkostemp(name_.data(), O_CLOEXEC);
  const int error = errno;
  if (descriptor_ >= 0) {
    doomed = name_.c_str();
    undo_.emplace(remove_doomed);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
}

RemoveOnSignal::~RemoveOnSignal() {
  undo_.reset();
  doomed = nullptr;
}

}  // namespace vorlask
