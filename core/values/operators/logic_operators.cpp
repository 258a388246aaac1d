#include "core/values/operators/logic_operators.h"

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/operators/truth_values.h"

namespace trelun {
namespace {

// The core operators write into a cell that is no operand.
template <typename Operator>
int32_t Binary(Operator op, const ValueCell& left, const ValueCell& right, ValueCell& result) {
  ValueCell answer{};
  op(left, right, answer);
  ReplaceValue(result, answer);
  return kOk;
}

}  // namespace

int32_t EvaluateAnd(CTrelunBufferPool&, const ValueCell& left, const ValueCell& right, ValueCell& result) {
  return Binary(LogicalAnd, left, right, result);
}

int32_t EvaluateOr(CTrelunBufferPool&, const ValueCell& left, const ValueCell& right, ValueCell& result) {
  return Binary(LogicalOr, left, right, result);
}

int32_t EvaluateXor(CTrelunBufferPool&, const ValueCell& left, const ValueCell& right, ValueCell& result) {
  return Binary(LogicalXor, left, right, result);
}

int32_t EvaluateNot(CTrelunBufferPool&, const ValueCell& operand, ValueCell& result) {
  ValueCell answer{};
  LogicalNot(operand, answer);
  ReplaceValue(result, answer);
  return kOk;
}

}  // namespace trelun
