// Failures of the program. Every error says what failed and in which operation,
// so that the boundary that catches it can report both.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace vorlask {

// Base of every error the program raises. `where` names the operation that
// failed (for example "Randomizer::_Randomize"); what() is "where: reason".
class Error : public std::runtime_error {
 public:
  Error(std::string where, const std::string& reason);

  // The operation that failed.
  const std::string& where() const noexcept { return where_; }
  // The reason alone, without the operation's name.
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string where_;
  std::string reason_;
};

// The digit mixer was handed a payload it cannot use.
class MixerError : public Error {
  using Error::Error;
};

// A uniform draw was asked for an empty range (lower bound above upper bound).
class RangeError : public Error {
  using Error::Error;
};

// Something outside the process failed: the secure random generator, the
// clipboard, a message box.
class PlatformError : public Error {
  using Error::Error;
};

// Throws what `error` holds, if anything: a failure that another thread
// caught, for the failure boundary of the thread that waited for it.
inline void rethrow_if_failed(const std::exception_ptr& error) {
  if (error) {
    std::rethrow_exception(error);
  }
}

}  // namespace vorlask
