#include "server/sql/evaluator/variance_steps.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/value_conversions.h"

namespace trelun {
namespace {

// Byte 2 of the accumulator: the kind past this base, clear of AVG's and
// GROUP_CONCAT's marks (0xFF, 0xFE).
constexpr uint8_t kMarkBase = 0xF0;
constexpr size_t kSquaresOffset = offsetof(ValueCell, length);

double Squares(const ValueCell& cell) {
  double v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&cell) + kSquaresOffset, sizeof v);
  return v;
}

void SetSquares(ValueCell& cell, double v) {
  std::memcpy(reinterpret_cast<unsigned char*>(&cell) + kSquaresOffset, &v, sizeof v);
}

uint8_t KindOf(const ValueCell& cell) {
  if (cell.type != ValueType::Double || cell.average_mark <= kMarkBase) return 0;
  const uint8_t kind = static_cast<uint8_t>(cell.average_mark - kMarkBase);
  return IsVarianceKind(kind) ? kind : 0;
}

}  // namespace

int32_t StepVariance(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell& value, uint8_t kind) {
  if (value.type == ValueType::Null || value.type == ValueType::None) return kOk;
  double x = 0;
  if (value.type == ValueType::Double) {
    x = value.Double();
  } else {
    ValueCell number{};
    if (int32_t code = CoerceValueTo(value, &pool, ValueType::Double, number, false); code != kOk) return code;
    if (number.type != ValueType::Double) return kOk;  // no number: passed over as NULL is
    x = number.Double();
  }
  const bool first = accumulator.type == ValueType::None;
  const uint32_t n = first ? 1 : accumulator.row_count + 1;
  const double mean = first ? 0 : accumulator.Double();
  const double squares = first ? 0 : Squares(accumulator);
  const double delta = x - mean;
  const double next_mean = mean + delta / n;
  ValueCell kept = DoubleCell(next_mean, ValueType::Double);
  SetSquares(kept, squares + delta * (x - next_mean));
  kept.row_count = n;
  kept.average_mark = static_cast<uint8_t>(kMarkBase + kind);
  ReplaceValue(accumulator, kept);
  return kOk;
}

void FinishVariance(ValueCell& cell) {
  const uint8_t kind = KindOf(cell);
  if (kind == 0) return;
  const uint32_t n = cell.row_count;
  const bool sample = kind == kVarianceSample || kind == kDeviationSample;
  if (n == 0 || (sample && n < 2)) {
    ReplaceValue(cell, NullCell());
    return;
  }
  const double variance = Squares(cell) / (sample ? n - 1 : n);
  const bool deviation = kind == kDeviationPopulation || kind == kDeviationSample;
  ReplaceValue(cell, DoubleCell(deviation ? std::sqrt(variance) : variance, ValueType::Double));
}

}  // namespace trelun
