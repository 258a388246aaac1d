#pragma once
// The requests the row operations of a block take and fill.
#include <cstddef>
#include <cstdint>

#include "formats/system_data_id.h"

namespace trelun {

// One row to write: where, its token and its bytes.
struct RowWrite {
  DataID id = 0;
  int16_t check_value = 0;
  int32_t length = 0;
  const uint8_t* data = nullptr;
};

// A slot chosen for a new row.
struct SlotRequest {
  uint8_t flags = 0;  // bit 0: appended (1) or reused from the free chain (0)
  DataID id = 0;
  int32_t length = 0;
};
inline constexpr uint8_t kSlotAppended = 1;

// The rows ReadBlockRows appends: per row {length (int32), DataID (int64),
// bytes}, the 12-byte head unaligned.
struct BlockRowsBuffer {
  uint8_t* buffer = nullptr;
  int32_t capacity = 0;
  int32_t used = 0;
};
inline constexpr int32_t kBlockRowHeadSize = 12;

// A compaction's or a round check's wish.
struct RoundRequest {
  int32_t needed = 0;  // bytes the caller needs free
  uint8_t mode = 0;    // 1: also rebuild when fewer bytes are free
  uint8_t round = 0;
};

// Round argument that keeps a block's round and slot count.
inline constexpr uint8_t kKeepRound = 255;

// What CheckUnique learns of the row an index entry names.
struct UniqueCheck {
  int64_t wait_for = 0;   // a running writer's stamp to wait for, 0 none
  uint8_t not_found = 1;  // 0: the row stands in the way of the key
};

// Where a check of one block sends its caller next: the place and token of
// a row that migrated; target 0 when the check is done.
struct RowOnward {
  DataID target = 0;
  int16_t token = 0;
};

// Modes of CheckUnique.
inline constexpr uint8_t kUniqueWaitsOnly = 0;  // only a running writer to wait for
inline constexpr uint8_t kUniqueFindRow = 1;    // whether the row stands in the way

// Modes of CheckRecordValid.
inline constexpr uint8_t kValidHoldsKey = 0;  // the row the reader sees still holds the key
inline constexpr uint8_t kValidExists = 1;    // the reader sees a row

}  // namespace trelun
