#pragma once
// ROUND(x [, d]) and TRUNCATE(x, d). d is clamped to -30..30.
//  - INT and BIGINT round exactly (half away from zero) and keep their type;
//  - DECIMAL rounds exactly and keeps its type; a d above its scale raises
//    the scale (ROUND(1.5, 3) is 1.500) as far as 36 digits hold;
//  - DOUBLE and any other value (text reads as its number) give a DOUBLE:
//    the scaled value rounded to the nearest even integer (rint) or cut
//    toward zero, then scaled back;
//  - a DATETIME, DATE or date text with a unit text (DAY, MONTH, YEAR...)
//    rounds or cuts the date to that unit (the day when d is omitted); a
//    DATE stays a DATE.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t RoundBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TruncateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
