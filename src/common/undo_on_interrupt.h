// Work that an interrupt must not leave half done.
#pragma once

#include <signal.h>

namespace vorlask {

// While alive, SIGINT and SIGTERM first call `undo`, then do what they did
// before (by default, end the process); a signal that was ignored stays
// ignored and calls nothing. `undo` runs inside a signal handler, so it may
// only make async-signal-safe calls. Holders may nest: the innermost undoes
// first, then the one around it.
class UndoOnInterrupt {
 public:
  explicit UndoOnInterrupt(void (*undo)());
  ~UndoOnInterrupt();
  UndoOnInterrupt(const UndoOnInterrupt&) = delete;
  UndoOnInterrupt& operator=(const UndoOnInterrupt&) = delete;

  // The handler of both signals; public only for sigaction's sake.
  static void handle(int signal_number);

 private:
  void (*undo_)();
  UndoOnInterrupt* outer_;
  struct sigaction previous_interrupt_ {};
  struct sigaction previous_terminate_ {};
};

}  // namespace vorlask
