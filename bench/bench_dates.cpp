// Costs of the date routines that run per row: encoding and decoding day
// numbers, the default text form, reading a literal and TO_CHAR.
#include <benchmark/benchmark.h>

#include "core/dates/date_text.h"
#include "core/dates/date_text_parse.h"
#include "core/dates/day_number.h"
#include "core/dates/format_write.h"
#include "core/memory/arena_pool.h"

namespace trelun {
namespace {

void BM_EncodeDateTime(benchmark::State& state) {
  int32_t day = 1;
  for (auto _ : state) {
    double v;
    benchmark::DoNotOptimize(EncodeDateTime(&v, 2024, 5, day, 10, 30, 45, 123456));
    benchmark::DoNotOptimize(v);
    day = day % 28 + 1;
  }
}
BENCHMARK(BM_EncodeDateTime);

void BM_DecodeDateTime(benchmark::State& state) {
  double v = 45418.4379;
  for (auto _ : state) {
    int32_t y, m, d, h, mi, s, us;
    benchmark::DoNotOptimize(DecodeDateTime(v, &y, &m, &d, &h, &mi, &s, &us));
    benchmark::DoNotOptimize(y + m + d + h + mi + s + us);
    v += 1.0001;
  }
}
BENCHMARK(BM_DecodeDateTime);

void BM_DateTimeToText(benchmark::State& state) {
  char buffer[kDateTimeTextSize];
  double v = 45418.4379;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DateTimeToText(v, buffer, -1));
    v += 1.0001;
  }
}
BENCHMARK(BM_DateTimeToText);

void BM_TextToDateTime(benchmark::State& state) {
  DateTextParts work;
  for (auto _ : state) {
    double v;
    benchmark::DoNotOptimize(TextToDateTime(work, &v, "2024-05-06 10:30:45.123"));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_TextToDateTime);

void BM_ToCharByFormat(benchmark::State& state) {
  CTrelunBufferPool pool(1 << 16);
  ValueCell cell{};
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ToCharByFormat(pool, 45418.4379, "YYYY-MM-DD HH24:MI:SS Dy %v", cell));
    if (++n == 1000) {
      pool.Reset();
      n = 0;
    }
  }
}
BENCHMARK(BM_ToCharByFormat);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
