// Wiping of secrets the verbs hold: keys and texts.
#pragma once

#include <string>

#include "common/secret.h"

namespace vorlask::cli {

// Overwrites `secret`'s bytes when the scope ends, however it ends.
class Wipe {
 public:
  explicit Wipe(std::string& secret) : secret_(secret) {}
  ~Wipe() { wipe(secret_.data(), secret_.size()); }
  Wipe(const Wipe&) = delete;
  Wipe& operator=(const Wipe&) = delete;

 private:
  std::string& secret_;
};

}  // namespace vorlask::cli
