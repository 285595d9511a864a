#include "common/rng.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/error.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>
#else
#include <sys/mman.h>
#include <sys/random.h>

#include <new>
#endif

namespace vorlask::rng {
namespace {

// Secure bytes are taken a block at a time: a quick password makes about
// 1,600 draws, and a call into the generator for each would cost more than
// the rest of the run. The block and its count of unused bytes fill one page
// that a forked child finds emptied, so that it draws bytes of its own rather
// than repeat its parent's. Each thread has a block of its own, which costs
// nothing a draw, where a lock around a shared one cost about 5 ns.
struct Block {
  std::size_t left;  // unused bytes at the end of `bytes`
  std::array<std::uint8_t, 4096 - sizeof(std::size_t)> bytes;
};

#ifdef _WIN32
// Windows has no fork. Each thread has a block of its own.
Block& block() {
  thread_local Block block{};
  return block;
}
#else
Block* map_block() {
  void* page =
      mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    throw PlatformError("rng::uniform", std::string("mmap: ") + std::strerror(errno));
  }
  if (madvise(page, sizeof(Block), MADV_WIPEONFORK) != 0) {
    const int error = errno;
    munmap(page, sizeof(Block));
    throw PlatformError("rng::uniform",
                        std::string("madvise(MADV_WIPEONFORK): ") + std::strerror(error));
  }
  return new (page) Block{};  // kept for the life of the process
}

// Each thread's block, so that threads drawing at once (the window's event
// loop and its workers) share nothing; its page goes back to the system
// when the thread ends.
class ThreadBlock {
 public:
  ThreadBlock() : block_(map_block()) {}
  ~ThreadBlock() { munmap(block_, sizeof(Block)); }
  ThreadBlock(const ThreadBlock&) = delete;
  ThreadBlock& operator=(const ThreadBlock&) = delete;

  Block& get() { return *block_; }

 private:
  Block* block_;
};

Block& block() {
  thread_local ThreadBlock mine;
  return mine.get();
}
#endif

// The block's unused bytes, at least `least` (1 to the block's size) of them:
// the block is refilled first when it holds fewer.
std::span<std::uint8_t> unused(std::size_t least) {
  Block& b = block();
  if (b.left < least) {
    secure_bytes(b.bytes);
    b.left = b.bytes.size();
  }
  return std::span<std::uint8_t>(b.bytes).last(b.left);
}

// Marks the first `count` unused bytes used, and wipes them.
void use(std::size_t count) {
  Block& b = block();
  std::memset(b.bytes.data() + (b.bytes.size() - b.left), 0, count);
  b.left -= count;
}

// The next `count` (1 to 8) bytes as an integer below 2^(8 * count).
std::uint64_t take(unsigned count) {
  // A whole word is loaded and masked, which is cheaper than a copy of
  // `count` bytes; the last few bytes of a block go unused.
  const std::span<std::uint8_t> bytes = unused(sizeof(std::uint64_t));
  std::uint64_t word = 0;
  std::memcpy(&word, bytes.data(), sizeof word);
  use(count);
  return count == 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

struct Wide {
  std::uint64_t high;
  std::uint64_t low;
};

// The full 128-bit product of a and b.
Wide multiply(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
  __extension__ using Product = unsigned __int128;
  const Product p = static_cast<Product>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  const std::uint64_t a_lo = a & 0xffffffffu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xffffffffu, b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi, hi_hi = a_hi * b_hi;
  const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xffffffffu) + lo_hi;
  return {hi_hi + (hi_lo >> 32) + (middle >> 32), (middle << 32) | (lo_lo & 0xffffffffu)};
#endif
}

// Uniform in [0, range), where a range of 0 stands for 2^64; by Lemire's multiply-and-reject
// method: a random fraction x / 2^bits scaled by the range, with the few
// draws that would favour some values rejected. `bits` is chosen so that a
// rejection is rare (under 1 in 16) and no division is needed otherwise.
std::uint64_t system_uniform(std::uint64_t range) {
  if (range == 0) {
    return take(8);
  }
  // Four spare bits keep rejections under 1 in 16.
  const unsigned bytes = std::min(8u, static_cast<unsigned>(std::bit_width(range) + 4 + 7) / 8);
  const unsigned shift = 64 - 8 * bytes;
  // Scaling x to 64 bits puts the result in the product's high word.
  Wide m = multiply(take(bytes) << shift, range);
  if ((m.low >> shift) < range) {
    // 2^bits mod range; for a whole word, 2^64 - range stands for 2^64.
    const std::uint64_t below_space =
        bytes == 8 ? 0 - range : (std::uint64_t{1} << (8 * bytes)) - range;
    const std::uint64_t threshold = below_space % range;
    while ((m.low >> shift) < threshold) {
      m = multiply(take(bytes) << shift, range);
    }
  }
  return m.high;
}

Source override_source;  // empty: the system generator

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

void buffered_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::span<std::uint8_t> bytes = unused(1);
    const std::size_t count = std::min(out.size(), bytes.size());
    std::memcpy(out.data(), bytes.data(), count);
    use(count);
    out = out.subspan(count);
  }
}

std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
  if (lo > hi) {
    throw RangeError("rng::uniform",
                     "empty range " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  if (override_source) {
    return override_source(lo, hi);
  }
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  // span + 1 wraps to 0 for the whole 64-bit space.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + system_uniform(span + 1));
}

ScopedSource::ScopedSource(Source source)
    : previous_(std::exchange(override_source, std::move(source))) {}

ScopedSource::~ScopedSource() { override_source = std::move(previous_); }

}  // namespace vorlask::rng
