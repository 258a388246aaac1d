// A 20-column table's column statistics (10 INT and 10 VARCHAR columns of
// 100 buckets and 16 frequent values each, texts of 40 bytes) put into
// their stored form, and rewritten in place in an in-memory system file as
// a second ANALYZE stores them (the journal and the record walk, the save
// a stand-in). The baseline is a memcpy of the same number of bytes: the
// least any store of them costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/statistics_data.h"
#include "server/catalog/schema/statistics_records.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "server/catalog/tests/support/statistics_samples.h"
#include "server/sql/tests/support/parsed_create_table.h"

namespace {

using namespace trelun;

constexpr int kColumns = 20;
constexpr int kValues = 100;

struct Stand {
  testing::SchemaScratch scratch;
  testing::OwnedStatistics stats;
  ObjectInfo* table = nullptr;
  std::vector<uint8_t> data;

  Stand() {
    std::string create = "CREATE TABLE t (";
    for (int c = 0; c < kColumns; ++c) {
      if (c != 0) create += ", ";
      create += "c" + std::to_string(c) + (c % 2 == 0 ? " INT" : " VARCHAR(100)");
    }
    create += ")";
    testing::ParsedCreateTable parsed(0);
    if (parsed.Parse(create) != kOk || scratch.Create(parsed.call(0x2000)) != kOk) return;
    table = scratch.dictionary.FindObject("t", 0);
    const size_t slots = table->m_nFieldArraySize > table->m_nFieldNum ? table->m_nFieldArraySize : table->m_nFieldNum;
    std::vector<ColumnStatistics*> columns;
    for (int c = 0; c < kColumns; ++c) {
      std::vector<ValueCell> values;
      for (int v = 0; v < kValues; ++v) {
        values.push_back(c % 2 == 0 ? testing::IntCell(v * 37 + c)
                                    : testing::TextCell(std::string(40, static_cast<char>('a' + v % 26)) +
                                                        std::to_string(v)));
      }
      ColumnStatistics* column = testing::ColumnOf(static_cast<uint8_t>(c + 1), values);
      for (int f = 1; f < kFrequentValueSlots; ++f) {
        column->frequent[f].value = testing::CopyCell(column->buckets[f].low);
        column->frequent[f].fraction = 0.01f;
      }
      columns.push_back(column);
    }
    stats.reset(testing::StatisticsOf(columns, slots));
    data.resize(StatisticsDataSize(*stats));
    if (StoreTableStatistics(scratch.services, 0x3000, *table, *stats) != kOk) table = nullptr;
  }
};

Stand& Shared() {
  static Stand stand;
  return stand;
}

void BM_SerializeStatistics(benchmark::State& state) {
  Stand& stand = Shared();
  if (stand.table == nullptr) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(SerializeStatisticsData(*stand.table, *stand.stats, stand.data));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stand.data.size()));
}
BENCHMARK(BM_SerializeStatistics);

void BM_RewriteStatistics(benchmark::State& state) {
  Stand& stand = Shared();
  if (stand.table == nullptr) {
    state.SkipWithError("setup failed");
    return;
  }
  int64_t stamp = 0x4000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(StoreTableStatistics(stand.scratch.services, ++stamp, *stand.table, *stand.stats));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stand.data.size()));
}
BENCHMARK(BM_RewriteStatistics);

void BM_MemcpyBaseline(benchmark::State& state) {
  Stand& stand = Shared();
  std::vector<uint8_t> from(stand.data.size(), 0x5A);
  for (auto _ : state) {
    std::memcpy(stand.data.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stand.data.size()));
}
BENCHMARK(BM_MemcpyBaseline);

}  // namespace

BENCHMARK_MAIN();
