#include "common/undo_on_interrupt.h"

namespace vorlask {
namespace {

UndoOnInterrupt* volatile innermost = nullptr;

// Handles `signal_number` from now on, keeping its action in `previous`; an
// ignored signal stays ignored, as it would not end the process.
void take_over(int signal_number, struct sigaction& previous) {
  ::sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = UndoOnInterrupt::handle;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

// Blocks SIGINT and SIGTERM while alive, so that a holder is armed or
// disarmed as one step.
class Blocked {
 public:
  Blocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~Blocked() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace

UndoOnInterrupt::UndoOnInterrupt(void (*undo)()) : undo_(undo) {
  const Blocked blocked;
  outer_ = innermost;
  innermost = this;
  take_over(SIGINT, previous_interrupt_);
  take_over(SIGTERM, previous_terminate_);
}

UndoOnInterrupt::~UndoOnInterrupt() {
  const Blocked blocked;
  ::sigaction(SIGINT, &previous_interrupt_, nullptr);
  ::sigaction(SIGTERM, &previous_terminate_, nullptr);
  innermost = outer_;
}

void UndoOnInterrupt::handle(int signal_number) {
  UndoOnInterrupt* const hook = innermost;
  if (hook == nullptr) {
    return;
  }
  hook->undo_();
  innermost = hook->outer_;
  ::sigaction(signal_number,
              signal_number == SIGINT ? &hook->previous_interrupt_ : &hook->previous_terminate_,
              nullptr);
  // Nothing is left to do if it fails: the undoing is done either way.
  (void)::raise(signal_number);
}

}  // namespace vorlask
