#pragma once
// Building and converting dates and times: MAKEDATE, MAKETIME, FROM_DAYS,
// TO_DAYS, TO_SECONDS, SEC_TO_TIME, TIME_TO_SEC, UNIX_TIMESTAMP,
// FROM_UNIXTIME, GET_FORMAT, CONVERT_TZ, EXTRACT and TIMESTAMP. Local time
// is the host zone's offset at the instant concerned. Arguments are read as
// date_arguments.h says: what is no date or time gives NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t MakeDateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t MakeTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t FromDaysBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ToDaysBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ToSecondsBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t SecToTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TimeToSecBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// Whether UNIX_TIMESTAMP of an argument of `type` is a DECIMAL keeping the
// argument's fraction of a second (a DECIMAL, DOUBLE or text argument, or a
// DATETIME whose type declares fraction digits), as MySQL gives it, rather
// than an INT of whole seconds. `declared_digits` is the call's sub-code:
// the fraction digits the binder found declared for a DATETIME argument (a
// DATETIME(3) column: 3), 0 for none.
bool UnixTimestampHasFraction(ValueType type, uint8_t declared_digits);
[[nodiscard]] int32_t UnixTimestampBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t FromUnixtimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t GetFormatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ConvertTzBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ExtractBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TimestampBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
