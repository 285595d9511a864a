// Work that an interrupt must not leave half done.
#pragma once

#include <signal.h>

#include <array>

namespace vorlask {

// While alive, the signals that end a process from its terminal or from
// another process (SIGINT, SIGTERM, SIGQUIT, SIGHUP) first call `undo`, then
// do what they did before (by default, end the process); a signal that was
// ignored stays ignored and calls nothing. Given `redo` too, SIGTSTP calls
// `undo` and then stops the process as it did before, and `redo` runs once
// the process goes on (SIGCONT, after any stop), or at once when the system
// discards the stop (a process group that no shell could resume). `undo`
// and `redo` run inside a signal handler, so they may only make
// async-signal-safe calls. Holders may nest: the innermost undoes first, then
// the one around it. Not thread-safe: holders are made and destroyed on one
// thread, innermost last made and first destroyed; the signal may arrive on
// any thread.
class UndoOnInterrupt {
 public:
  explicit UndoOnInterrupt(void (*undo)(), void (*redo)() = nullptr);
  ~UndoOnInterrupt();
  UndoOnInterrupt(const UndoOnInterrupt&) = delete;
  UndoOnInterrupt& operator=(const UndoOnInterrupt&) = delete;

  // The handlers; public only for sigaction's sake.
  static void handle_end(int signal_number);
  static void handle_stop(int signal_number);
  static void handle_continue(int signal_number);

 private:
  static void redo_outermost_first(UndoOnInterrupt* hook);

  static constexpr std::array<int, 4> kEnding = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

  void (*undo_)();
  void (*redo_)();
  UndoOnInterrupt* outer_;
  std::array<struct sigaction, kEnding.size()> previous_end_{};  // in the order of kEnding
  // What SIGTSTP and SIGCONT did before, kept by the outermost holder with a
  // `redo` only: it alone takes them over.
  bool took_stops_ = false;
  struct sigaction previous_stop_ {};
  struct sigaction previous_continue_ {};
};

// Blocks the signals that UndoOnInterrupt takes over while alive, so that
// whatever happens meanwhile (a holder armed, a file made for one) is one
// step for their handlers. The thread that made it: it blocks them for that
// thread alone.
class BlockInterrupts {
 public:
  BlockInterrupts();
  ~BlockInterrupts();
  BlockInterrupts(const BlockInterrupts&) = delete;
  BlockInterrupts& operator=(const BlockInterrupts&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace vorlask
