// The digit mixer on arbitrary payloads. The first byte picks the offset
// draw, so that a crash reproduces from its input alone; the rest is the
// payload. Every payload must either give one product in the mixer's range,
// or fail with MixerError; a payload of 8 or more digits must never fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/error.h"
#include "common/rng.h"
#include "common/trace.h"
#include "generator/randomizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  using namespace vorlask;
  const trace::Redirect quiet(nullptr);
  const rng::ScopedSource offset(
      [pick = data[0]](std::int64_t lo, std::int64_t hi) { return lo + pick % (hi - lo + 1); });
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool all_digits = payload.find_first_not_of("0123456789") == std::string_view::npos;
  try {
    const auto product = Randomizer::_Randomize(payload);
    if (product[0] < 0 || product[0] > 9 * 999'999) {
      std::abort();
    }
  } catch (const MixerError&) {
    if (all_digits && payload.size() >= 8) {
      std::abort();
    }
  }
  return 0;
}
