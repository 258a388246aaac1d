#include "server/sql/functions/date_text_functions.h"

#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/format_element.h"
#include "core/dates/format_read.h"
#include "core/dates/format_write.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/function_results.h"
#include "server/sql/functions/date_arguments.h"

namespace trelun {
namespace {

using Code = FormatElementCode;

// Which halves of a date and time a format's elements read.
struct FormatHalves {
  bool date = false;
  bool time = false;
  bool fraction = false;
};

bool IsTimeElement(Code c) {
  return c == Code::HourNumber || c == Code::Minute || c == Code::Second || c == Code::Microsecond ||
         c == Code::Hour12 || c == Code::Hour12Number || c == Code::Meridian || c == Code::Hour24 || c == Code::Time12 || c == Code::Time24;
}

FormatHalves HalvesOf(const char* format) {
  FormatHalves h;
  for (const char* f = format; *f != 0;) {
    if (*f != '%' || f[1] == 0) {
      ++f;
      continue;
    }
    const Code code = NextFormatElement(f);
    if (code == Code::None || code == Code::Percent) {
      f += 2;
      continue;
    }
    h.fraction = h.fraction || code == Code::Microsecond;
    (IsTimeElement(code) ? h.time : h.date) = true;
  }
  return h;
}

// A copy of a format argument with the NUL the readers stop at; null when
// the pool has no room.
char* FormatCopy(CTrelunBufferPool& pool, std::string_view text) {
  char* copy = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(text.size() + 1)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  return copy;
}

// Month and day from a day of the year; false past the year's end.
bool ApplyDayOfYear(DateTimeFields& f) {
  if (f.day_of_year <= 0) return true;
  int32_t left = f.day_of_year;
  for (int32_t month = 1; month <= 12; ++month) {
    const int days = DaysInMonth(f.year, month);
    if (left <= days) {
      f.month = month;
      f.day = left;
      return true;
    }
    left -= days;
  }
  return false;
}

// MySQL's checks on the fields read: zero parts are allowed, a day past its
// month is not.
bool FieldsValid(const DateTimeFields& f) {
  if (f.month < 0 || f.month > 12 || f.day < 0 || f.day > 31 || f.year < 0 || f.year > 9999) return false;
  if (f.month > 0 && f.day > DaysInMonth(f.year == 0 ? 2000 : f.year, f.month)) return false;
  return f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

int Clock(int32_t v) { return v < 0 ? 0 : v; }

}  // namespace

int32_t StrToDateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (call.sub_code != kStrToDateSubCode) return kFunctionUnderDevelopment;  // TO_DATE's body is another's
  ArgumentText text;
  ArgumentText format;
  if (!ReadArgumentText(args[0], call.pool, text) || !ReadArgumentText(args[1], call.pool, format)) {
    return NullResult(result);
  }
  char* model = FormatCopy(call.pool, format.text);
  char* input = FormatCopy(call.pool, text.text);
  if (model == nullptr || input == nullptr) return kOutOfMemory;
  DateTimeFields f{};
  const FormatHalves halves = HalvesOf(model);
  if ((!halves.date && !halves.time) || ParseByFormat(&f, input, model, FormatModel::kPercentOnly) != kOk ||
      !ApplyDayOfYear(f) || !FieldsValid(f)) {
    return NullResult(result);
  }
  char out[48];
  int length = 0;
  if (halves.date) length = std::snprintf(out, sizeof out, "%04d-%02d-%02d", f.year, f.month, f.day);
  if (halves.time) {
    length += std::snprintf(out + length, sizeof out - static_cast<size_t>(length), "%s%02d:%02d:%02d",
                            halves.date ? " " : "", Clock(f.hour), Clock(f.minute), Clock(f.second));
    if (halves.fraction) {
      length += std::snprintf(out + length, sizeof out - static_cast<size_t>(length), ".%06d", f.microsecond);
    }
  }
  return SetResultText(call, std::string_view(out, static_cast<size_t>(length)), false, result);
}

int32_t TimeFormatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  TimeParts time{};
  ArgumentText format;
  if (!ReadTimeArgument(args[0], call.pool, time) || !ReadArgumentText(args[1], call.pool, format) ||
      format.text.empty()) {
    return NullResult(result);
  }
  char* model = FormatCopy(call.pool, format.text);
  if (model == nullptr) return kOutOfMemory;
  return FormatTimeValue(call.pool, time, model, result, FormatModel::kPercentOnly);
}

}  // namespace trelun
