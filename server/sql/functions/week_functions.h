#pragma once
// WEEK(date[, mode]) and YEARWEEK(date[, mode]): the week of the year by
// the mode table of week_number.h (mode 0 when omitted); YEARWEEK gives the
// year and the week of WEEK counted in the 1-53 range, as year * 100 + week.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t WeekBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t YearWeekBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
