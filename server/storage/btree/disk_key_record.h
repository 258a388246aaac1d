#pragma once
// The key record of the disk index: one per stored key, packed from the
// node's end downward.
//   0       total length of the record, this field included (2 bytes)
//   2       column directory, one offset per key column from the record
//           start: 1 byte each when the total length is below 255, else 2;
//           0 marks a NULL column
//   2 + dir column data in column order, non-NULL columns only, by the
//           column's declared type: the fixed-width numbers of the numeric
//           keys, DECIMAL packed at its own length, every text or byte
//           string as (length + 1) in 2 bytes, the bytes, a 0 byte.
// An empty text ('') takes 3 bytes and stays distinct from NULL.
#include <cstdint>

#include "core/collation/collation.h"
#include "core/values/cell/value_cell.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {

inline constexpr int32_t kMaxKeyRecordLength = 4096;
// Records of this length and above take the two-byte directory.
inline constexpr int32_t kWideDirectoryLength = 255;

struct DiskKeyColumn {
  ValueType type = ValueType::Varchar;
  TextOrder text_order = TextOrder::kCollation;  // how its texts order (the index's key part)
  bool is_unsigned = false;  // an UNSIGNED integer column
};

struct DiskKeyColumns {
  int32_t count = 0;
  DiskKeyColumn columns[kMaxKeyConditions];
};

// Bytes of the record for the list's upper-bound cells: kKeySizeInvalid
// above kMaxKeyRecordLength, kInvalidDataType for a value its column
// cannot take.
[[nodiscard]] int32_t GetKeyRecordLength(const DiskKeyColumns& columns, const KeyConditionList& list,
                                         int32_t* length);
// Writes the record of `length` bytes (from GetKeyRecordLength) at out.
[[nodiscard]] int32_t BuildKeyRecord(const DiskKeyColumns& columns, const KeyConditionList& list, uint8_t* out,
                                     int32_t length);
// The length a stored record gives itself; 0 when it cannot be a record
// of `columns` inside `room` bytes.
int32_t StoredRecordLength(const DiskKeyColumns& columns, const uint8_t* record, int32_t room);
// Reads column `position` of a record whose length StoredRecordLength
// checked. Texts refer to the record's bytes: valid while the node is
// held. kKeyLevelInvalid for a position beyond the columns, kBadArgument
// for a directory offset or column data outside the record.
[[nodiscard]] int32_t ReadKeyRecordField(const DiskKeyColumns& columns, const uint8_t* record, int32_t position,
                                         ValueCell& cell);

}  // namespace trelun
