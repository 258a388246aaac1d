/*
 * Times JoinPath on one fixed root and relative path, keeping each result from being optimized
 * away.
 */
#include "platform/paths.h"

#include <benchmark/benchmark.h>

static void BM_JoinPath(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(trelun::platform::JoinPath("/var/lib/trelun/", "Data/Trelun/TrelunDataFile.dbf"));
  }
}
BENCHMARK(BM_JoinPath);

BENCHMARK_MAIN();
