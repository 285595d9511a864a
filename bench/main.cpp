// The benchmarks' entry. With VORLASK_BENCH_WIPED set, they run with freed
// memory wiped as the programs start it (bench/compare_wiping.sh runs both).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "common/freed_memory.h"

int main(int argc, char* argv[]) {
  if (std::getenv("VORLASK_BENCH_WIPED") != nullptr) {  // NOLINT(concurrency-mt-unsafe)
    vorlask::wipe_freed_memory(argv);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
