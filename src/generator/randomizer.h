// Randomizer, the digit mixer: turns a text of decimal digits into one
// product of its remapped lead digit and a randomly placed stretch of it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vorlask::Randomizer {

// What replaces a lead digit "0", so that the multiplier is never 0.
inline constexpr int kZeroLeadMultiplier = 9;

// Writes the module's start-up banner to the trace. The program calls it once,
// before any window exists.
void banner();

// Mixes `payload`, a text of decimal digits: the lead digit, remapped ("1"
// becomes 7, "0" becomes kZeroLeadMultiplier), times the number read from up
// to six digits starting at a random offset of 1 to 7. Returns a list of
// exactly one element, the product (0 to 8,999,991). Draws one number from the
// uniform random source, except for an empty payload, which fails before any
// draw. Throws MixerError when the payload is empty, when it is too short for
// the drawn offset, or when the lead digit or the stretch holds a non-digit.
std::array<std::int32_t, 1> _Randomize(std::string_view payload);

}  // namespace vorlask::Randomizer
