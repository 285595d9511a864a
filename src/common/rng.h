// The uniform random source: integers drawn uniformly between two inclusive
// bounds, from the operating system's cryptographically secure generator.
// The draws: any thread, several at once. ScopedSource: not thread-safe; one
// thread, while no other draws.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace vorlask::rng {

// Returns an integer drawn uniformly from [lo, hi], any bounds up to the whole
// 64-bit range, from the buffered secure bytes (see buffered_bytes); safe
// from several threads at once. Throws
// RangeError when lo > hi, PlatformError when the system generator fails.
std::int64_t uniform(std::int64_t lo, std::int64_t hi);

// Fills `out` with bytes from the system's secure generator, one call into
// it each time. Throws PlatformError when it fails.
void secure_bytes(std::span<std::uint8_t> out);

// Fills `out` with secure bytes from the buffer of the generator's output that
// uniform() draws from: cheaper than secure_bytes for a few bytes. A forked
// child never gets its parent's bytes, and bytes handed out are wiped from the
// buffer. Each thread draws from a buffer of its own, so that threads may
// draw at once. Throws PlatformError when the generator fails or the buffer can't
// be kept from a forked child.
void buffered_bytes(std::span<std::uint8_t> out);

// A replacement for the system generator: given a non-empty range [lo, hi],
// returns a value inside it.
using Source = std::function<std::int64_t(std::int64_t lo, std::int64_t hi)>;

// Routes every uniform() draw to `source` while alive, so that tests and
// benchmarks can script or cheapen the draws; restores the previous source
// when destroyed. Not thread-safe: made and destroyed while no other thread
// draws, and the source is called on whichever thread draws.
class ScopedSource {
 public:
  explicit ScopedSource(Source source);
  ~ScopedSource();
  ScopedSource(const ScopedSource&) = delete;
  ScopedSource& operator=(const ScopedSource&) = delete;

 private:
  Source previous_;
};

}  // namespace vorlask::rng
