#include "server/sql/binder/operator_result_type.h"

#include "core/common/result_codes.h"

namespace trelun {
namespace {

// Operands that make arithmetic approximate: DOUBLE, and text, which is
// read as a number of any form. Hexadecimal literals are integers.
bool Approximate(ValueType type) {
  switch (type) {
    case ValueType::Double:
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Blob:
    case ValueType::Json:
      return true;
    default:
      return false;
  }
}

ValueType Arithmetic(ValueType left, ValueType right, bool division) {
  if (left == ValueType::None || right == ValueType::None) return ValueType::None;
  if (Approximate(left) || Approximate(right)) return ValueType::Double;
  if (division || left == ValueType::Decimal || right == ValueType::Decimal) return ValueType::Decimal;
  return ValueType::Bigint;
}

ValueType Negation(ValueType operand) {
  if (operand == ValueType::None) return ValueType::None;
  if (Approximate(operand)) return ValueType::Double;
  if (operand == ValueType::Decimal) return ValueType::Decimal;
  return ValueType::Bigint;
}

bool GivesTruth(uint8_t op) {
  switch (op) {
    case 7:   // LIKE
    case 8:   // IN
    case 9:   // NOT IN
    case 10:  // EXISTS
    case 11:  // NOT EXISTS
    case 16:  // NOT LIKE
    case 19:  // <=>
    case 33:  // = PRIOR
    case 40:  // AND
    case 41:  // OR
    case 44:  // XOR
      return true;
    default:
      return op >= 20 && op <= 30;  // comparisons and ranges
  }
}

}  // namespace

int32_t OperatorResultType(uint8_t op, ValueType left, ValueType right, ValueType& type) {
  using namespace node_operator;
  const bool rownum = left == kRownumType || right == kRownumType;
  if (op == kNone || op == kParenthesis) {
    type = rownum ? kRownumType : left;
    return kOk;
  }
  if (op == kIs || op == kIsNot || op == kNot || op == kLogicalNot) {
    type = ValueType::Int;
    return kOk;
  }
  type = ValueType::None;
  if (rownum) return kSelectDataIncompatible;
  if (GivesTruth(op)) {
    type = ValueType::Int;
  } else if (op == kAdd || op == kSubtract || op == kMultiply || op == kModulo) {
    type = Arithmetic(left, right, false);
  } else if (op == kDivide) {
    type = Arithmetic(left, right, true);
  } else if (op == kReverseSubtract) {
    // right minus left; alone, the minus sign of its operand
    type = right == ValueType::None ? Negation(left) : Arithmetic(left, right, false);
  } else if (op == kIntegerDivide || op == kBitNot || (op >= kFirstBitOperator && op <= kLastBitOperator)) {
    type = ValueType::Bigint;
  } else if (op == kConcatenate || op == kJsonUnquoteArrow) {
    type = ValueType::Varchar;
  } else if (op == kJsonArrow) {
    type = ValueType::Json;
  } else if (op == kAssign) {
    type = right;
  } else {
    type = left;  // a row constructor and the rest: the first operand's
  }
  return kOk;
}

ValueType ColumnExpressionType(ValueType declared) {
  switch (declared) {
    case ValueType::TinyInt:
    case ValueType::SmallInt:
      return ValueType::Int;
    case ValueType::Char:
    case ValueType::Clob:
      return ValueType::Varchar;
    default:
      return declared;
  }
}

}  // namespace trelun
