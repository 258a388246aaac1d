#pragma once
// The value type an operator gives, from the types of its operands, as
// MySQL 5.7 types it: comparisons and logic give INT, DIV and the bit
// operators BIGINT, || as concatenation VARCHAR; + - * MOD give DOUBLE
// when an operand is DOUBLE or text, else DECIMAL when one is DECIMAL,
// else BIGINT; / gives DOUBLE or DECIMAL. A ROWNUM reference inside a
// condition (kRownumType) may stand alone, under IS or under NOT only.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// The type of a ROWNUM reference inside a condition: a bound, not a value.
inline constexpr ValueType kRownumType = static_cast<ValueType>(13);

// The byte of an ExprNodeRecord where the binder keeps the node's result
// type.
inline constexpr uint32_t kResultTypeByte = 3;

// Operator codes of expression nodes the binder types.
namespace node_operator {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kAdd = 1;
inline constexpr uint8_t kSubtract = 2;
inline constexpr uint8_t kMultiply = 3;
inline constexpr uint8_t kDivide = 4;
inline constexpr uint8_t kModulo = 5;
inline constexpr uint8_t kConcatenate = 6;
inline constexpr uint8_t kAssign = 12;
inline constexpr uint8_t kRow = 15;
inline constexpr uint8_t kIntegerDivide = 17;
inline constexpr uint8_t kParenthesis = 18;
inline constexpr uint8_t kBitNot = 38;
inline constexpr uint8_t kLogicalNot = 39;
inline constexpr uint8_t kIs = 34;
inline constexpr uint8_t kIsNot = 35;
inline constexpr uint8_t kNot = 42;
inline constexpr uint8_t kReverseSubtract = 43;  // right minus left
inline constexpr uint8_t kFirstBitOperator = 45;  // & ^ | << >>
inline constexpr uint8_t kLastBitOperator = 49;
inline constexpr uint8_t kJsonArrow = 107;         // column->path
inline constexpr uint8_t kJsonUnquoteArrow = 108;  // column->>path
}  // namespace node_operator

// kOk with `type` written, kSelectDataIncompatible (557) for a ROWNUM
// bound under another operator, or kUnderDevelopment for an IN list or a
// range with a JSON operand (JSON values do not compare as texts). An operand of unknown type (None: a
// parameter or variable) leaves an arithmetic result unknown too.
[[nodiscard]] int32_t OperatorResultType(uint8_t op, ValueType left, ValueType right, ValueType& type);

// The type a column of `declared` type has in an expression: TINYINT and
// SMALLINT are INT, CHAR and TEXT are VARCHAR.
ValueType ColumnExpressionType(ValueType declared);

}  // namespace trelun
