#pragma once
// Per-table column statistics: for each column with statistics an
// equi-depth histogram of its sampled non-NULL values and the 16 values with
// the most sampled rows. Process memory only; a record never changes after
// it is attached to its table, and it is replaced whole.
#include <cstddef>
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr int kMaxHistogramBuckets = 100;
inline constexpr int kFrequentValueSlots = 16;

// Values low..high (both occur in the sample), the fraction of the sampled
// non-NULL rows that lie in the bucket and their number of distinct values.
struct HistogramBucket {
  ValueCell low;
  ValueCell high;
  float fraction;
  int32_t distinct;
};
static_assert(sizeof(HistogramBucket) == 64);
static_assert(offsetof(HistogramBucket, high) == 28 && offsetof(HistogramBucket, fraction) == 56);
static_assert(offsetof(HistogramBucket, distinct) == 60);

// A value and the fraction of the sampled non-NULL rows holding it; an
// empty slot has a value of type 0.
struct FrequentValue {
  ValueCell value;
  float fraction;
};
static_assert(sizeof(FrequentValue) == 32 && offsetof(FrequentValue, fraction) == 28);

struct BucketPosition {
  int32_t index;  // the bucket holding the value, or the first one above it
  bool inside;
};

// Owns its buckets and the text copies in buckets and frequent values.
struct ColumnStatistics {
  uint8_t column = 0;  // 1-based
  uint16_t bucket_count = 0;
  int32_t rows = 0;      // sampled non-NULL rows
  int32_t distinct = 0;  // distinct non-NULL values in the sample
  int32_t estimated_distinct = 0;
  int32_t nulls = 0;
  float equality_selectivity = 0;  // 1 / distinct; 0 for an all-NULL column
  HistogramBucket* buckets = nullptr;
  FrequentValue frequent[kFrequentValueSlots] = {};

  ColumnStatistics() = default;
  ~ColumnStatistics();
  ColumnStatistics(const ColumnStatistics&) = delete;
  ColumnStatistics& operator=(const ColumnStatistics&) = delete;

  // Binary search by the buckets' ends.
  BucketPosition FindBucket(const ValueCell& value) const;
  // Fractions of the sampled non-NULL rows above / below `value`. Never
  // fail; always in [0, 1] (up to float rounding of the fractions).
  double FractionAbove(const ValueCell& value, bool inclusive) const;
  double FractionBelow(const ValueCell& value, bool inclusive) const;
  // The share of one value: its bucket's fraction over its distinct count.
  double EqualFraction(const ValueCell& value) const;
  // 0 when low lies above high.
  double RangeFraction(const ValueCell& low, bool low_inclusive, const ValueCell& high, bool high_inclusive) const;
};

struct TableStatistics {
  uint64_t record_id = 0;  // data id of the stored record; 0 until stored
  uint8_t column_count = 0;
  ColumnStatistics** columns = nullptr;  // column_count entries, null for a column without statistics
};

struct ObjectInfo;

// The table's current record (acquire load), or null. A reader keeps an
// EpochGuard while it uses the record: a replaced record is freed only
// once no guard that could have reached it is left.
const TableStatistics* LoadTableStatistics(const ObjectInfo& table);

// The statistics of 1-based column `column`, or null where the table has
// none for it.
const ColumnStatistics* StatisticsOfColumn(const TableStatistics* statistics, uint32_t column);

// Frees the record, its column records, buckets and text copies. Null is
// fine. Matches the RetireFunction signature of the deferred-free queues.
void FreeTableStatistics(void* statistics);

}  // namespace trelun
