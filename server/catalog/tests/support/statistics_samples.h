#pragma once
// Column statistics made by hand, as ANALYZE leaves them: for tests of
// their stored form, fuzz targets and benchmarks. Free of the test
// framework.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/column_statistics.h"

namespace trelun::testing {

inline ValueCell IntCell(int32_t v) {
  ValueCell cell{};
  SetValueInt(cell, v);
  return cell;
}

// A text that owns its copy, as the statistics' texts do.
inline ValueCell TextCell(const std::string& text) {
  ValueCell cell{};
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  SetTextValue(cell, copy, static_cast<uint32_t>(text.size()));
  cell.collation = 33;
  return cell;
}

// A copy that owns its own text.
inline ValueCell CopyCell(const ValueCell& v) {
  return v.type == ValueType::Varchar ? TextCell(std::string(v.Text(), v.length)) : v;
}

// One column's statistics over `values` (taken over) in order, one bucket
// per value, the first value also the most frequent.
inline ColumnStatistics* ColumnOf(uint8_t number, const std::vector<ValueCell>& values) {
  auto* column = new ColumnStatistics();
  const auto count = static_cast<int32_t>(values.size());
  column->column = number;
  column->rows = count * 3;
  column->distinct = count;
  column->estimated_distinct = count * 2;
  column->nulls = 7;
  column->equality_selectivity = 1.0f / static_cast<float>(count);
  column->bucket_count = static_cast<uint16_t>(count);
  column->buckets = new HistogramBucket[values.size()]();
  for (size_t k = 0; k < values.size(); ++k) {
    column->buckets[k].low = values[k];
    column->buckets[k].high = CopyCell(values[k]);
    column->buckets[k].fraction = 1.0f / static_cast<float>(count);
    column->buckets[k].distinct = 1;
  }
  column->frequent[0].value = CopyCell(values[0]);
  column->frequent[0].fraction = 0.25f;
  return column;
}

// A record of `slots` column entries, the ones not given without statistics.
inline TableStatistics* StatisticsOf(std::vector<ColumnStatistics*> columns, size_t slots) {
  columns.resize(slots, nullptr);
  auto* stats = new TableStatistics();
  stats->column_count = static_cast<uint8_t>(columns.size());
  stats->columns = new ColumnStatistics*[columns.size()];
  for (size_t k = 0; k < columns.size(); ++k) stats->columns[k] = columns[k];
  return stats;
}

struct StatisticsDeleter {
  void operator()(TableStatistics* stats) const { FreeTableStatistics(stats); }
};
using OwnedStatistics = std::unique_ptr<TableStatistics, StatisticsDeleter>;

// Statistics of a table whose first column is an INT and second a text:
// `values` values in each, the texts `length` bytes long.
inline OwnedStatistics SampleStatistics(size_t slots, int values, size_t length) {
  std::vector<ValueCell> ids;
  std::vector<ValueCell> names;
  for (int k = 0; k < values; ++k) {
    ids.push_back(IntCell(k * 10 - 5));
    names.push_back(TextCell(std::string(length, static_cast<char>('a' + k % 26))));
  }
  return OwnedStatistics(StatisticsOf({ColumnOf(1, ids), ColumnOf(2, names)}, slots));
}

}  // namespace trelun::testing
