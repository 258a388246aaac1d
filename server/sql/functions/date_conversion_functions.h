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
// argument's fraction of a second (a DECIMAL, DOUBLE or text argument), as
// MySQL gives it, rather than an INT of whole seconds.
bool UnixTimestampHasFraction(ValueType type);
[[nodiscard]] int32_t UnixTimestampBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t FromUnixtimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t GetFormatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ConvertTzBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ExtractBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TimestampBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
