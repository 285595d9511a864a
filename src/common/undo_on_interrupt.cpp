#include "common/undo_on_interrupt.h"

#include <cerrno>

namespace vorlask {
namespace {

UndoOnInterrupt* volatile innermost = nullptr;
// The holder that took SIGTSTP and SIGCONT over, if any.
UndoOnInterrupt* volatile stop_owner = nullptr;

// Handles `signal_number` with `handler` from now on, keeping its action in
// `previous`; an ignored signal stays ignored, as it would not end or stop
// the process.
void take_over(int signal_number, void (*handler)(int), struct sigaction& previous) {
  ::sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

BlockInterrupts::BlockInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGCONT}) {
    sigaddset(&set, signal_number);
  }
  ::sigprocmask(SIG_BLOCK, &set, &before_);
}

BlockInterrupts::~BlockInterrupts() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

UndoOnInterrupt::UndoOnInterrupt(void (*undo)(), void (*redo)()) : undo_(undo), redo_(redo) {
  const BlockInterrupts blocked;
  outer_ = innermost;
  innermost = this;
  for (std::size_t i = 0; i < kEnding.size(); ++i) {
    take_over(kEnding[i], handle_end, previous_end_[i]);
  }
  if (redo_ != nullptr && stop_owner == nullptr) {
    stop_owner = this;
    took_stops_ = true;
    take_over(SIGTSTP, handle_stop, previous_stop_);
    take_over(SIGCONT, handle_continue, previous_continue_);
  }
}

UndoOnInterrupt::~UndoOnInterrupt() {
  const BlockInterrupts blocked;
  for (std::size_t i = 0; i < kEnding.size(); ++i) {
    ::sigaction(kEnding[i], &previous_end_[i], nullptr);
  }
  if (took_stops_) {
    ::sigaction(SIGTSTP, &previous_stop_, nullptr);
    ::sigaction(SIGCONT, &previous_continue_, nullptr);
    stop_owner = nullptr;
  }
  innermost = outer_;
}

void UndoOnInterrupt::handle_end(int signal_number) {
  const int saved_errno = errno;  // for the code interrupted, should the action before return
  UndoOnInterrupt* const hook = innermost;
  if (hook == nullptr) {
    return;
  }
  hook->undo_();
  innermost = hook->outer_;
  for (std::size_t i = 0; i < kEnding.size(); ++i) {
    if (kEnding[i] == signal_number) {
      ::sigaction(signal_number, &hook->previous_end_[i], nullptr);
    }
  }
  // Nothing is left to do if it fails: the undoing is done either way.
  (void)::raise(signal_number);
  errno = saved_errno;
}

void UndoOnInterrupt::handle_stop(int signal_number) {
  UndoOnInterrupt* const owner = stop_owner;
  if (owner == nullptr) {
    return;
  }
  // The prompt interrupted reads on after EINTR, and must see that errno.
  const int saved_errno = errno;
  for (UndoOnInterrupt* hook = innermost; hook != nullptr; hook = hook->outer_) {
    if (hook->redo_ != nullptr) {
      hook->undo_();
    }
  }
  // The stop itself, as it was before: raised while this handler blocks it,
  // it happens when it is unblocked, and the process goes on from there.
  struct sigaction ours {};
  ::sigaction(signal_number, &owner->previous_stop_, &ours);
  (void)::raise(signal_number);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &stop, &before);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(signal_number, &ours, nullptr);
  // Going on after the stop, or without one where the system discarded it.
  redo_outermost_first(innermost);
  errno = saved_errno;
}

void UndoOnInterrupt::handle_continue(int /*signal_number*/) {
  const int saved_errno = errno;
  redo_outermost_first(innermost);
  errno = saved_errno;
}

void UndoOnInterrupt::redo_outermost_first(UndoOnInterrupt* hook) {
  // The reverse of undoing. A chain is a handful of holders at most, so the
  // recursion stays shallow.
  if (hook != nullptr) {
    redo_outermost_first(hook->outer_);
    if (hook->redo_ != nullptr) {
      hook->redo_();
    }
  }
}

}  // namespace vorlask
