// A file that an interrupt must not leave behind.
#pragma once

#include <optional>
#include <string>

#include "common/undo_on_interrupt.h"

namespace vorlask {

// Creates a file from `name_template` as mkostemp does (it ends in "XXXXXX";
// mode 0600, close-on-exec) and holds its descriptor and name. If SIGINT,
// SIGTERM, SIGQUIT or SIGHUP arrives while the holder is alive, the file is
// removed, and then the signal does what it did before (by default, it ends
// the process); a signal that was ignored stays ignored and removes nothing. The
// holder neither closes nor removes the file itself. Not thread-safe: one
// holder at a time in the whole process, made and destroyed by one thread.
// Throws nothing: descriptor() is negative when the file could not be made,
// with errno telling why.
class RemoveOnSignal {
 public:
  explicit RemoveOnSignal(std::string name_template);
  ~RemoveOnSignal();
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

  int descriptor() const { return descriptor_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int descriptor_;
  std::optional<UndoOnInterrupt> undo_;
};

}  // namespace vorlask
