#pragma once
// The stored form of a table's column statistics: the variable data of a
// kind-15 slot. All offsets count from the first byte of the data; integers
// are little-endian. Writers put, behind the head and the column offset
// table, each column's block, then its bucket table, then the values of its
// frequent values and of its buckets in that order; readers go by the
// offsets alone and check every one against the data.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct StatisticsDataHead {
  int32_t object_id;
  uint8_t reserved_4;
  uint8_t object_kind;    // the kind of the descriptor the statistics belong to
  uint8_t column_count;   // column entries: one per slot of the field array
  uint8_t reserved_7;
  uint32_t column_table;  // offset of the column offset table (12)
};

// The first byte alone when the column has no statistics.
struct ColumnStatisticsEntry {
  uint8_t present;        // 1 with statistics, 0: the entry ends here
  uint8_t column;         // 1-based, the entry's position in the table
  uint8_t reserved_2;
  uint16_t bucket_count;
  int32_t rows;           // sampled non-NULL rows
  int32_t distinct;
  int32_t estimated_distinct;
  int32_t nulls;
  float equality_selectivity;
  struct {
    uint32_t value;       // offset of the value; 0: the slot is empty
    float fraction;       // the share of the sampled non-NULL rows
  } frequent[16];
  uint32_t bucket_table;  // offset of bucket_count StatisticsBucketEntry
};

struct StatisticsBucketEntry {
  uint32_t low;           // offsets of the bounds; 0: no value
  uint32_t high;
  float fraction;
  int32_t distinct;
};

#pragma pack(pop)

static_assert(sizeof(StatisticsDataHead) == 12);
static_assert(offsetof(StatisticsDataHead, object_kind) == 5);
static_assert(offsetof(StatisticsDataHead, column_count) == 6);
static_assert(offsetof(StatisticsDataHead, column_table) == 8);
static_assert(sizeof(ColumnStatisticsEntry) == 157);
static_assert(offsetof(ColumnStatisticsEntry, column) == 1);
static_assert(offsetof(ColumnStatisticsEntry, bucket_count) == 3);
static_assert(offsetof(ColumnStatisticsEntry, rows) == 5);
static_assert(offsetof(ColumnStatisticsEntry, distinct) == 9);
static_assert(offsetof(ColumnStatisticsEntry, estimated_distinct) == 13);
static_assert(offsetof(ColumnStatisticsEntry, nulls) == 17);
static_assert(offsetof(ColumnStatisticsEntry, equality_selectivity) == 21);
static_assert(offsetof(ColumnStatisticsEntry, frequent) == 25);
static_assert(offsetof(ColumnStatisticsEntry, bucket_table) == 153);
static_assert(sizeof(StatisticsBucketEntry) == 16);
static_assert(offsetof(StatisticsBucketEntry, fraction) == 8);

// A stored value: its cell type byte, then
// - a text (VARCHAR): the collation byte, a length byte up to
//   kShortStatisticsText or kLongStatisticsTextMark and a uint32 length,
//   then the bytes;
// - a DECIMAL: bytes 1 to 23 of its cell (head and limbs);
// - any other number, date or time: bytes 1 to 15 of its cell (flags and
//   payload); an ENUM or SET member's column definition is the table's,
//   set again when it is read.
inline constexpr uint32_t kShortStatisticsText = 250;
inline constexpr uint8_t kLongStatisticsTextMark = 255;
inline constexpr uint32_t kStatisticsDecimalBytes = 23;
inline constexpr uint32_t kStatisticsNumberBytes = 15;

}  // namespace trelun
