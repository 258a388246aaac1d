#pragma once
// Adding and deleting dictionary records in a block, by the writers' rules:
// a record is appended at the end of the fixed area with the block's next
// record number, its variable data goes into one piece at the bottom of the
// variable area, and a deleted record keeps its space until compaction.
// Every change is stamped (system_file_stamp.h).
#include <cstdint>
#include <span>

#include "formats/system_file.h"
#include "formats/system_file_image.h"

namespace trelun {

// What a write of one record needs from AllocateSystemBlock: the fixed
// record and, when it has variable data, one piece for it.
constexpr int32_t SystemWriteSize(int32_t record_size, int32_t variable_length, bool has_piece) {
  return record_size + (has_piece ? PieceAllocation(variable_length) : 0);
}

struct AddedRecord {
  int32_t position = 0;       // index among the block's fixed records
  int32_t record_number = 0;  // for a database block: the slot
  int32_t offset = 0;         // of the fixed record, from the block start
};

// Appends `fixed` (exactly the block's record size; a numbered kind's record
// number is written over its first four bytes) and, for kinds with variable
// data, `variable` as one piece whose offset the record then carries; slot
// kinds always get a piece, since a slot without one reads as deleted.
// 11 when the record and its piece do not fit the free space or the block's
// record numbers are used up (the block is then closed to new records),
// 15 for a damaged block head or a block not of its kind's record size, 17 for variable data above 0x38000 bytes,
// 25 for a record of another size or variable data the kind cannot hold.
[[nodiscard]] int32_t AddSystemRecord(const SystemFileImage& image, uint8_t* block, std::span<const uint8_t> fixed,
                                      std::span<const uint8_t> variable, int64_t timestamp, AddedRecord* added);

// Marks the record at `position` deleted as its kind says. Kinds whose
// variable data compaction repacks also lose their piece offset, so that
// compaction reclaims the data. Deleting the last database record of a
// block also drops the deleted records before it from the end. 9 for a
// position outside the block's records, 15 for a damaged block head or
// a block not of its kind's record size.
[[nodiscard]] int32_t DeleteSystemRecord(const SystemFileImage& image, uint8_t* block, int32_t position,
                                         int64_t timestamp);

}  // namespace trelun
