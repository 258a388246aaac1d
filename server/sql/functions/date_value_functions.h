#pragma once
// DATE and TIME of a value, the date-part group (MONTHNAME, DAYNAME, QUARTER,
// DAYOFYEAR, DAYOFMONTH, DAYOFWEEK, YEAR, MONTH, DAY, WEEKDAY, WEEKOFYEAR,
// HOUR, MINUTE, SECOND, MICROSECOND by sub-code), and TO_CHAR and
// DATE_FORMAT. Arguments are read as date_arguments.h says: what is no date
// or time gives NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// The word table gives DATE_FORMAT this sub-code of TO_CHAR's code: only
// percent elements, everything else literal.
inline constexpr uint8_t kPercentFormatSubCode = 1;

[[nodiscard]] int32_t DateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t DatePartBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ToCharBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
