/*
 * Estimates how many distinct values a key prefix holds, from the row count alone for a complete
 * unique key and otherwise from per-column statistics capped by that count.
 */
#include "server/catalog/views/key_cardinality.h"

#include <algorithm>

#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/column_statistics.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {

std::optional<int64_t> KeyCardinality(const ObjectInfo& object, const IndexInfo& index, int part) {
  const auto rows = static_cast<int64_t>(std::min<uint64_t>(StoredRowCount(object), INT64_MAX));
  const bool unique = index.m_nIndexKind == kPrimaryIndexKind || index.m_nIndexKind == kUniqueIndexKind;
  if (unique && part + 1 >= KeyColumnCount(index)) return rows;
  // Held until return, because the statistics are read through a raw pointer.
  EpochGuard epoch;
  const TableStatistics* statistics = LoadTableStatistics(object);
  double product = 1;
  for (int k = 0; k <= part; ++k) {
    const uint8_t column = index.m_nKeyFields[k];
    const ColumnStatistics* stats = column == kKeyOnJsonColumn ? nullptr : StatisticsOfColumn(statistics, column);
    if (stats == nullptr) return std::nullopt;
    product *= std::max(1, stats->estimated_distinct + (stats->nulls > 0 ? 1 : 0));
    // With 1000 rows, counts of 20 and 41 give 820, while 20 and 60 reach the cap and give 1000.
    // Later columns then need no statistics.
    if (product >= static_cast<double>(rows)) return rows;
  }
  return std::min(rows, static_cast<int64_t>(product));
}

}  // namespace trelun
