#pragma once
// The current date and time: NOW and its synonyms (NOW(n) with n fraction
// digits, 0 to 6), SYSDATE, CURDATE, CURTIME, UTC_TIMESTAMP, UTC_DATE and
// UTC_TIME. NOW, SYSDATE, UTC_TIMESTAMP, CURTIME and UTC_TIME take the
// digits; a TIME keeps whole seconds. All but SYSDATE give the statement's start instant for every
// row and call (the session's StatementInstant; the clock without one);
// SYSDATE reads the clock at each call. Local time is the host zone's at
// that instant.
#include <cstdint>

#include "core/dates/day_number.h"
#include "server/sql/functions/function_call.h"

namespace trelun {

// The word table gives SYSDATE this sub-code of NOW's code.
inline constexpr uint8_t kSysdateSubCode = 1;
// The most fraction digits a moment shows (NOW(6)).
inline constexpr int64_t kMostFractionDigits = 6;

// The statement's start instant in the host zone: what NOW gives, to the
// microsecond.
DateTimeValue StatementLocalMoment(const FunctionCall& call);

[[nodiscard]] int32_t NowBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t CurrentDateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t CurrentTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t UtcTimestampBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t UtcDateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t UtcTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
