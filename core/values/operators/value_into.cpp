#include "core/values/operators/value_into.h"

#include <algorithm>

#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/operators/arith_result.h"
#include "core/values/operators/value_multiply.h"

namespace trelun {
namespace {

// Fraction digits an average keeps beyond those of its sum, and at most.
constexpr int kAverageExtraScale = 4;
constexpr int kAverageMaxScale = 30;

using Operation = int32_t (*)(const ValueCell&, const ValueCell&, ValueCell&);

[[nodiscard]] int32_t Into(Operation operation, ValueCell& destination, CTrelunBufferPool& pool, const ValueCell& a,
                           const ValueCell& b) {
  ValueCell result{};
  const int32_t code = operation(a, b, result);
  CopyValue(destination, pool, result);
  result.ReleaseBuffer();
  return code;
}

}  // namespace

int32_t ValueMultiplyInto(ValueCell& destination, CTrelunBufferPool& pool, const ValueCell& a, const ValueCell& b) {
  return Into(MultiplyValues, destination, pool, a, b);
}

int32_t ValueDivideInto(ValueCell& destination, CTrelunBufferPool& pool, const ValueCell& a, const ValueCell& b) {
  return Into(DivideValues, destination, pool, a, b);
}

int32_t ValueModuloInto(ValueCell& destination, CTrelunBufferPool& pool, const ValueCell& a, const ValueCell& b) {
  return Into(ModuloValues, destination, pool, a, b);
}

void FinishAverage(ValueCell& cell, CTrelunBufferPool& pool) {
  if (cell.average_mark != kAverageMark) return;
  cell.average_mark = 0;
  const uint32_t rows = cell.row_count;
  if (rows == 0 && (cell.type == ValueType::Int || cell.type == ValueType::Bigint ||
                    cell.type == ValueType::Double || cell.type == ValueType::Decimal)) {
    SetArithNull(cell);
    return;
  }
  switch (cell.type) {
    case ValueType::Int:
    case ValueType::Bigint:
      SetArithDouble(cell, static_cast<double>(cell.Bigint()) / rows, ValueType::Double);
      break;
    case ValueType::Double:
      SetArithDouble(cell, cell.Double() / rows, ValueType::Double);
      break;
    case ValueType::Decimal: {
      // As MySQL's AVG: four fraction digits more than the sum has (its
      // div_precision_increment), at most 30, rounded half away from zero.
      const int scale = std::min(std::max<int>(cell.scale, 0) + kAverageExtraScale, kAverageMaxScale);
      const uint8_t owner_mark = cell.reserved1;
      ValueCell count{};
      DecimalFromBigint(rows, count);
      (void)ValueDivideInto(cell, pool, cell, count);  // a DECIMAL quotient fails only as NULL
      ValueCell average{};
      if (cell.type == ValueType::Decimal && DecimalRescale(cell, average, static_cast<int8_t>(scale), true) == kOk) {
        cell = average;
      }
      cell.reserved1 = owner_mark;  // the owner's mark of the cell
      break;
    }
    default:
      break;
  }
}

}  // namespace trelun
