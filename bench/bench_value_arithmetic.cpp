// Per-row value operators of the evaluator: + and * on integers, doubles
// and DECIMALs, the value hash and concatenation.

#include <benchmark/benchmark.h>

#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/value_hash.h"
#include "core/values/conversions/value_text_form.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/operators/value_add.h"
#include "core/values/operators/value_multiply.h"

namespace trelun {
namespace {

using testing::DecimalCell;
using testing::DoubleCell;
using testing::IntCell;
using testing::TextCell;

void RunAdd(benchmark::State& state, ValueCell a, ValueCell b) {
  CTrelunBufferPool pool;
  ValueCell r{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(ValueAdd(r, pool, a, b, static_cast<int32_t>(a.type)));
    benchmark::DoNotOptimize(r);
  }
}
void BM_AddInt(benchmark::State& state) { RunAdd(state, IntCell(123456), IntCell(789)); }
void BM_AddDouble(benchmark::State& state) { RunAdd(state, DoubleCell(1.5), DoubleCell(2.25)); }
void BM_AddDecimal(benchmark::State& state) { RunAdd(state, DecimalCell("12345.6789"), DecimalCell("987.654321")); }
void BM_AddIntegerText(benchmark::State& state) {
  const ValueCell text = TextCell("12345");
  RunAdd(state, IntCell(1), text);
}
BENCHMARK(BM_AddInt);
BENCHMARK(BM_AddDouble);
BENCHMARK(BM_AddDecimal);
BENCHMARK(BM_AddIntegerText);

void BM_MultiplyBigint(benchmark::State& state) {
  ValueCell a = IntCell(123456), b = IntCell(789);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(ValueMultiply(a, b));
  }
}
BENCHMARK(BM_MultiplyBigint);

void BM_HashValue(benchmark::State& state, ValueCell v) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(HashValue(v));
  }
}
BENCHMARK_CAPTURE(BM_HashValue, Int, IntCell(123456));
BENCHMARK_CAPTURE(BM_HashValue, Decimal, DecimalCell("12345.6789"));
BENCHMARK_CAPTURE(BM_HashValue, Double, DoubleCell(12345.6789));
BENCHMARK_CAPTURE(BM_HashValue, WholeDouble, DoubleCell(79528819925327.0));

void BM_ConcatTextInt(benchmark::State& state) {
  CTrelunBufferPool pool;
  const ValueCell text = TextCell("name-");
  const ValueCell number = IntCell(42);
  ValueCell r{};
  int rows = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ValueConcat(text, pool, number, r));
    benchmark::DoNotOptimize(r);
    if (++rows == 4096) {  // as the evaluator resets its row pool
      pool.Reset();
      rows = 0;
    }
  }
}
BENCHMARK(BM_ConcatTextInt);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
