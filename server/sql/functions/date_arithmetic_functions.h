#pragma once
// Date and time arithmetic: the INTERVAL operand, DATE_ADD and DATE_SUB (and
// ADDDATE, SUBDATE with a day count), TIMESTAMPADD, TIMESTAMPDIFF, DATEDIFF,
// ADDTIME, SUBTIME, TIMEDIFF, PERIOD_ADD, PERIOD_DIFF and LAST_DAY. Moments
// are added exactly in microseconds (date_moment.h); month steps clamp the
// day to the month's end. A DATETIME or DATE argument gives a DATETIME, a
// TIME a TIME, text or a number MySQL's text of the result; what is no date
// gives NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// The word table gives PERIOD_ADD this sub-code of the date-part code.
inline constexpr uint8_t kPeriodAddSubCode = 28;

[[nodiscard]] int32_t IntervalBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t DateAddBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TimestampAddBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TimestampDiffBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t DateDiffBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t AddTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TimeDiffBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t PeriodAddBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t PeriodDiffBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t LastDayBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
