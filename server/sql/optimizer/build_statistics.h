#pragma once
// Building a table's column statistics from a sample of its rows, and
// putting the new record in place of the old one.
#include <cstdint>

#include "core/values/cell/value_cell.h"
#include "server/catalog/dictionary/column_statistics.h"

namespace trelun {

class CDictionaryManage;
struct ObjectInfo;

// At most this many rows are sampled per table.
inline constexpr int32_t kStatisticsSampleRows = 40000;
// Sampled texts are cut to at most this many bytes, at a character boundary.
inline constexpr uint32_t kStatisticsTextBytes = 127;

// Rows of the sample, row after row, `column_count` cells each (the
// table's columns in order). `table_rows` is the table's row count, from
// which the sampling fraction follows.
struct StatisticsSample {
  const ValueCell* cells = nullptr;
  int32_t row_count = 0;
  uint8_t column_count = 0;
  uint64_t table_rows = 0;
};

// Whether a column of this type gets statistics.
bool HasColumnStatistics(uint8_t value_type);

// Estimated distinct values of the whole table from n sampled rows with d
// distinct values at sampling fraction q (0 < q <= 1). Finite, >= d.
int32_t EstimateDistinctValues(int64_t n, int64_t d, double q);

// Fills `stats` from one column's sampled values (any order, NULLs
// included, `count` cells at stride `stride`); q the sampling fraction.
// kOk, or kOutOfMemory with `stats` left empty.
[[nodiscard]] int32_t BuildColumnHistogram(const ValueCell* values, int32_t count, int32_t stride, double q,
                                           ColumnStatistics& stats);

// A new record for `table` from the sample: columns of the types with
// statistics get a ColumnStatistics. *out is null (and kOk returned) when
// the sample is empty or no column has statistics; on kOutOfMemory nothing
// allocated is kept. Only the last kStatisticsSampleRows rows are read.
[[nodiscard]] int32_t BuildTableStatistics(const ObjectInfo& table, const StatisticsSample& sample,
                                           TableStatistics** out);

// Puts `fresh` in place by a release store; it takes over the old
// record's id, and the old record goes to the dictionary's deferred-free
// queue. A null `fresh` keeps the old record.
void InstallTableStatistics(ObjectInfo& table, TableStatistics* fresh, CDictionaryManage& dictionary);
// Builds and installs: an empty sample keeps the old statistics.
[[nodiscard]] int32_t AnalyzeTableSample(ObjectInfo& table, const StatisticsSample& sample,
                                         CDictionaryManage& dictionary);

// Makes the dictionary's release of replaced and dropped tables' statistics
// free them (FreeTableStatistics). Call once at start-up.
void RegisterStatisticsRelease();

}  // namespace trelun
