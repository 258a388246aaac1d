#include "server/sql/functions/round_functions.h"

#include <algorithm>
#include <cmath>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/conversions/value_text_form.h"
#include "core/values/decimal/decimal.h"
#include "core/values/operators/date_round.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/function_results.h"

namespace trelun {
namespace {

constexpr int64_t kMostPlaces = 30;

enum class Cut : bool { kRound, kTruncate };

// value / 10^places as an exact integer step, half away from zero or toward
// zero; false when the result leaves [low, high].
bool StepInteger(__int128 value, int places, Cut cut, __int128 low, __int128 high, __int128& out) {
  __int128 unit = 1;
  for (int i = 0; i < places; ++i) unit *= 10;
  const __int128 remainder = value % unit;
  out = value - remainder;
  const __int128 twice = (remainder < 0 ? -remainder : remainder) * 2;
  if (cut == Cut::kRound && twice >= unit) out += remainder < 0 ? -unit : unit;
  return out >= low && out <= high;
}

int32_t RoundInteger(const ValueCell& x, int64_t places, Cut cut, ValueCell& result) {
  if (places >= 0) {
    ReplaceValue(result, x);
    return kOk;
  }
  const bool wide = x.type == ValueType::Bigint;
  // An unsigned BIGINT rounds as the number of its 64 bits.
  const bool no_sign = wide && x.sign != 0;
  const __int128 value = no_sign ? static_cast<__int128>(static_cast<uint64_t>(x.Bigint())) : wide ? x.Bigint() : x.Int();
  const __int128 low = no_sign ? 0 : wide ? INT64_MIN : INT32_MIN;
  const __int128 high = no_sign ? static_cast<__int128>(UINT64_MAX) : wide ? INT64_MAX : INT32_MAX;
  __int128 out = 0;
  if (!StepInteger(value, static_cast<int>(-places), cut, low, high, out)) {
    // Rounded past the integer's range: an error, never a wrapped value.
    ReplaceValue(result, NullCell());
    return kBigintOutOfRange;
  }
  ReplaceValue(result, wide ? BigintCell(static_cast<int64_t>(out)) : IntCell(static_cast<int32_t>(out)));
  result.sign = no_sign ? x.sign : 0;
  return kOk;
}

int32_t RoundDecimal(const ValueCell& x, int64_t places, Cut cut, ValueCell& result) {
  ValueCell out{};
  int32_t code = kOk;
  if (places < x.scale) {
    code = DecimalRescale(x, out, static_cast<int8_t>(places), cut == Cut::kRound);
    ValueCell whole{};
    if (code == kOk && places < 0) {
      code = DecimalRescale(out, whole, 0, false);
      out = whole;
    }
  } else {
    // A larger scale adds zeros, only as many as 36 digits hold.
    const int room = kDecimalMaxDigits - DecimalGetDigitCount(x);
    const int64_t scale = std::min<int64_t>(places, x.scale + std::max(room, 0));
    code = DecimalRescale(x, out, static_cast<int8_t>(scale), false);
  }
  ReplaceValue(result, code == kOk ? out : NullCell());
  return code;
}

double RoundDouble(double value, int64_t places, Cut cut) {
  const double unit = std::pow(10.0, static_cast<double>(places < 0 ? -places : places));
  const auto step = [cut](double v) { return cut == Cut::kRound ? std::rint(v) : std::trunc(v); };
  if (places < 0) return step(value / unit) * unit;
  const double scaled = value * unit;
  if (!std::isfinite(scaled)) return value;
  return step(scaled) / unit;
}

// A DATETIME, DATE or date text cut to a unit; a DATE stays a DATE.
int32_t RoundDateValue(const FunctionCall& call, const ValueCell& x, std::string_view unit, Cut cut,
                       ValueCell& result) {
  ValueCell moment{};
  if (ConvertValueTo(x, &call.pool, ValueType::DateTime, moment, false) != kOk ||
      moment.type != ValueType::DateTime) {
    return NullResult(result);
  }
  DateTimeValue out = 0;
  const int32_t code =
      cut == Cut::kRound ? RoundDate(moment.Double(), unit, &out) : TruncDate(moment.Double(), unit, &out);
  if (code != kOk) {
    ReplaceValue(result, NullCell());
    return code;
  }
  const ValueCell rounded = DoubleCell(out, ValueType::DateTime);
  if (x.type != ValueType::Date) {
    ReplaceValue(result, rounded);
    return kOk;
  }
  ValueCell date{};
  const int32_t converted = ConvertValueTo(rounded, &call.pool, ValueType::Date, date, false);
  ReplaceValue(result, converted == kOk ? date : NullCell());
  return converted;
}

// TRUNCATE(date, '2'): a unit that starts with a digit reads the date as
// the number its digits make (2024-01-15 10:30:00 is 20240115103000) and
// cuts that DOUBLE to the unit's places. A TIME's leading minus is its sign,
// not a separator.
bool IsDigitUnit(const ValueCell& x, const ValueCell& d) {
  const bool temporal = x.type == ValueType::DateTime || x.type == ValueType::Date || x.type == ValueType::Time;
  const std::string_view unit = TextOf(d);
  return temporal && d.type == ValueType::Varchar && !unit.empty() && unit[0] >= '0' && unit[0] <= '9';
}

int32_t TruncateDateDigits(const FunctionCall& call, const ValueCell& x, const ValueCell& d, ValueCell& result) {
  char text[kValueTextSize];
  const int length = WriteValueText(x, text);
  if (length <= 0) return NullResult(result);
  char digits[kValueTextSize + 1];
  size_t used = 0;
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    const bool sign = i == 0 && c == '-' && x.type == ValueType::Time;
    if (!sign && (c == ' ' || c == '-' || c == ':')) continue;
    digits[used++] = c;
  }
  digits[used] = '\0';
  double value = 0;
  int64_t places = 0;
  if (!ReadArgumentDouble(BytesCell(ValueType::Varchar, digits, static_cast<uint32_t>(used + 1)), call.pool, value) ||
      !ReadArgumentInteger(d, call.pool, places)) {
    return NullResult(result);
  }
  places = std::clamp(places, -kMostPlaces, kMostPlaces);
  ReplaceValue(result, DoubleCell(RoundDouble(value, places, Cut::kTruncate), ValueType::Double));
  return kOk;
}

// A second argument text that begins with a number ('2', ' 7 ', '-1') is a
// count of places, as MySQL reads it; only a word is a date unit.
bool IsNumberText(const ValueCell& d) {
  const std::string_view text = TextOf(d);
  const size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return false;
  const char c = text[at];
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

bool IsDateForm(const ValueCell& x) {
  return x.type == ValueType::DateTime || x.type == ValueType::Date || x.type == ValueType::Varchar;
}

int32_t RoundOrTruncate(const FunctionCall& call, const ValueCell* args, Cut cut, ValueCell& result) {
  const ValueCell& x = args[0];
  const ValueCell& d = args[1];
  if (x.type == ValueType::Null || d.type == ValueType::Null) return NullResult(result);
  if (cut == Cut::kTruncate && IsDigitUnit(x, d)) return TruncateDateDigits(call, x, d, result);
  if (d.type == ValueType::Varchar && IsDateForm(x) && !IsNumberText(d)) {
    return RoundDateValue(call, x, TextOf(d), cut, result);
  }
  int64_t places = 0;
  if (d.type != ValueType::AbsentOperand && !ReadArgumentInteger(d, call.pool, places)) return NullResult(result);
  places = std::clamp(places, -kMostPlaces, kMostPlaces);
  // A date or time rounds as the number it spells, as MySQL reads it
  // (ROUND(DATE '2024-07-15', -2) is 20240700): a BIGINT, a DECIMAL for a
  // DATETIME that shows fractions.
  if (ValueCell number{}; TemporalNumberCell(x, number)) {
    return number.type == ValueType::Decimal ? RoundDecimal(number, places, cut, result)
                                             : RoundInteger(number, places, cut, result);
  }
  switch (x.type) {
    case ValueType::Int:
    case ValueType::Bigint: return RoundInteger(x, places, cut, result);
    case ValueType::Decimal: return RoundDecimal(x, places, cut, result);
    default: break;
  }
  double value = 0;
  if (!ReadArgumentDouble(x, call.pool, value)) return NullResult(result);
  ReplaceValue(result, DoubleCell(RoundDouble(value, places, cut), ValueType::Double));
  return kOk;
}

}  // namespace

int32_t RoundBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return RoundOrTruncate(call, args, Cut::kRound, result);
}

int32_t TruncateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return RoundOrTruncate(call, args, Cut::kTruncate, result);
}

}  // namespace trelun
