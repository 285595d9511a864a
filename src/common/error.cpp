/*
 * Builds the what() text from `where` before moving it into its field.
 */
#include "common/error.h"

#include <utility>

namespace vorlask {

Error::Error(std::string where, const std::string& reason)
    : std::runtime_error(where + ": " + reason), where_(std::move(where)), reason_(reason) {}

}  // namespace vorlask
