// Cost of looking up result code texts, as every error reply does.
#include "core/messages/message_tables.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>

namespace {

void BM_GetErrorTextEnglish(benchmark::State& state) {
  const std::int32_t codes[] = {0, 302, 1501, 8519, 10074, 1311};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(trelun::GetErrorText(trelun::MessageTable::English, codes[i]));
    // Wraps at the table's length, so the six codes take turns and no single text is looked up
    // over and over.
    i = (i + 1) % std::size(codes);
  }
}
BENCHMARK(BM_GetErrorTextEnglish);

void BM_GetErrorTextW(benchmark::State& state) {
  std::int32_t code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(trelun::GetErrorTextW(code));
    // 97 and 10100 share no factor, so the codes run 0, 97, ... 10088, 85, and every value below
    // 10100 comes up once before any repeats.
    code = (code + 97) % 10100;
  }
}
BENCHMARK(BM_GetErrorTextW);

}  // namespace

BENCHMARK_MAIN();
