// Building a table's column statistics from a 40,000-row sample, against
// the plain way a C++ programmer would get an equi-depth histogram of the
// same values: std::sort of the integers, then cuts every rows/100 rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/catalog/dictionary/column_statistics.h"

namespace {

constexpr int kRows = 40000;

int32_t SampleValue(int i) { return static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % 4001); }

void BM_BuildTableStatistics(benchmark::State& state) {
  trelun::ObjectInfo* table = trelun::NewObjectInfo();
  trelun::FieldInfo field{};
  field.m_nFieldNo = 1;
  field.m_nValueType = static_cast<uint8_t>(trelun::ValueType::Int);
  table->m_pFieldInfo = &field;
  table->m_nFieldArraySize = 1;
  std::vector<trelun::ValueCell> cells(kRows);
  for (int i = 0; i < kRows; ++i) trelun::SetValueInt(cells[static_cast<size_t>(i)], SampleValue(i));
  const trelun::StatisticsSample sample{cells.data(), kRows, 1, kRows};
  for (auto _ : state) {
    trelun::TableStatistics* fresh = nullptr;
    if (trelun::BuildTableStatistics(*table, sample, &fresh) != 0) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(fresh);
    trelun::FreeTableStatistics(fresh);
  }
  table->m_pFieldInfo = nullptr;
  trelun::ReleaseObjectDescriptor(table);
}
BENCHMARK(BM_BuildTableStatistics)->Unit(benchmark::kMicrosecond);

struct PlainBucket {
  int32_t low;
  int32_t high;
  double fraction;
};

void BM_SortAndPlainEquiDepth(benchmark::State& state) {
  std::vector<int32_t> source(kRows);
  for (int i = 0; i < kRows; ++i) source[static_cast<size_t>(i)] = SampleValue(i);
  std::vector<int32_t> values;
  std::vector<PlainBucket> buckets;
  for (auto _ : state) {
    values = source;
    std::sort(values.begin(), values.end());
    buckets.clear();
    const size_t per_bucket = values.size() / 100;
    for (size_t start = 0; start < values.size(); start += per_bucket) {
      const size_t end = std::min(start + per_bucket, values.size());
      buckets.push_back({values[start], values[end - 1], static_cast<double>(end - start) / values.size()});
    }
    benchmark::DoNotOptimize(buckets.data());
  }
}
BENCHMARK(BM_SortAndPlainEquiDepth)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
