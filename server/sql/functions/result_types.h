#pragma once
// The value type a function call produces, for the binder, before any row
// is read: a table lookup with a few rules on the argument types. The
// declared type is the type the body produces, as MySQL 5.7 types it.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// 0 with `type` written; 1502 for a code without a type (CHECKCHILD
// included); 1530 for NVL of arguments of different storage classes.
// `arg_types` holds `count` types.
[[nodiscard]] int32_t GetFunctionResultType(uint8_t code, uint8_t sub_code, const ValueType* arg_types,
                                            uint8_t count, ValueType& type);

// The type that values of the given types share (LEAST, GREATEST, COALESCE,
// IFNULL, IF): empty types are skipped; one temporal type stays itself (two
// DATEs give DATE), mixed temporal types DATETIME; texts or a text with
// anything give VARCHAR; numbers the widest of INT < BIGINT < DECIMAL <
// DOUBLE; no type but empty ones gives NULL.
ValueType CommonResultType(const ValueType* types, uint8_t count);

// Whether argument `index` of a CASE call of `count` arguments is one of its
// results: every THEN, and the ELSE, which is the last when the count is
// even (argument 0 is the operand, then WHEN/THEN pairs).
inline bool IsCaseResultArgument(uint8_t index, uint8_t count) {
  return (index >= 2 && index % 2 == 0) || (count % 2 == 0 && index + 1 == count);
}

// IF, IFNULL, COALESCE and CASE: calls that choose one of their arguments
// and evaluate only as far as their choice needs.
bool IsChoosingFunction(uint8_t code);

// Whether argument `index` of a call of `code` is one of the results IF,
// IFNULL, COALESCE or CASE chooses from; false for any other function.
bool IsChosenResultArgument(uint8_t code, uint8_t index, uint8_t count);

// The type a date or time of type `moved` has once moved by an interval of
// `unit` (DATE_ADD, DATE_SUB, `+ INTERVAL`, TIMESTAMPADD; 0 for ADDTIME's
// span): a DATE moved by days, weeks, months, quarters or years stays a
// DATE, by any shorter unit it becomes a DATETIME; a DATETIME and a TIME
// stay themselves; text and numbers give MySQL's text.
ValueType MovedDateType(ValueType moved, uint8_t unit);

// The type CASE gives: the type its results share.
ValueType CaseResultType(const ValueType* types, uint8_t count);

}  // namespace trelun
