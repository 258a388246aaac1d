#include <benchmark/benchmark.h>

#include <cstring>

#include "core/text/sql_mode.h"
#include "core/text/text_compare.h"

namespace {

void BM_StrCompareNoCase(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(trelun::StrCompareNoCase("auto_increment_increment", "AUTO_INCREMENT_INCREMENT"));
  }
}
BENCHMARK(BM_StrCompareNoCase);

void BM_CompareUtf8Text(benchmark::State& state) {
  const char* a = "The quick brown fox jumps over the lazy dog 数据库";
  const char* b = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 数据表";
  size_t la = std::strlen(a) + 1;
  size_t lb = std::strlen(b) + 1;
  for (auto _ : state) benchmark::DoNotOptimize(trelun::CompareUtf8Text(a, la, b, lb, false));
}
BENCHMARK(BM_CompareUtf8Text);

void BM_ParseSqlMode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(trelun::ParseSqlMode(trelun::kDefaultSqlModeText));
}
BENCHMARK(BM_ParseSqlMode);

}  // namespace

BENCHMARK_MAIN();
