// Costs of the digit mixer and of a whole quick password run, with the trace
// going nowhere and no display.
#include <benchmark/benchmark.h>

#include "common/error.h"
#include "common/trace.h"
#include "generator/quick_password.h"
#include "generator/randomizer.h"

namespace {

using namespace vorlask;

void BM_Randomize(benchmark::State& state) {
  const trace::Redirect quiet(nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Randomizer::_Randomize("31415926535897"));
  }
}
BENCHMARK(BM_Randomize);

void BM_QuickPassword(benchmark::State& state) {
  const trace::Redirect quiet(nullptr);
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(generator::quick_password());
    } catch (const Error&) {
      // The scheme's rare failures cost no more than a run.
    }
  }
}
BENCHMARK(BM_QuickPassword)->Unit(benchmark::kMicrosecond);

}  // namespace
