#include "server/sql/functions/clock_functions.h"

#include "core/common/result_codes.h"
#include "core/dates/date_clock.h"
#include "core/values/cell/fresh_cells.h"
#include "platform/clock.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/date_arguments.h"
#include "server/sql/functions/session_view.h"

namespace trelun {
namespace {

constexpr int64_t kTicksPerMicrosecond = 10;

int64_t StatementInstant(const FunctionCall& call) {
  const int64_t instant = call.session != nullptr ? call.session->StatementInstant() : 0;
  return instant != 0 ? instant : static_cast<int64_t>(platform::FileTimeNow());
}

// The instant cut to `digits` fraction digits of a second.
int64_t CutToDigits(int64_t file_time, int64_t digits) {
  int64_t unit = kTicksPerMicrosecond;
  for (int64_t d = digits; d < kMostFractionDigits; ++d) unit *= 10;
  return file_time - file_time % unit;
}

// A DATETIME shown with `digits` fraction digits.
ValueCell MomentCell(DateTimeValue value, int64_t digits) {
  ValueCell cell = DoubleCell(value, ValueType::DateTime);
  cell.scale = static_cast<int8_t>(digits);
  return cell;
}

int32_t DateResult(DateTimeValue moment, ValueCell& result) {
  DateParts date{};
  if (DoubleToDate(moment, &date) != kOk) return NullResult(result);
  ReplaceValue(result, DateCell(date));
  return kOk;
}

int32_t TimeOfDayResult(DateTimeValue moment, ValueCell& result) {
  DecodedDateTime d;
  if (DecodeDateTimeFull(moment, &d) != kOk) return NullResult(result);
  ReplaceValue(result, TimeCell(TimeOfSeconds(d.hour * 3600 + d.minute * 60 + d.second)));
  return kOk;
}

// The fraction digits asked for by the call's one argument (none: 0; NULL
// is no argument); false beyond six.
[[nodiscard]] bool AskedDigits(const FunctionCall& call, const ValueCell* args, int64_t& digits) {
  digits = 0;
  if (call.count == 1 && !ReadArgumentInteger(args[0], call.pool, digits)) digits = 0;
  return digits >= 0 && digits <= kMostFractionDigits;
}

}  // namespace

DateTimeValue StatementLocalMoment(const FunctionCall& call) { return FileTimeToDateTime(StatementInstant(call)); }

int32_t NowBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t digits = 0;
  if (!AskedDigits(call, args, digits)) return kTooBigPrecision;
  const int64_t instant = call.sub_code == kSysdateSubCode ? static_cast<int64_t>(platform::FileTimeNow())
                                                            : StatementInstant(call);
  ReplaceValue(result, MomentCell(FileTimeToDateTime(CutToDigits(instant, digits)), digits));
  return kOk;
}

int32_t CurrentDateBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  return DateResult(StatementLocalMoment(call), result);
}

// A TIME holds whole seconds: CURTIME(n) takes n as NOW(n) does and shows
// the second.
int32_t CurrentTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t digits = 0;
  if (!AskedDigits(call, args, digits)) return kTooBigPrecision;
  return TimeOfDayResult(FileTimeToDateTime(StatementInstant(call)), result);
}

int32_t UtcTimestampBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t digits = 0;
  if (!AskedDigits(call, args, digits)) return kTooBigPrecision;
  ReplaceValue(result, MomentCell(FileTimeToUtcDateTime(CutToDigits(StatementInstant(call), digits)), digits));
  return kOk;
}

int32_t UtcDateBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  return DateResult(FileTimeToUtcDateTime(StatementInstant(call)), result);
}

int32_t UtcTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t digits = 0;
  if (!AskedDigits(call, args, digits)) return kTooBigPrecision;
  return TimeOfDayResult(FileTimeToUtcDateTime(StatementInstant(call)), result);
}

}  // namespace trelun
