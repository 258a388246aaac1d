#include "server/catalog/dictionary/column_statistics.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/catalog_base/column_types.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/conversions/value_accessors.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {
namespace {

// Numbers and dates: their position between two bucket ends is measured
// as a number.
bool Measurable(const ValueCell& v) { return GetValueTypeClass(static_cast<uint8_t>(v.type)) == 1; }

// Where `v` lies between low (0) and high (1); the middle when the
// distance has no numeric measure.
double PositionInBucket(const HistogramBucket& b, const ValueCell& v) {
  if (!Measurable(v) || !Measurable(b.low) || !Measurable(b.high)) return 0.5;
  const double low = ValueToDouble(b.low);
  const double span = ValueToDouble(b.high) - low;
  const double at = (ValueToDouble(v) - low) / span;
  if (!std::isfinite(at)) return 0.5;
  return std::clamp(at, 0.0, 1.0);
}

// The share of bucket b on one side of v: `position` is v's place counted
// from that side's end of the bucket.
double PartOfBucket(const HistogramBucket& b, double position, bool inclusive) {
  if (b.distinct <= 1) return inclusive ? b.fraction : 0.0;
  const double k = b.distinct;
  const double values = inclusive ? std::ceil(k * position) : std::floor(k * position);
  return values * b.fraction / k;
}

double SumFractions(const HistogramBucket* buckets, int32_t from, int32_t to) {
  double sum = 0;
  for (int32_t i = from; i < to; ++i) sum += buckets[i].fraction;
  return sum;
}

}  // namespace

ColumnStatistics::~ColumnStatistics() {
  for (int32_t i = 0; i < bucket_count; ++i) {
    buckets[i].low.ReleaseBuffer();
    buckets[i].high.ReleaseBuffer();
  }
  delete[] buckets;
  for (FrequentValue& slot : frequent) slot.value.ReleaseBuffer();
}

BucketPosition ColumnStatistics::FindBucket(const ValueCell& value) const {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(bucket_count) - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (CompareLess(value, buckets[mid].low) == 1) {
      hi = mid - 1;
    } else if (CompareGreater(value, buckets[mid].high) == 1) {
      lo = mid + 1;
    } else {
      return {mid, true};
    }
  }
  return {lo, false};  // the first bucket whose low value is above `value`
}

double ColumnStatistics::FractionAbove(const ValueCell& value, bool inclusive) const {
  const BucketPosition at = FindBucket(value);
  if (!at.inside) return SumFractions(buckets, at.index, bucket_count);
  const HistogramBucket& b = buckets[at.index];
  const double part = PartOfBucket(b, 1.0 - PositionInBucket(b, value), inclusive);
  return part + SumFractions(buckets, at.index + 1, bucket_count);
}

double ColumnStatistics::FractionBelow(const ValueCell& value, bool inclusive) const {
  const BucketPosition at = FindBucket(value);
  if (!at.inside) return SumFractions(buckets, 0, at.index);
  const HistogramBucket& b = buckets[at.index];
  return PartOfBucket(b, PositionInBucket(b, value), inclusive) + SumFractions(buckets, 0, at.index);
}

double ColumnStatistics::EqualFraction(const ValueCell& value) const {
  const BucketPosition at = FindBucket(value);
  if (!at.inside) return 0;
  const HistogramBucket& b = buckets[at.index];
  return b.distinct > 0 ? static_cast<double>(b.fraction) / b.distinct : 0.0;
}

double ColumnStatistics::RangeFraction(const ValueCell& low, bool low_inclusive, const ValueCell& high,
                                       bool high_inclusive) const {
  if (CompareGreater(low, high) == 1) return 0;
  const double share = FractionBelow(high, high_inclusive) - FractionBelow(low, !low_inclusive);
  return std::max(share, 0.0);
}

void FreeTableStatistics(void* statistics) {
  auto* table = static_cast<TableStatistics*>(statistics);
  if (table == nullptr) return;
  if (table->columns != nullptr) {
    for (int32_t i = 0; i < table->column_count; ++i) delete table->columns[i];
    delete[] table->columns;
  }
  delete table;
}

const TableStatistics* LoadTableStatistics(const ObjectInfo& table) {
  return std::atomic_ref<TableStatistics*>(const_cast<TableStatistics*&>(table.m_pStatistics)).load(std::memory_order_acquire);
}

const ColumnStatistics* StatisticsOfColumn(const TableStatistics* statistics, uint32_t column) {
  if (statistics == nullptr || column == 0 || column > statistics->column_count || statistics->columns == nullptr) {
    return nullptr;
  }
  return statistics->columns[column - 1];
}

}  // namespace trelun
