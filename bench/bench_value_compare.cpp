// The comparison predicates on the pairs that index keys, sorting and joins
// meet most, and the conversions that built-in functions run per row.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal_text.h"

namespace {

using trelun::ValueCell;
using trelun::ValueType;
using trelun::testing::BlobCell;
using trelun::testing::DecimalCell;
using trelun::testing::IntCell;
using trelun::testing::TextCell;

constexpr int kCells = 4096;

template <typename MakeA, typename MakeB>
void ComparePairs(benchmark::State& state, MakeA make_a, MakeB make_b) {
  std::vector<ValueCell> a;
  std::vector<ValueCell> b;
  for (int i = 0; i < kCells; ++i) {
    a.push_back(make_a(i));
    b.push_back(make_b(i));
  }
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(trelun::CompareLess(a[i], b[i]));
    i = (i + 1) & (kCells - 1);
  }
}

const char* const kWords[] = {"apple", "Apple pie", "banana", "北京", "北京市", "上海", "zebra", "Zebra crossing"};

void BM_IntAgainstInt(benchmark::State& state) {
  ComparePairs(state, [](int i) { return IntCell(i * 7919 % 1000); }, [](int i) { return IntCell(i * 104729 % 1000); });
}
BENCHMARK(BM_IntAgainstInt);

void BM_TextAgainstText(benchmark::State& state) {
  ComparePairs(state, [](int i) { return TextCell(kWords[i % 8]); }, [](int i) { return TextCell(kWords[(i * 5) % 8]); });
}
BENCHMARK(BM_TextAgainstText);

void BM_BinaryTextAgainstText(benchmark::State& state) {
  ComparePairs(state, [](int i) { return TextCell(kWords[i % 8], trelun::kCollationBinary); }, [](int i) { return TextCell(kWords[(i * 5) % 8]); });
}
BENCHMARK(BM_BinaryTextAgainstText);

void BM_BlobAgainstBlob(benchmark::State& state) {
  ComparePairs(state, [](int i) { return BlobCell(kWords[i % 8], static_cast<uint32_t>(std::strlen(kWords[i % 8]))); }, [](int i) { return BlobCell(kWords[(i * 5) % 8], static_cast<uint32_t>(std::strlen(kWords[(i * 5) % 8]))); });
}
BENCHMARK(BM_BlobAgainstBlob);

void BM_DecimalAgainstInt(benchmark::State& state) {
  ComparePairs(state, [](int) { return DecimalCell("12345.678"); }, [](int i) { return IntCell(12000 + i); });
}
BENCHMARK(BM_DecimalAgainstInt);

void BM_IntAgainstNumericText(benchmark::State& state) {
  ComparePairs(state, [](int i) { return IntCell(i); }, [](int) { return TextCell("2047.5"); });
}
BENCHMARK(BM_IntAgainstNumericText);

void BM_ConvertIntToText(benchmark::State& state) {
  trelun::CTrelunBufferPool pool;
  const ValueCell source = IntCell(-1234567);
  ValueCell destination{};
  int rows = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(trelun::ConvertValueTo(source, &pool, ValueType::Varchar, destination, false));
    if (++rows == 100000) {  // a statement's pool is reset between statements
      state.PauseTiming();
      pool.Reset();
      rows = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ConvertIntToText);

void BM_ConvertTextToDouble(benchmark::State& state) {
  const ValueCell source = TextCell("-12345.6789e-2");
  ValueCell destination{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(trelun::ConvertOperand(source, ValueType::Double, destination, false));
  }
}
BENCHMARK(BM_ConvertTextToDouble);

}  // namespace

BENCHMARK_MAIN();
