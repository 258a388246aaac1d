#pragma once
// The record of one index search or key operation, filled by the caller
// (the table kinds, or an index build) and passed to the key operations of
// every index file.
#include <cstdint>

#include "core/values/cell/value_cell.h"
#include "formats/system_data_id.h"

namespace trelun {

struct IndexInfo;

inline constexpr int kIndexSearchKeyParts = 9;

// One key column of the operation: its column, type and declared length,
// and the value (or the two bounds of a range).
struct IndexSearchKeyPart {
  int32_t column = 0;
  uint8_t value_type = 0;
  int32_t declared_length = 0;
  ValueCell low{};
  ValueCell high{};
};

struct IndexSearchState {
  uint32_t index_id = 0;
  uint8_t key_kind = 0;
  int32_t unique = 0;
  IndexInfo* index = nullptr;
  // On insert the length of the key text to be stored; on delete and undo
  // the file offset of the key's stored text (0 none).
  int64_t stored_key = 0;
  int64_t conflicting_transaction = 0;  // set together with the unique-key wait
  DataID data_id = 0;
  int32_t first_key = 0;
  // The multi-word kinds: where the walk over the text stands.
  int64_t text_position = 0;
  int32_t character_count = 0;
  int64_t text_range_start = 0;
  int64_t text_range_end = 0;
  int32_t part_count = 0;
  IndexSearchKeyPart parts[kIndexSearchKeyParts];
  // A duplicate check that refused the key: the row holding the equal key.
  DataID duplicate_id = 0;
};

}  // namespace trelun
