#pragma once
// Questions answered from an index's keys alone: the smallest or largest
// value of one key column under the leading conditions, and COUNT, MIN and
// MAX offered by the index iterator while it scans.
#include <cstdint>
#include <string>

#include "core/values/cell/value_cell.h"
#include "server/storage/btree/key_conditions.h"
#include "server/storage/btree/key_scan_state.h"
#include "server/storage/btree/range_scan.h"

namespace trelun {

// The smallest (kScanForward) or largest (kScanBackward) value of key
// column `column` among the keys that pass the leading conditions and the
// row check. NULL values are never the boundary.
struct BoundaryKeySearch {
  const KeyConditionList* conditions = nullptr;  // null: the whole index
  int32_t column = 0;
  IScanRowCheck* rows = nullptr;
  const KeyScanState* key_scan = nullptr;
  // A text value is copied here, so that the cell outlives the leaf.
  std::string* text = nullptr;
};

// Aggregate function codes and states.
inline constexpr uint8_t kAggregateCount = 80;
inline constexpr uint8_t kAggregateMin = 82;
inline constexpr uint8_t kAggregateMax = 83;
inline constexpr uint8_t kAggregateFromIndex = 1;
inline constexpr uint8_t kAggregateRowByRow = 2;
inline constexpr uint8_t kAggregateNeverIndex = 3;
inline constexpr uint8_t kAggregateNeverIndexToo = 4;

struct IndexAggregateCall {
  uint8_t function = 0;
  uint8_t state = kAggregateFromIndex;  // in/out
  int32_t argument_column = 0;          // the table column, 0 for COUNT(*)
  const uint8_t* key_fields = nullptr;  // the index's key columns, 0 ends the list
  int32_t key_field_count = 0;
  bool row_by_row = false;              // the executor reads every row
  // The scan checks more than the key: a residual condition or a row
  // check makes COUNT read the rows.
  bool checks_rows = false;
  // Every transaction below it had ended when the snapshot was taken: a
  // leaf changed only below it holds nothing the snapshot does not see.
  int64_t snapshot_low_bound = 0;
  std::string* text = nullptr;          // where a MIN/MAX text value is kept
  bool answered = false;                // out
  bool fall_back = false;               // out: read the rows instead
};

}  // namespace trelun
