#include "core/values/operators/value_into.h"

#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_shown_scale.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/operators/arith_result.h"
#include "core/values/operators/value_multiply.h"

namespace trelun {
namespace {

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
      // An exact quotient, as MySQL's AVG: four fraction digits more than
      // the sum has, rounded to them once.
      const uint8_t owner_mark = cell.reserved1;
      ValueCell count{};
      DecimalFromBigint(rows, count);
      (void)ValueDivideInto(cell, pool, cell, count);  // a DECIMAL quotient fails only as NULL
      const ValueCell mean = ShownDecimal(cell);
      SetArithDecimal(cell, mean);
      cell.reserved1 = owner_mark;  // the owner's mark of the cell
      break;
    }
    default:
      break;
  }
}

}  // namespace trelun
