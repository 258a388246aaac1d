#pragma once
// Truth of values and the logical operators. The primitives answer with a
// truth byte; the three-valued AND, OR, XOR and NOT of SQL are composed from
// them below, testing NULL operands first.
//
// A number is true when it is not zero; DOUBLE exactly, a DATETIME outside
// 1e-8 of zero. Text is true when the number it begins with is not zero, so
// '0', 'abc' and '' are false. A DECIMAL is zero when every limb is.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr uint8_t kTruthFalse = 0;
inline constexpr uint8_t kTruthTrue = 1;
inline constexpr uint8_t kTruthUnknown = 2;

// The truth of one value for conditions: NULL gives 2; the no-row marker is
// true (a condition on a value not available yet rejects no row); BLOB is
// true when not empty; TIME and DATE when their payload is not zero; types
// without a truth are false.
uint8_t GetValueBoolean(const ValueCell& value);

// a OR b, a AND b: 2 when b is NULL; a type without a truth (BLOB, NULL a,
// markers) makes the result 0. A DECIMAL a decides alone when it can.
uint8_t ValueLogicalOr(const ValueCell& a, const ValueCell& b);
uint8_t ValueLogicalAnd(const ValueCell& a, const ValueCell& b);
// 1 when the value is false, 0 when true or without a truth, 2 for NULL.
uint8_t ValueLogicalNot(const ValueCell& value);

// SQL's three-valued operators: the result is INT 0 or 1, or NULL, written
// into `result` (which must not be an operand).
void LogicalAnd(const ValueCell& a, const ValueCell& b, ValueCell& result);
void LogicalOr(const ValueCell& a, const ValueCell& b, ValueCell& result);
void LogicalXor(const ValueCell& a, const ValueCell& b, ValueCell& result);
void LogicalNot(const ValueCell& value, ValueCell& result);

}  // namespace trelun
