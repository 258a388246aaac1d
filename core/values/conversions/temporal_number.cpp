#include "core/values/conversions/temporal_number.h"

#include <cstdlib>

#include "core/common/result_codes.h"
#include "core/dates/day_number.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"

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

void TakeTemporalAsNumber(ValueType column_type, ValueCell& cell) {
  if (!KeepsNumbers(column_type)) return;
  if (int64_t number = 0; TemporalNumber(cell, number)) ReplaceValue(cell, BigintCell(number));
}

}  // namespace trelun
