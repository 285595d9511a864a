// The diagnostic trace: progress text for whoever watches the program run.
// Nothing reads it back. It never carries a key, a plaintext, a password
// character, or a number from which a password is drawn. write(): any
// thread, while the destination is one that several threads may write (as
// standard output and standard error are; their items may interleave).
// Redirect: not thread-safe; one thread, while no other writes.
#pragma once

#include <iosfwd>
#include <string_view>

namespace vorlask::trace {

namespace detail {
extern std::ostream* sink;  // null: the trace goes nowhere
void write_to_sink(std::string_view text);
}  // namespace detail

// True when trace items go somewhere; lets callers skip building a costly text.
inline bool enabled() { return detail::sink != nullptr; }

// Writes one trace item: `text`, then one line break. Goes to standard output
// unless redirected. Inline, as hot loops trace and usually to nowhere.
inline void write(std::string_view text) {
  if (enabled()) {
    detail::write_to_sink(text);
  }
}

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
