#include "core/values/operators/value_bitwise.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/cell/whole_number_text.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/operators/arith_result.h"

namespace trelun {
namespace {

constexpr uint64_t kShiftLimit = 64;

ValueCell TypeOnly(ValueType type) {
  ValueCell cell{};
  cell.type = type;
  return cell;
}

ValueCell UnsignedBigint(uint64_t bits) {
  ValueCell cell{};
  SetArithBigint(cell, static_cast<int64_t>(bits), true);
  return cell;
}

// The 64-bit pattern of the integer a text begins with, as MySQL reads
// text for the bit operators: digits after blanks and a sign, stopping at
// the first other character ('1e30' is 1, '1.9' is 1); past 2^64 - 1 the
// largest pattern, below -2^63 the smallest BIGINT, warning 1292 when more
// than the number is there.
uint64_t TextBits(std::string_view text) {
  NoteTruncatedNumberText(text, NumberTextKind::kInteger);
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const auto digit = static_cast<uint64_t>(text[at] - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
  }
  if (!negative) return overflow ? UINT64_MAX : magnitude;
  const auto smallest = static_cast<uint64_t>(INT64_MIN);  // 2^63 as a magnitude
  return overflow || magnitude > smallest ? smallest : 0 - magnitude;
}

// The 64-bit pattern of an operand, or nothing when it cannot be read.
std::optional<uint64_t> BitsOf(const ValueCell& operand) {
  // A date or time is the number it spells, as in the arithmetic.
  if (int64_t number = 0; TemporalNumber(operand, number)) return static_cast<uint64_t>(number);
  // A DOUBLE rounds half away from zero, beyond BIGINT's range its end,
  // as MySQL reads it (1.7e21 & 7 is 7).
  if (operand.type == ValueType::Double) {
    const double value = operand.Double();
    if (std::isnan(value)) return std::nullopt;
    if (value <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
    if (value >= 9223372036854775808.0) return static_cast<uint64_t>(INT64_MAX);
    return static_cast<uint64_t>(static_cast<int64_t>(std::round(value)));
  }
  if (operand.type == ValueType::Varchar && operand.collation != kCollationBinaryNumber) {
    return TextBits(TextOf(operand));
  }
  ValueCell converted{};
  const int32_t code = ConvertOperand(operand, ValueType::Bigint, converted, true);
  std::optional<uint64_t> bits;
  if (code == kOk && converted.type == ValueType::Bigint) bits = static_cast<uint64_t>(converted.Bigint());
  converted.ReleaseBuffer();
  return bits;
}

// NULL, markers and none decide the result before any conversion; nothing
// when both operands are values.
std::optional<ValueType> EmptyResult(const ValueCell& a, const ValueCell& b) {
  if (a.type == ValueType::Null || b.type == ValueType::Null) return ValueType::Null;
  if (a.type == ValueType::NoRow || b.type == ValueType::NoRow) return ValueType::NoRow;
  if (a.type == ValueType::ForeignRow || b.type == ValueType::ForeignRow) return ValueType::ForeignRow;
  if (a.type == ValueType::None || b.type == ValueType::None) return ValueType::Null;
  return std::nullopt;
}

template <typename Combine>
ValueCell Binary(const ValueCell& a, const ValueCell& b, Combine combine) {
  if (const std::optional<ValueType> empty = EmptyResult(a, b)) return TypeOnly(*empty);
  const std::optional<uint64_t> left = BitsOf(a);
  if (!left) return TypeOnly(ValueType::Null);
  const std::optional<uint64_t> right = BitsOf(b);
  if (!right) return TypeOnly(ValueType::Null);
  return UnsignedBigint(combine(*left, *right));
}

}  // namespace

ValueCell ValueBitAnd(const ValueCell& a, const ValueCell& b) {
  return Binary(a, b, [](uint64_t x, uint64_t y) { return x & y; });
}

ValueCell ValueBitOr(const ValueCell& a, const ValueCell& b) {
  return Binary(a, b, [](uint64_t x, uint64_t y) { return x | y; });
}

ValueCell ValueBitXor(const ValueCell& a, const ValueCell& b) {
  return Binary(a, b, [](uint64_t x, uint64_t y) { return x ^ y; });
}

ValueCell ValueShiftRight(const ValueCell& a, const ValueCell& b) {
  return Binary(a, b, [](uint64_t x, uint64_t count) { return count >= kShiftLimit ? 0 : x >> count; });
}

ValueCell ValueShiftLeft(const ValueCell& a, const ValueCell& b) {
  return Binary(a, b, [](uint64_t x, uint64_t count) { return count >= kShiftLimit ? 0 : x << count; });
}

ValueCell ValueBitNot(const ValueCell& a) {
  switch (a.type) {
    case ValueType::None:
    case ValueType::Null:
    case ValueType::ForeignRow:
    case ValueType::NoRow:
      return TypeOnly(a.type);
    default:
      break;
  }
  const std::optional<uint64_t> bits = BitsOf(a);
  return bits ? UnsignedBigint(~*bits) : TypeOnly(ValueType::Null);
}

}  // namespace trelun
