/*
 * Wipes a part of a 16-byte string and compares the whole with a copy in which
 * std::string::replace zeroed the same part.
 */
#include "common/secret.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace vorlask {
namespace {

struct WipeCase {
  std::size_t offset;
  std::size_t size;
};

class WipeRange : public ::testing::TestWithParam<WipeCase> {};

// Zeros exactly the bytes asked for: none before, none after.
TEST_P(WipeRange, ZerosOnlyThoseBytes) {
  const auto [offset, size] = GetParam();
  std::string bytes = "0123456789abcdef";
  wipe(bytes.data() + offset, size);
  std::string expected = "0123456789abcdef";
  expected.replace(offset, size, size, '\0');
  EXPECT_EQ(bytes, expected);
}

// The whole string, its first and last byte, a middle part and an empty range. {3, 7} leaves "012"
// and "abcdef" around seven zero bytes.
INSTANTIATE_TEST_SUITE_P(Ranges, WipeRange,
                         ::testing::Values(WipeCase{0, 16}, WipeCase{0, 1}, WipeCase{15, 1},
                                           WipeCase{3, 7}, WipeCase{8, 0}));

}  // namespace
}  // namespace vorlask
