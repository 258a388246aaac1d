// Column statistics built from sampled values of one column: any values,
// any order, NULLs anywhere. Whatever the sample, the buckets are ordered
// and disjoint, the counts add up, and every fraction is finite in [0, 1].
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/compare_predicates.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/catalog/dictionary/column_statistics.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace {

using trelun::ValueCell;
using trelun::ValueType;

// One cell of the column's type from the input; 0xFF first makes it NULL.
ValueCell NextCell(trelun::fuzz::FuzzInput& input, uint8_t kind, std::vector<std::string>& texts) {
  ValueCell cell{};
  if (input.Byte() == 0xFF) {
    trelun::SetValueNull(cell);
    return cell;
  }
  switch (kind % 4) {
    case 0:
      trelun::SetValueInt(cell, input.Number<int16_t>());
      break;
    case 1: {
      const double v = static_cast<double>(input.Number<int32_t>()) / 16.0;
      cell.SetDouble(v, ValueType::Double);
      break;
    }
    case 2:  // any bit pattern: NaNs and infinities too
      cell.SetDouble(input.Number<double>(), ValueType::Double);
      break;
    default:
      texts.emplace_back(input.Part());
      cell.SetStringRef(texts.back().data(), static_cast<uint32_t>(texts.back().size()), 0);
      break;
  }
  return cell;
}

bool Fraction(double f) { return std::isfinite(f) && f >= 0 && f <= 1.0 + 1e-4; }

void CheckStructure(const trelun::ColumnStatistics& stats, int32_t count) {
  FUZZ_CHECK(stats.rows + stats.nulls == count);
  FUZZ_CHECK(stats.bucket_count <= trelun::kMaxHistogramBuckets);
  FUZZ_CHECK((stats.bucket_count == 0) == (stats.rows == 0));
  FUZZ_CHECK(stats.estimated_distinct >= stats.distinct);
  double total = 0;
  int32_t distinct = 0;
  for (int32_t i = 0; i < stats.bucket_count; ++i) {
    const trelun::HistogramBucket& b = stats.buckets[i];
    FUZZ_CHECK(b.distinct > 0 && Fraction(b.fraction));
    FUZZ_CHECK(trelun::CompareGreater(b.low, b.high) == 0);
    if (i > 0) FUZZ_CHECK(trelun::CompareLess(stats.buckets[i - 1].high, b.low) == 1);
    total += b.fraction;
    distinct += b.distinct;
  }
  FUZZ_CHECK(distinct == stats.distinct);
  if (stats.rows > 0) FUZZ_CHECK(std::fabs(total - 1.0) < 1e-4);
  for (int32_t i = 1; i < trelun::kFrequentValueSlots; ++i) {
    FUZZ_CHECK(stats.frequent[i].fraction <= stats.frequent[i - 1].fraction);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const uint8_t kind = input.Byte();
  const double q = (input.Byte() + 1) / 256.0;
  std::vector<std::string> texts;
  texts.reserve(size);  // cells refer into the texts: they must not move
  std::vector<ValueCell> cells;
  while (!input.Empty() && cells.size() < 4000) cells.push_back(NextCell(input, kind, texts));
  const int32_t count = static_cast<int32_t>(cells.size());
  trelun::ColumnStatistics stats;
  if (trelun::BuildColumnHistogram(cells.data(), count, 1, q, stats) != 0) return 0;
  CheckStructure(stats, count);
  for (const ValueCell& probe : cells) {
    FUZZ_CHECK(Fraction(stats.FractionAbove(probe, true)) && Fraction(stats.FractionBelow(probe, false)));
    FUZZ_CHECK(Fraction(stats.EqualFraction(probe)));
    FUZZ_CHECK(Fraction(stats.RangeFraction(probe, true, cells[0], false)));
  }
  return 0;
}
