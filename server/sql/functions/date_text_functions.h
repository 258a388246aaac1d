#pragma once
// Dates read from text and times written as text by percent-only formats:
// STR_TO_DATE (MySQL's date, time or date and time, by the elements the
// format holds, shown as text) and TIME_FORMAT. Every character of such a
// format that is not a "%" element is literal.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// The word table gives STR_TO_DATE this sub-code of TO_DATE's code.
inline constexpr uint8_t kStrToDateSubCode = 1;

[[nodiscard]] int32_t StrToDateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TimeFormatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
