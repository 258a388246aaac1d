// DECIMAL arithmetic and text parsing against double arithmetic and strtod
// on the same operands.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/tests/support/cells.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

constexpr const char* kLeft = "12345.6789";
constexpr const char* kRight = "987.654321";
constexpr const char* kLongText = "-123456789012345678.901234567890123";

using testing::DecimalCell;

template <int32_t (*Operation)(const DecimalValue&, const DecimalValue&, DecimalValue&)>
void BM_Decimal(benchmark::State& state) {
  ValueCell a = DecimalCell(kLeft);
  ValueCell b = DecimalCell(kRight);
  ValueCell r{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(Operation(a, b, r));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Decimal<DecimalAdd>)->Name("DecimalAdd");

// Sums whose operands lie far apart in scale take the wide path: a term
// 40 places below the other, a zero of a large scale, and 36-digit operands
// at the two ends of the scale range.
void BM_DecimalAddApart(benchmark::State& state, const char* left, const char* right) {
  ValueCell a = DecimalCell(left);
  ValueCell b = DecimalCell(right);
  ValueCell r{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(DecimalAdd(a, b, r));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_DecimalAddApart, far, kLeft, "1e-40")->Name("DecimalAdd/far");
BENCHMARK_CAPTURE(BM_DecimalAddApart, zero, kLeft, "0e-60")->Name("DecimalAdd/zero");
BENCHMARK_CAPTURE(BM_DecimalAddApart, ends, "-123456789012345678901234567890123456e127",
                  "123456789012345678901234567890123456e-127")
    ->Name("DecimalAdd/ends");
BENCHMARK(BM_Decimal<DecimalMultiply>)->Name("DecimalMultiply");
BENCHMARK(BM_Decimal<DecimalDivide>)->Name("DecimalDivide");

template <int kOp>
void BM_Double(benchmark::State& state) {
  double a = std::strtod(kLeft, nullptr);
  double b = std::strtod(kRight, nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    double r = kOp == 0 ? a + b : kOp == 1 ? a * b : a / b;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Double<0>)->Name("DoubleAdd");
BENCHMARK(BM_Double<1>)->Name("DoubleMultiply");
BENCHMARK(BM_Double<2>)->Name("DoubleDivide");

void BM_DecimalFromText(benchmark::State& state, const char* text) {
  ValueCell r{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(DecimalFromText(text, r));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_DecimalFromText, short, kLeft)->Name("DecimalFromText/short");
BENCHMARK_CAPTURE(BM_DecimalFromText, long, kLongText)->Name("DecimalFromText/long");

void BM_DecimalFromDouble(benchmark::State& state, double x) {
  ValueCell cell{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    DecimalFromDouble(x, cell);
    benchmark::DoNotOptimize(cell);
  }
}
BENCHMARK_CAPTURE(BM_DecimalFromDouble, whole, 79528819925327.0)->Name("DecimalFromDouble/whole");
BENCHMARK_CAPTURE(BM_DecimalFromDouble, fraction, 12345.6789)->Name("DecimalFromDouble/fraction");
BENCHMARK_CAPTURE(BM_DecimalFromDouble, third, 1.0 / 3)->Name("DecimalFromDouble/third");

void BM_Strtod(benchmark::State& state, const char* text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    double v = std::strtod(text, nullptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK_CAPTURE(BM_Strtod, short, kLeft)->Name("Strtod/short");
BENCHMARK_CAPTURE(BM_Strtod, long, kLongText)->Name("Strtod/long");

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
