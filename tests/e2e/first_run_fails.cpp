// vorlask with a fault that users never meet: the first draw of the process
// gives a raw number of 0, too short for the digit mixer, so the first Quick
// Password run fails as the scheme itself sometimes does. Every later draw
// is a fair one.
#include <cstdint>

#include "app/program.h"
#include "common/rng.h"

namespace {

std::int64_t first_draw_low(std::int64_t lo, std::int64_t hi) {
  static bool first = true;
  if (first) {
    first = false;
    return lo;
  }
  std::uint64_t random = 0;
  vorlask::rng::secure_bytes({reinterpret_cast<std::uint8_t*>(&random), sizeof random});
  // The slight bias of a remainder does not matter here.
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) +
                                   (span == 0 ? random : random % span));
}

}  // namespace

int main(int /*argc*/, char* argv[]) {
  const vorlask::rng::ScopedSource source(first_draw_low);
  return vorlask::app::run(argv[0]);
}
