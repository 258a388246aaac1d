#include "server/sql/functions/week_functions.h"

#include "core/common/result_codes.h"
#include "core/dates/week_number.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/date_arguments.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

// The week of the date argument by the mode argument (0 without one); false
// when either is NULL or the date is no date.
bool ReadWeek(const FunctionCall& call, const ValueCell* args, bool year_range, WeekOfYear& out) {
  int64_t mode = 0;
  if (ArgumentGiven(call.count, args, 1) && !ReadArgumentInteger(args[1], call.pool, mode)) return false;
  DateTimeValue moment = 0;
  DecodedDateTime d;
  if (!ReadDateArgument(args[0], call.pool, moment) || moment == 0.0 || DecodeDateTimeFull(moment, &d) != kOk) {
    return false;
  }
  out = WeekOfMode(d.year, d.day_of_year, d.weekday, static_cast<int32_t>(mode & 7), year_range);
  return true;
}

}  // namespace

int32_t WeekBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  WeekOfYear week{};
  if (!ReadWeek(call, args, false, week)) return NullResult(result);
  ReplaceValue(result, IntCell(week.week));
  return kOk;
}

int32_t YearWeekBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  WeekOfYear week{};
  if (!ReadWeek(call, args, true, week)) return NullResult(result);
  ReplaceValue(result, IntCell(week.year * 100 + week.week));
  return kOk;
}

}  // namespace trelun
