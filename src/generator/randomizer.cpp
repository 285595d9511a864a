/*
 * Multiplies a text's first digit, after a remapping, by the number read from up to six later
 * digits, with a random draw choosing where they start. The draw comes before the length check, so
 * the same short text can pass on one call and fail on the next. Characters outside the lead and
 * the chosen stretch are not checked.
 */
#include "generator/randomizer.h"

#include <string>

#include "common/error.h"
#include "common/rng.h"
#include "common/trace.h"

namespace vorlask::Randomizer {
namespace {

constexpr std::string_view kWhere = "Randomizer::_Randomize";
constexpr std::int64_t kMinOffset = 1;
constexpr std::int64_t kMaxOffset = 7;
// Six digits keep the product well inside 32 bits: at most 9 * 999999 = 8999991.
constexpr std::size_t kStretch = 6;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::int32_t multiplier_for(char lead) {
  switch (lead) {
    case '0':
      return kZeroLeadMultiplier;
    case '1':
      return 7;
    default:
      if (!is_digit(lead)) {
        throw MixerError(std::string(kWhere), "lead character is not a decimal digit");
      }
      return lead - '0';
  }
}

}  // namespace

void banner() {
  trace::write(
      "\n*** Randomizer: random number generator module for text encryption ***\n"
      "Feed it random integers, or digits typed in by the user,\n"
      "to get random results out of it.\n");
}

std::array<std::int32_t, 1> _Randomize(std::string_view payload) {
  if (trace::enabled()) {
    trace::write("Payload size: " + std::to_string(payload.size()) + "\n ");
  }
  if (payload.empty()) {
    throw MixerError(std::string(kWhere), "empty payload");
  }
  trace::write("\nRandomizer working...\n");
  const char lead = payload.front();
  const auto offset = static_cast<std::size_t>(rng::uniform(kMinOffset, kMaxOffset));
  // At a size equal to the offset the stretch would be empty and read as 0. Eight digits or more
  // pass for every offset.
  if (payload.size() <= offset) {
    throw MixerError(std::string(kWhere), "payload of " + std::to_string(payload.size()) +
                                              " digits is too short for offset " +
                                              std::to_string(offset));
  }
  // Near the end substr() returns fewer digits: "40012345" at offset 3 gives 12345, and the
  // product is 4 * 12345 = 49380. At offset 1, "001234" reads as 1234.
  const std::string_view stretch = payload.substr(offset, kStretch);
  std::int32_t number = 0;
  for (const char c : stretch) {
    if (!is_digit(c)) {
      throw MixerError(std::string(kWhere),
                       "payload holds a character that is not a decimal digit");
    }
    number = number * 10 + (c - '0');
  }
  return {multiplier_for(lead) * number};
}

}  // namespace vorlask::Randomizer
