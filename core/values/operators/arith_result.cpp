#include "core/values/operators/arith_result.h"

#include <cmath>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/day_number.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

// Day numbers whose whole part fits in 32 bits can be decoded.
constexpr double kLargestDayNumber = 2147483647.0;

void ResetCell(ValueCell& out, ValueType type) {
  out.Clear();
  std::memset(&out, 0, 8);
  out.type = type;
}

}  // namespace

void SetArithNull(ValueCell& out) { ResetCell(out, ValueType::Null); }

void SetArithMarker(ValueCell& out, ValueType marker) { ResetCell(out, marker); }

void SetArithInt(ValueCell& out, int32_t v) {
  ResetCell(out, ValueType::Int);
  out.StoreBigint(0);
  out.StoreInt(v);
}

void SetArithBigint(ValueCell& out, int64_t v, bool is_unsigned) {
  ResetCell(out, ValueType::Bigint);
  out.StoreBigint(v);
  out.sign = is_unsigned ? 255 : 0;
}

void SetArithDouble(ValueCell& out, double v, ValueType type) {
  if (type == ValueType::DateTime && !(std::fabs(v) < kLargestDayNumber)) {
    SetArithNull(out);  // no calendar date: far beyond the encodable range, or not a number
    return;
  }
  ResetCell(out, type);
  out.StoreDouble(v);
}

int32_t SetFiniteDouble(ValueCell& out, double v) {
  if (!std::isfinite(v)) {
    SetArithNull(out);
    return kDoubleOutOfRange;
  }
  SetArithDouble(out, v, ValueType::Double);
  return kOk;
}

void SetArithDate(ValueCell& out, double day_number) {
  // A DATE holds a 16-bit year: anything the fields cannot hold is no date.
  int32_t year = 0, month = 0, day = 0;
  if (!(std::fabs(day_number) < kLargestDayNumber) || DecodeDate(day_number, &year, &month, &day) != kOk ||
      year < INT16_MIN || year > INT16_MAX) {
    SetArithNull(out);
    return;
  }
  const DateParts date{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year)};
  ResetCell(out, ValueType::Date);
  out.StoreBigint(0);
  std::memcpy(out.payload, &date, sizeof date);
}

void SetArithTime(ValueCell& out, double days) {
  TimeParts time{};
  if (std::isnan(days)) {
    SetArithNull(out);
    return;
  }
  if (DoubleToTime(days, &time) != kOk) {
    SetArithNull(out);
    return;
  }
  ResetCell(out, ValueType::Time);
  out.StoreBigint(0);
  std::memcpy(out.payload, &time, sizeof time);
}

void SetArithDecimal(ValueCell& out, const ValueCell& decimal) {
  out.Clear();
  std::memcpy(&out, &decimal, sizeof out);
}

int32_t SetArithExactInteger(ValueCell& out, __int128 v, bool unsigned_operand) {
  // With an unsigned operand the result is unsigned, as MySQL computes it:
  // below 0 it is out of range.
  if (unsigned_operand && v < 0) return kBigintOutOfRange;
  if (v >= INT64_MIN && v <= INT64_MAX) {
    SetArithBigint(out, static_cast<int64_t>(v), false);
    return kOk;
  }
  if (unsigned_operand && v > 0 && v <= static_cast<__int128>(UINT64_MAX)) {
    SetArithBigint(out, static_cast<int64_t>(static_cast<uint64_t>(v)), true);
    return kOk;
  }
  return kBigintOutOfRange;
}

}  // namespace trelun
