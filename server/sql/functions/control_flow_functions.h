#pragma once
// Functions that pick one of their arguments by a condition or by NULLs: IF,
// IFNULL, COALESCE and CASE, and INTERVAL(n, b1, b2, ...), which counts the
// bounds n has reached.
//
// IF, IFNULL, COALESCE and CASE give the chosen value in the type their
// result arguments share (CommonResultType of those that are not NULL); a
// DECIMAL result keeps the largest scale among them, as MySQL shows it
// (COALESCE(NULL, 2, 3.5) is 2.0).
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// IF(cond, a, b): a when cond is true (GetValueBoolean: 0.4 is true), else b.
[[nodiscard]] int32_t IfBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// IFNULL(a, b): a unless it is NULL, else b.
[[nodiscard]] int32_t IfNullBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The first argument that is not NULL; NULL when there is none.
[[nodiscard]] int32_t CoalesceBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// CASE: argument 0 is the operand of the simple form, or an absent operand
// (or a cell of type 0) for the searched form; then (WHEN, THEN) pairs; an
// even count ends with the ELSE result. The searched form takes the first
// true WHEN; the simple form the first WHEN equal to the operand (a flag byte
// not zero compares text as binary); a NULL on either side matches nothing.
// Without a match: the ELSE result, or NULL.
[[nodiscard]] int32_t CaseBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// INTERVAL(n, b1, b2, ...): the position of the first bound above n, counted
// from 0 (the number of bounds when none is); NULL bounds are passed over;
// -1 when n is NULL.
[[nodiscard]] int32_t IntervalListBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
