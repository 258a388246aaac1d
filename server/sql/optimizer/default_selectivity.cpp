/*
 * Guesses the share of rows a comparison keeps by code and table size alone. Big tables get fixed
 * shares, while small ones mostly get one or two rows divided by the row count, which the fallback
 * helper keeps at 1 or more.
 */
#include "server/sql/optimizer/default_selectivity.h"

#include <algorithm>

#include "server/catalog/dictionary/object_info.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
uint64_t TableRowsOrDefault(const ObjectInfo* table) {
  if (table == nullptr || table->m_pRowCount == nullptr) return kRowsWithoutCounter;
  // An empty table counts as one row so that every share stays finite.
  return std::max<uint64_t>(StoredRowCount(*table), 1);
}

double DefaultSelectivity(uint8_t comparison, const ObjectInfo* table, int32_t in_list_length) {
  const auto rows = static_cast<double>(TableRowsOrDefault(table));
  switch (comparison) {
    case kSelectIn: {
      const double items = std::max(in_list_length, 0);
      // A negative length counts as 0 items. Five items give 5 / 100 = 0.05 on 100 rows and 0.02 *
      // 5 = 0.1 on 1000 rows, where 13 items reach the cap of 0.25.
      if (rows < 256) return std::min(items / rows, 1.0);
      return std::min(0.02 * items, 0.25);
    }
    case kSelectNotIn:
    case kKindIsNotNull:
      return 0.8;
    case kSelectNullSafeEqual:
    case kKindEqual:
    case kKindIsNull:
      return rows > 64 ? 0.02 : 1.0 / rows;
    case kKindBetween:
    case kKindBetweenOpenLow:
    case kKindBetweenOpenHigh:
    case kKindBetweenOpen:
      if (rows < 8) return 1.0 / rows;
      return rows >= 256 ? 0.1 : 2.0 / rows;
    case kSelectAlwaysTrue:
      return 1;
    case kSelectAlwaysFalse:
      return 0;
    case kSelectExists:
    case kSelectNotExists:
      return 0.33;
    default:
      if (rows < 4) return 1.0 / rows;
      return rows < 8 ? 2.0 / rows : 0.33;
  }
}

}  // namespace trelun
