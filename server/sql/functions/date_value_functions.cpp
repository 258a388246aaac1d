#include "server/sql/functions/date_value_functions.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/format_write.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/operators/date_fields.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/date_arguments.h"
#include "server/sql/functions/number_mask.h"

namespace trelun {
namespace {

constexpr uint8_t kMonthName = 1;
constexpr uint8_t kDayName = 2;
constexpr uint8_t kLastDatePart = 11;
constexpr uint8_t kHour = 12;
constexpr uint8_t kMinute = 13;
constexpr uint8_t kMicrosecond = 15;
constexpr int32_t kLongestHour = 838;

int32_t IntResult(int32_t value, ValueCell& result) {
  ReplaceValue(result, IntCell(value));
  return kOk;
}

int64_t TotalHours(const TimeParts& t) {
  if (t.days == kNegativeUnderOneDay) return t.hour;
  const int64_t days = t.days < 0 ? -t.days : t.days;
  return days * 24 + t.hour;
}

// HOUR, MINUTE and SECOND of a span; MICROSECOND of a moment (a span has
// none here).
int32_t TimePart(const FunctionCall& call, const ValueCell& x, ValueCell& result) {
  if (call.sub_code == kMicrosecond) {
    DateTimeValue moment = 0;
    if (ReadDateArgument(x, call.pool, moment)) {
      return DatePartOf(call.pool, moment, static_cast<int32_t>(DatePartKind::Microsecond), result);
    }
    TimeParts span{};
    return ReadTimeArgument(x, call.pool, span) ? IntResult(0, result) : NullResult(result);
  }
  TimeParts t{};
  if (!ReadTimeArgument(x, call.pool, t)) return NullResult(result);
  switch (call.sub_code) {
    case kHour: return IntResult(static_cast<int32_t>(std::min<int64_t>(TotalHours(t), kLongestHour)), result);
    case kMinute: return IntResult(t.minute, result);
    default: return IntResult(t.second, result);
  }
}

// A value without a calendar date: NULL for the date parts.
bool HasCalendarDate(DateTimeValue moment) { return moment != 0.0; }

}  // namespace

int32_t DateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  DateTimeValue moment = 0;
  DateParts date{};
  if (!ReadDateArgument(args[0], call.pool, moment) || DoubleToDate(moment, &date) != kOk) {
    return NullResult(result);
  }
  ReplaceValue(result, DateCell(date));
  return kOk;
}

int32_t TimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  TimeParts t{};
  if (!ReadTimeArgument(args[0], call.pool, t)) return NullResult(result);
  ReplaceValue(result, TimeCell(t));
  return kOk;
}

int32_t DatePartBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (call.sub_code >= kHour) return TimePart(call, args[0], result);
  DateTimeValue moment = 0;
  if (!ReadDateArgument(args[0], call.pool, moment) || !HasCalendarDate(moment)) return NullResult(result);
  if (call.sub_code == kMonthName || call.sub_code == kDayName) {
    return ToCharByFormat(call.pool, moment, call.sub_code == kMonthName ? "%M" : "%W", result,
                          FormatModel::kPercentOnly);
  }
  if (call.sub_code > kLastDatePart) return kInvalidFunctionType;
  SetValueNull(result);
  return DatePartOf(call.pool, moment, call.sub_code, result);
}

int32_t ToCharBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const ValueCell& x = args[0];
  const ValueCell& f = args[1];
  if (x.type == ValueType::Null || f.type == ValueType::Null) return NullResult(result);
  ArgumentText format;
  if (!ReadArgumentText(f, call.pool, format)) return NullResult(result);
  const bool percent_only = call.sub_code == kPercentFormatSubCode;
  // The format reader stops at a NUL: the text is copied with one.
  char* model = static_cast<char*>(call.pool.Alloc(static_cast<uint32_t>(format.text.size() + 1)));
  if (model == nullptr) return kOutOfMemory;
  std::memcpy(model, format.text.data(), format.text.size());
  model[format.text.size()] = 0;
  if (percent_only) {
    // DATE_FORMAT: an empty format, or a value that is no date, is NULL.
    DateTimeValue moment = 0;
    if (format.text.empty() || !ReadDateArgument(x, call.pool, moment)) return NullResult(result);
    return ToCharByFormat(call.pool, moment, model, result, FormatModel::kPercentOnly);
  }
  const bool numeric_mask = !format.text.empty() && format.text.find_first_not_of(".09D") == std::string_view::npos;
  const bool dated = x.type == ValueType::DateTime || x.type == ValueType::Date || x.type == ValueType::Time ||
                     x.type == ValueType::Varchar;
  DateTimeValue moment = 0;
  if (dated && ReadDateArgument(x, call.pool, moment)) {
    static constexpr const char* kDefaults[] = {"YYYY-MM-DD HH24:MI:SS", "YYYY-MM-DD", "HH24:MI:SS"};
    const char* fallback = x.type == ValueType::Date ? kDefaults[1] : x.type == ValueType::Time ? kDefaults[2]
                                                                                               : kDefaults[0];
    return ToCharByFormat(call.pool, moment, format.text.empty() ? fallback : model, result);
  }
  if (numeric_mask) return FormatNumberByPattern(x, format.text, call.pool, result);
  if (x.type == ValueType::Varchar) {
    return format.text.empty() ? SetResultText(call, TextOf(x), false, result) : NullResult(result);
  }
  ArgumentText plain;
  if (!ReadArgumentText(x, call.pool, plain)) return NullResult(result);
  return SetResultText(call, plain.text, false, result);
}

}  // namespace trelun
