// Shows a parameterised test's case by its name, in test listings and in
// failure messages, instead of as raw bytes.
#pragma once

#include <ostream>
#include <string_view>

namespace vorlask::testing {

// Found by GoogleTest for any case with a `name` member once a test file's
// namespace brings it in with `using vorlask::testing::PrintTo;`.
template <typename Case>
requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

}  // namespace vorlask::testing
