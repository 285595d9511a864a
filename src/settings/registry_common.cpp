#include "settings/registry.h"

#include <string>
#include <utility>

namespace vorlask::registry {
namespace {

// The code as Windows tools show it, named where the program tells them apart.
std::string spell(long code) {
  std::string text = "error " + std::to_string(code);
  switch (code) {
    case kNotFound:
      return text + ": not found";
    case kAccessDenied:
      return text + ": access denied";
    default:
      return text;
  }
}

}  // namespace

RegistryError::RegistryError(std::string where, long code, const std::string& reason)
    : Error(std::move(where), reason + " (" + spell(code) + ")"), code_(code) {}

}  // namespace vorlask::registry
