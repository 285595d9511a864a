#include "common/rng.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "common/error.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace vorlask::rng {
namespace {

// Drawing a block at a time keeps the system calls off the hot path: a quick
// password makes about 1,600 draws.
class ByteStream {
 public:
  std::uint64_t take(unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
      if (next_ == block_.size()) {
        secure_bytes(block_);
        next_ = 0;
      }
      value = (value << 8) | block_[next_];
      block_[next_++] = 0;  // a byte is used once, then forgotten
    }
    return value;
  }

 private:
  std::array<std::uint8_t, 4096> block_{};
  std::size_t next_ = block_.size();
};

// Uniform in [0, span] by rejection: draw as few whole bytes as cover the
// span and discard the values above the largest multiple of the range, so
// that no value is favoured.
std::uint64_t system_uniform(std::uint64_t span) {
  static ByteStream stream;
  unsigned bytes = 1;
  while (bytes < 8 && (span >> (8 * bytes)) != 0) {
    ++bytes;
  }
  if (bytes == 8 && span == std::numeric_limits<std::uint64_t>::max()) {
    return stream.take(8);
  }
  const std::uint64_t range = span + 1;
  const std::uint64_t space_max = bytes == 8 ? std::numeric_limits<std::uint64_t>::max()
                                             : (std::uint64_t{1} << (8 * bytes)) - 1;
  // Largest accepted value: the last one of the last whole copy of the range.
  const std::uint64_t limit = space_max - (space_max % range + 1) % range;
  for (;;) {
    const std::uint64_t draw = stream.take(bytes);
    if (draw <= limit) {
      return draw % range;
    }
  }
}

Source& override_source() {
  static Source source;
  return source;
}

}  // namespace

void secure_bytes(std::span<std::uint8_t> out) {
#ifdef _WIN32
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    throw PlatformError("rng::secure_bytes", "BCryptGenRandom failed");
  }
#else
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw PlatformError("rng::secure_bytes", std::string("getrandom: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
#endif
}

std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
  if (lo > hi) {
    throw RangeError("rng::uniform",
                     "empty range " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  if (const Source& source = override_source()) {
    return source(lo, hi);
  }
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + system_uniform(span));
}

ScopedSource::ScopedSource(Source source)
    : previous_(std::exchange(override_source(), std::move(source))) {}

ScopedSource::~ScopedSource() { override_source() = std::move(previous_); }

}  // namespace vorlask::rng
