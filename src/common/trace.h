// The diagnostic trace: progress text for whoever watches the program run.
// Nothing reads it back. It never carries a key, a plaintext, a password
// character, or a number from which a password is drawn.
#pragma once

#include <iosfwd>
#include <string_view>

namespace vorlask::trace {

// Writes one trace item: `text`, then one line break. Goes to standard output
// unless redirected.
void write(std::string_view text);

// True when trace items go somewhere; lets callers skip building a costly text.
bool enabled();

// Sends the trace to `sink` while alive, or nowhere when `sink` is null, and
// restores the previous destination when destroyed.
class Redirect {
 public:
  explicit Redirect(std::ostream* sink);
  ~Redirect();
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  std::ostream* previous_;
};

}  // namespace vorlask::trace
