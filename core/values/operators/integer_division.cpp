#include "core/values/operators/integer_division.h"

#include <cstdint>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/integer_helpers.h"
#include "core/values/cell/number_text.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/operators/value_multiply.h"

namespace trelun {
namespace {

bool IsInteger(const ValueCell& v) { return v.type == ValueType::Int || v.type == ValueType::Bigint; }
bool IsUnsigned(const ValueCell& v) { return IsInteger(v) && v.sign != 0; }

// The value and its sign, without losing the top half of an unsigned BIGINT.
struct Magnitude {
  uint64_t value;
  bool negative;
};

Magnitude MagnitudeOf(const ValueCell& v) {
  if (v.type == ValueType::Int) {
    if (v.sign != 0) return {static_cast<uint32_t>(v.Int()), false};
    const int64_t x = v.Int();
    return {static_cast<uint64_t>(x < 0 ? -x : x), x < 0};
  }
  if (v.sign != 0) return {static_cast<uint64_t>(v.Bigint()), false};
  const int64_t x = v.Bigint();
  return {x < 0 ? uint64_t{0} - static_cast<uint64_t>(x) : static_cast<uint64_t>(x), x < 0};
}

int32_t OutOfRange(ValueCell& result) {
  ReplaceValue(result, NullCell());
  return kBigintOutOfRange;
}

int32_t DivideIntegers(const ValueCell& left, const ValueCell& right, ValueCell& result) {
  const Magnitude a = MagnitudeOf(left);
  const Magnitude b = MagnitudeOf(right);
  if (b.value == 0) {
    NoteDivisionByZero();
    ReplaceValue(result, NullCell());
    return kOk;
  }
  const uint64_t quotient = a.value / b.value;
  const bool negative = a.negative != b.negative && quotient != 0;
  const bool as_unsigned = IsUnsigned(left) || IsUnsigned(right);
  if (as_unsigned) {
    if (negative) return OutOfRange(result);
    ValueCell answer = BigintCell(static_cast<int64_t>(quotient));
    answer.sign = 1;
    ReplaceValue(result, answer);
    return kOk;
  }
  if (negative ? quotient > uint64_t{1} << 63 : quotient > uint64_t{INT64_MAX}) return OutOfRange(result);
  const int64_t signed_quotient = negative ? static_cast<int64_t>(uint64_t{0} - quotient) : static_cast<int64_t>(quotient);
  ReplaceValue(result, BigintCell(signed_quotient));
  return kOk;
}

bool FitsBigint(const DecimalValue& whole) {
  DecimalValue low{};
  DecimalValue high{};
  DecimalFromBigint(INT64_MIN, low);
  DecimalFromBigint(INT64_MAX, high);
  return DecimalCompare(whole, low) >= 0 && DecimalCompare(whole, high) <= 0;
}

// Text reads as the number it begins with (0 when none), as MySQL reads
// text in arithmetic; other values convert as the core converts them.
bool ToDecimal(CTrelunBufferPool& pool, const ValueCell& value, DecimalValue& out) {
  if (value.type == ValueType::Varchar && value.collation == kCollationBinaryNumber) {
    // X'..': the number its bytes spell.
    const std::string_view bytes = TextOf(value);
    DecimalFromUnsignedBigint(BigEndianToInteger(bytes.data(), bytes.size()), out);
    return true;
  }
  if (value.type == ValueType::Varchar) {
    DecimalFromDouble(TextToDouble(TextOf(value)), out);
    return out.type == ValueType::Decimal;
  }
  // A date or time divides as the number it spells (20241231 DIV 100).
  ValueCell number{};
  const ValueCell& source = TemporalNumberCell(value, number) ? number : value;
  return ConvertValueTo(source, &pool, ValueType::Decimal, out, false) == kOk && out.type == ValueType::Decimal;
}

// (a - a mod b) / b is the exact truncated quotient: no rounding of a long
// quotient can carry into its integer part.
int32_t DivideDecimals(CTrelunBufferPool& pool, const ValueCell& left, const ValueCell& right, ValueCell& result) {
  ValueCell a{};
  ValueCell b{};
  if (!ToDecimal(pool, left, a) || !ToDecimal(pool, right, b) || IsDecimalZero(b) || a.LimbCount() == 0 || b.LimbCount() == 0) {
    if (b.type == ValueType::Decimal && IsDecimalZero(b)) NoteDivisionByZero();
    ReplaceValue(result, NullCell());
    return kOk;
  }
  DecimalValue remainder{};
  DecimalValue divisible{};
  DecimalValue quotient{};
  DecimalValue whole{};
  if (DecimalModulo(a, b, remainder) != kOk || remainder.type != ValueType::Decimal ||
      DecimalSubtract(a, remainder, divisible) != kOk || DecimalDivide(divisible, b, quotient) != kOk ||
      quotient.type != ValueType::Decimal || DecimalRescale(quotient, whole, 0, true) != kOk ||
      whole.type != ValueType::Decimal || whole.LimbCount() == 0) {
    return OutOfRange(result);
  }
  if (!FitsBigint(whole)) return OutOfRange(result);
  ReplaceValue(result, BigintCell(DecimalToBigint(whole, false)));
  return kOk;
}

}  // namespace

int32_t EvaluateDiv(CTrelunBufferPool& pool, const ValueCell& left, const ValueCell& right, ValueCell& result) {
  if (left.type == ValueType::Null || right.type == ValueType::Null) {
    ReplaceValue(result, NullCell());
    return kOk;
  }
  if (IsInteger(left) && IsInteger(right)) return DivideIntegers(left, right, result);
  return DivideDecimals(pool, left, right, result);
}

}  // namespace trelun
