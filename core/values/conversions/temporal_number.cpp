#include "core/values/conversions/temporal_number.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/common/result_codes.h"
#include "core/dates/day_number.h"
#include "core/dates/zero_date.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
bool KeepsNumbers(ValueType column_type) {
  switch (column_type) {
    case ValueType::TinyInt:
    case ValueType::SmallInt:
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::Decimal: return true;
    default: return false;
  }
}

bool TemporalNumber(const ValueCell& cell, int64_t& number) {
  switch (cell.type) {
    case ValueType::Date: {
      const DateParts d = DatePartsOf(cell);
      number = (int64_t{d.year} * 100 + d.month) * 100 + d.day;
      return true;
    }
    case ValueType::DateTime: {
      if (IsZeroDateTime(cell.Double())) {
        number = 0;
        return true;
      }
      DecodedDateTime d{};
      if (DecodeDateTimeFull(cell.Double(), &d) != kOk) return false;
      const int64_t date = (int64_t{d.year} * 100 + d.month) * 100 + d.day;
      number = ((date * 100 + d.hour) * 100 + d.minute) * 100 + d.second;
      return true;
    }
    case ValueType::Time: {
      const TimeParts t = TimePartsOf(cell);
      const bool negative = t.days < 0;
      const int64_t days = t.days == kNegativeUnderOneDay ? 0 : std::llabs(t.days);
      const int64_t magnitude = ((days * 24 + t.hour) * 100 + t.minute) * 100 + t.second;
      number = negative ? -magnitude : magnitude;
      return true;
    }
    default: return false;
  }
}

bool TemporalNumberCell(const ValueCell& cell, ValueCell& out) {
  int64_t number = 0;
  if (!TemporalNumber(cell, number)) return false;
  const int digits = cell.type == ValueType::DateTime && cell.scale > 0 ? std::min<int>(cell.scale, 6) : 0;
  DecodedDateTime d{};
  if (digits == 0 || DecodeDateTimeFull(cell.Double(), &d) != kOk) {
    out = BigintCell(number);
    return true;
  }
  // Rounded to the digits shown, as the value's text shows them.
  int32_t divisor = 1, limit = 1;
  for (int i = digits; i < 6; ++i) divisor *= 10;
  for (int i = 0; i < digits; ++i) limit *= 10;
  const int32_t fraction = std::min((d.microsecond + divisor / 2) / divisor, limit - 1);
  // "YYYYMMDDhhmmss.ffffff": the digits the value shows, read as DECIMAL.
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%lld.%0*d", static_cast<long long>(number), digits, fraction);
  if (length <= 0 || DecimalFromText(std::string_view(text, static_cast<size_t>(length)), out) != kOk) {
    out = BigintCell(number);
  }
  return true;
}

void TakeTemporalAsNumber(ValueType column_type, ValueCell& cell) {
  if (!KeepsNumbers(column_type)) return;
  if (int64_t number = 0; TemporalNumber(cell, number)) ReplaceValue(cell, BigintCell(number));
}

}  // namespace trelun
