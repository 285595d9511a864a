#include "common/remove_on_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vorlask {
namespace {

// What the signal handler needs, set while signals are blocked.
const char* volatile doomed = nullptr;
struct sigaction previous_interrupt {};
struct sigaction previous_terminate {};

extern "C" void remove_then_resignal(int signal_number) {
  if (doomed != nullptr) {
    ::unlink(doomed);
  }
  ::sigaction(signal_number, signal_number == SIGINT ? &previous_interrupt : &previous_terminate,
              nullptr);
  // Nothing is left to do if it fails: the file is gone either way.
  (void)::raise(signal_number);
}

// Handles `signal_number` from now on, keeping its action in `previous`; an
// ignored signal stays ignored, as it would not end the process.
void take_over(int signal_number, struct sigaction& previous) {
  ::sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = remove_then_resignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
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
    take_over(SIGINT, previous_interrupt);
    take_over(SIGTERM, previous_terminate);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
}

RemoveOnSignal::~RemoveOnSignal() {
  if (descriptor_ < 0) {
    return;
  }
  const sigset_t blocked = interrupts();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &blocked, &before);
  ::sigaction(SIGINT, &previous_interrupt, nullptr);
  ::sigaction(SIGTERM, &previous_terminate, nullptr);
  doomed = nullptr;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace vorlask
