#pragma once
// Functions that choose one of their arguments: GREATEST, LEAST, NULLIF,
// NVL and ISNULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// NULL when any argument is NULL. When a number is among the arguments all
// compare as numbers (text read as its number; exactly, as DECIMALs, unless
// a DOUBLE is among them); otherwise as the comparison operators compare
// them (text by the collation, dates by time). The first of equal values
// wins; it comes in the type the arguments share (CommonResultType).
[[nodiscard]] int32_t GreatestBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t LeastBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// NULL when a = b, else a.
[[nodiscard]] int32_t NullIfBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// b when a is NULL or the empty text, else a.
[[nodiscard]] int32_t NvlBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// NAME_CONST(name, value): the value; the name only names the column.
[[nodiscard]] int32_t NameConstBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// ANY_VALUE(x): x, whatever the grouping.
[[nodiscard]] int32_t AnyValueBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// INT 1 for NULL, else 0.
[[nodiscard]] int32_t IsNullBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

// The chosen argument copied into the pool as the result, converted to
// `type` first unless it has that type or `type` is NULL; a value that does
// not convert gives NULL.
[[nodiscard]] int32_t SetChosenResult(const FunctionCall& call, const ValueCell& chosen, ValueType type,
                                      ValueCell& result);

}  // namespace trelun
