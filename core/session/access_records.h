#pragma once
// The records an access plan leaves in a statement document for the row
// sources: a chain of IndexAccessRecords, each with the key ranges its
// index is read by. Part of the document's wire format: packed, every
// offset fixed.
#include <cstddef>
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

#pragma pack(push, 1)

// One key part of an index access: the bound of one key column.
//
// Codes: 7 LIKE prefix, 8 IN, 19 <=>, 20 =, 22 >, 23 >=, 24 <, 25 <=,
// 27 [low, high], 28 (low, high], 29 [low, high), 30 (low, high). A
// one-sided code and = keep their bound in `low`; 27 to 30 use both cells.
//
// A text bound's cell holds no pointer: its bytes live in the statement
// arena and the cell's `capacity` word is their handle (the text pointer
// is null, `length` counts the bytes). KeyRangeText resolves it.
struct KeyRange {
  uint8_t column;           // 1-based key column; 255 the row id
  uint8_t code;             // comparison or range code
  uint8_t value_type;       // the key column's value type
  uint8_t empty;            // 1: no key lies in the range (low above high)
  uint8_t reserved4[2];     // zero
  uint8_t low_class;        // expression class of the column side of the low bound's predicate
  uint8_t high_class;       // expression class of the high bound's value
  uint32_t low_expression;  // expression of the low (or only) bound; 0 when computed by the plan
  uint32_t high_expression; // expression of the high bound, 0 none
  ValueCell low;            // the low (or only) bound as computed when the plan was made
  ValueCell high;           // the high bound
};
static_assert(sizeof(KeyRange) == 72);
static_assert(offsetof(KeyRange, code) == 1);
static_assert(offsetof(KeyRange, value_type) == 2);
static_assert(offsetof(KeyRange, empty) == 3);
static_assert(offsetof(KeyRange, reserved4) == 4);
static_assert(offsetof(KeyRange, low_class) == 6);
static_assert(offsetof(KeyRange, high_class) == 7);
static_assert(offsetof(KeyRange, low_expression) == 8);
static_assert(offsetof(KeyRange, high_expression) == 12);
static_assert(offsetof(KeyRange, low) == 16);
static_assert(offsetof(KeyRange, high) == 44);

// One index access of a table: `part_count` KeyRanges follow the record
// (key parts 1, 2, ... of the index, ANDed); records chained by `next` are
// ORed. A record without parts is a full scan of the index. The record
// and its parts take 32 + 72 x n bytes, n at least the index's key column
// count for a full scan.
struct IndexAccessRecord {
  int32_t index_id;          // 0 for a row-id lookup and for a hash-join key group
  uint8_t key_columns[8];    // the index's key columns, 0-terminated
  uint8_t key_type;          // key class of the index; 0 row id; 30 no index
  uint8_t order_flag;        // the index's order flag
  uint8_t uniqueness;        // 1 and 2: a unique index
  uint8_t covering;          // 1: the index holds every column the query needs
  uint8_t part_count;        // key parts that follow; 0 a full index scan
  uint8_t coverage;          // 0 the condition needs other columns; 1 covered; 2 covered with a gap
  uint8_t key_gap;           // 1 with coverage 2
  uint8_t scan_flags;        // kScanBackward, kScanRowsOnce
  uint32_t next;             // handle of the next record of the chain, 0 the last
  int64_t estimated_rows;    // rows this record is expected to read
};
static_assert(sizeof(IndexAccessRecord) == 32);
static_assert(offsetof(IndexAccessRecord, key_columns) == 4);
static_assert(offsetof(IndexAccessRecord, key_type) == 12);
static_assert(offsetof(IndexAccessRecord, order_flag) == 13);
static_assert(offsetof(IndexAccessRecord, uniqueness) == 14);
static_assert(offsetof(IndexAccessRecord, covering) == 15);
static_assert(offsetof(IndexAccessRecord, part_count) == 16);
static_assert(offsetof(IndexAccessRecord, coverage) == 17);
static_assert(offsetof(IndexAccessRecord, key_gap) == 18);
static_assert(offsetof(IndexAccessRecord, scan_flags) == 19);
static_assert(offsetof(IndexAccessRecord, next) == 20);
static_assert(offsetof(IndexAccessRecord, estimated_rows) == 24);

#pragma pack(pop)

// Bits of IndexAccessRecord::scan_flags.
inline constexpr uint8_t kScanBackward = 1;  // read the index from its end (ORDER BY ... DESC)
inline constexpr uint8_t kScanRowsOnce = 2;  // the chain reads several indexes: a row found twice is read once

// The bytes of a record with `parts` key parts.
inline constexpr uint32_t IndexAccessRecordSize(uint32_t parts) {
  return static_cast<uint32_t>(sizeof(IndexAccessRecord) + sizeof(KeyRange) * parts);
}
inline constexpr uint32_t KeyRangeOffset(uint32_t part) {
  return static_cast<uint32_t>(sizeof(IndexAccessRecord) + sizeof(KeyRange) * part);
}

// Key types an access plan adds to those of the index key classes.
inline constexpr uint8_t kKeyTypeRowId = 0;
inline constexpr uint8_t kKeyTypeNoIndex = 30;

// The aggregate hint: byte 6 of an aggregate call's ExprNodeRecord.
inline constexpr size_t kAggregateHintByte = 6;
inline constexpr uint8_t kHintNone = 0;
inline constexpr uint8_t kHintIndexEnd = 1;     // MIN or MAX is the end of the index range
inline constexpr uint8_t kHintEvaluate = 2;     // evaluate row by row
inline constexpr uint8_t kHintCountColumn = 3;  // COUNT of a key column over the range
inline constexpr uint8_t kHintCountRanges = 4;  // COUNT over several ranges of the index

// The arena handle of a text bound's bytes (see KeyRange).
inline uint32_t KeyRangeTextHandle(const ValueCell& cell) { return cell.capacity; }

}  // namespace trelun
