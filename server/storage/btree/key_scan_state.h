#pragma once
// What a key class reads of a range scan when it tests a key the scan
// found (CheckScanKey): the scan's conditions and its row filter.
#include <cstdint>

#include "server/storage/btree/key_conditions.h"

namespace trelun {

// The scan's conditions that the key alone cannot decide, tested on the
// row behind a key (the owning table's handler evaluates them).
class KeyRowFilter {
 public:
  virtual ~KeyRowFilter() = default;
  [[nodiscard]] virtual int32_t RowMatches(int64_t data_id, bool* match) const = 0;
};

struct KeyScanState {
  const KeyConditionList* list = nullptr;
  bool index_only = false;               // the scan reads the index alone: every key that passes matches
  const KeyRowFilter* filter = nullptr;  // null: the scan's table has no row filter to ask
};

}  // namespace trelun
