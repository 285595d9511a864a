#include "common/rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/error.h"

namespace vorlask::rng {
namespace {

// Ranges from one value to the whole 64-bit space. From 2^52 values on, a
// draw takes all eight bytes of a word.
TEST(Uniform, StaysWithinInclusiveBoundsAndReachesBothHalves) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Range {
    std::int64_t lo, hi;
  };
  const std::array<Range, 15> ranges{{{0, 0},
                                      {1, 7},
                                      {0, 776},
                                      {0, 77'777'770'000'000},
                                      {-5, 5},
                                      {0, (std::int64_t{1} << 52) - 2},
                                      {0, (std::int64_t{1} << 52) - 1},
                                      {0, std::int64_t{1} << 52},
                                      {-(std::int64_t{1} << 60), std::int64_t{1} << 60},
                                      {0, kMax - 1},
                                      {0, kMax},
                                      {kMin, -1},
                                      {kMin / 2, kMax / 2 + 7},
                                      {kMin + 1, kMax},
                                      {kMin, kMax}}};
  for (const Range& r : ranges) {
    SCOPED_TRACE(std::to_string(r.lo) + " to " + std::to_string(r.hi));
    const std::uint64_t span = static_cast<std::uint64_t>(r.hi) - static_cast<std::uint64_t>(r.lo);
    int upper_half = 0;
    constexpr int kDraws = 2000;
    for (int i = 0; i < kDraws; ++i) {
      const std::int64_t v = uniform(r.lo, r.hi);
      ASSERT_GE(v, r.lo);
      ASSERT_LE(v, r.hi);
      const std::uint64_t offset = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(r.lo);
      upper_half += offset > span / 2 ? 1 : 0;
    }
    if (span > 0) {
      // The share of the range above its middle, give or take seven
      // standard deviations (at most 22 draws each).
      const double share = static_cast<double>(span - span / 2) / (static_cast<double>(span) + 1);
      EXPECT_NEAR(upper_half, kDraws * share, 150);
    }
  }
}

TEST(Uniform, EmptyRangeFails) { EXPECT_THROW(uniform(1, 0), RangeError); }

// A rough check that every value of a small range turns up about equally
// often; a biased reduction or a stuck byte stream would fail it. The bounds
// are about eight standard deviations wide, so the test does not flake.
TEST(Uniform, SmallRangeIsEven) {
  constexpr int kDraws = 70'000;
  std::map<std::int64_t, int> seen;
  for (int i = 0; i < kDraws; ++i) {
    ++seen[uniform(1, 7)];
  }
  ASSERT_EQ(seen.size(), 7u);
  for (const auto& [value, count] : seen) {
    EXPECT_NEAR(count, kDraws / 7.0, 800) << "value " << value;
  }
}

TEST(Uniform, DrawsDifferFromRunToRun) {
  // Two 46-bit draws agree by chance once in 2^46.
  EXPECT_NE(uniform(0, 77'777'770'000'000), uniform(0, 77'777'770'000'000));
}

TEST(BufferedBytes, FillsAnyLengthWithBytesThatDiffer) {
  // Longer than the buffer, so that it is refilled on the way.
  std::vector<std::uint8_t> first(10'000), second(10'000);
  buffered_bytes(first);
  buffered_bytes(second);
  EXPECT_NE(first, second);
  std::array<int, 256> seen{};
  for (const std::uint8_t byte : first) {
    ++seen[byte];
  }
  // Every byte value turns up: 10,000 draws miss one of them once in 10^15.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
}

#ifndef _WIN32
// What a forked child draws, read back through a pipe.
template <typename Draw>
auto drawn_in_child(Draw draw) {
  std::array<int, 2> pipe_ends{};
  EXPECT_EQ(pipe(pipe_ends.data()), 0);
  const pid_t child = fork();
  if (child == 0) {
    const auto value = draw();
    const bool written = write(pipe_ends[1], &value, sizeof value) == sizeof value;
    _exit(written ? 0 : 1);
  }
  close(pipe_ends[1]);
  decltype(draw()) value{};
  EXPECT_EQ(read(pipe_ends[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
  close(pipe_ends[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return value;
}

TEST(Uniform, AForkedChildDrawsOtherNumbersThanItsParent) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  uniform(0, kMax);  // the buffer holds bytes when the child is made
  const std::int64_t child = drawn_in_child([] { return uniform(0, kMax); });
  // Equal by chance once in 2^63.
  EXPECT_NE(uniform(0, kMax), child);
}

TEST(BufferedBytes, AForkedChildGetsOtherBytesThanItsParent) {
  std::array<std::uint8_t, 16> parent{};
  buffered_bytes(parent);  // the buffer holds bytes when the child is made
  const auto child = drawn_in_child([] {
    std::array<std::uint8_t, 16> bytes{};
    buffered_bytes(bytes);
    return bytes;
  });
  buffered_bytes(parent);
  EXPECT_NE(parent, child);
}
#endif

TEST(BufferedBytes, ThreadsDrawingAtOnceEachGetBytesOfTheirOwn) {
  // As the window does: IVs on a worker thread, numbers on the event loop.
  // Were the buffer not shared safely, threads would get the same bytes, or
  // bytes already wiped, or read past the block.
  constexpr int kThreads = 4;
  constexpr int kDraws = 20000;
  std::vector<std::vector<std::array<std::uint8_t, 16>>> ivs(kThreads);
  std::vector<std::vector<std::int64_t>> numbers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ivs, &numbers] {
      for (int i = 0; i < kDraws; ++i) {
        if (t % 2 == 0) {
          buffered_bytes(ivs[t].emplace_back());
        } else {
          numbers[t].push_back(uniform(std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()));
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<std::array<std::uint8_t, 16>> distinct_ivs;
  std::set<std::int64_t> distinct_numbers;
  for (int t = 0; t < kThreads; ++t) {
    distinct_ivs.insert(ivs[t].begin(), ivs[t].end());
    distinct_numbers.insert(numbers[t].begin(), numbers[t].end());
  }
  // 128 and 64 random bits: a repeat among these few is a shared draw.
  EXPECT_EQ(distinct_ivs.size(), std::size_t{kThreads / 2 * kDraws});
  EXPECT_EQ(distinct_numbers.size(), std::size_t{kThreads / 2 * kDraws});
  EXPECT_FALSE(distinct_ivs.contains(std::array<std::uint8_t, 16>{})) << "wiped bytes handed out";
}

TEST(ScopedSource, ReplacesAndRestoresTheSource) {
  {
    ScopedSource fixed([](std::int64_t lo, std::int64_t) { return lo + 1; });
    EXPECT_EQ(uniform(10, 20), 11);
    EXPECT_THROW(uniform(3, 2), RangeError) << "the range is checked before any source";
  }
  bool differs = false;
  for (int i = 0; i < 64 && !differs; ++i) {
    differs = uniform(10, 20) != 11;
  }
  EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace vorlask::rng
