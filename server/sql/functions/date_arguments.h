#pragma once
// How the date and time functions read an argument, as MySQL reads it: a
// DATETIME or DATE as it is, date text parsed, a number YYYYMMDD or
// YYYYMMDDhhmmss (fractions dropped) as the date it spells; for a time, a
// TIME as it is, time text parsed, a number [-]hhmmss with any number of hour
// digits (held at 838:59:59), the time of a DATETIME. Anything that is no
// date or time reads as none: the function's result is NULL, never an error.
#include "core/dates/day_number.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

[[nodiscard]] bool ReadDateArgument(const ValueCell& cell, CTrelunBufferPool& pool, DateTimeValue& out);
[[nodiscard]] bool ReadTimeArgument(const ValueCell& cell, CTrelunBufferPool& pool, TimeParts& out);
// The same with the fraction of a second that time text or a DATETIME holds
// (a TIME and a number hold none): microseconds, with the TIME's sign.
[[nodiscard]] bool ReadTimeArgument(const ValueCell& cell, CTrelunBufferPool& pool, TimeParts& out,
                                    int32_t& microseconds);

// Whether argument i of a call with optional arguments was given: an
// omitted one comes as an absent operand.
inline bool ArgumentGiven(uint8_t count, const ValueCell* args, uint8_t i) {
  return i < count && args[i].type != ValueType::AbsentOperand;
}

// A span of total seconds (negative for a negative span) as TIME parts, held
// at 838:59:59 either way.
TimeParts TimeOfSeconds(int64_t seconds);

}  // namespace trelun
