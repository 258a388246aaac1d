#include "core/values/operators/arith_operand.h"

#include <cmath>
#include <cstring>

#include "core/dates/date_text_parse.h"
#include "core/dates/day_number.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/integer_helpers.h"
#include "core/values/cell/number_text.h"
#include "core/values/cell/whole_number_text.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

constexpr char kIntervalMark = 1;

// The class of a date or time text, or IntegerNumberText when the text has
// no date shape (the caller then reads it as a number).
ArithClass DateShapeOf(std::string_view text, DateTextParts& parts) {
  if (SplitDateText(parts, text) != kOk) return ArithClass::IntegerNumberText;
  if (parts.time_index == 0) return ArithClass::TimeText;
  if (parts.time_index == 3) return ArithClass::DateTimeText;
  if (parts.time_index < 0) return parts.count == 3 ? ArithClass::DateText : ArithClass::IntegerNumberText;
  return ArithClass::OtherDateText;
}

double TimeTextDays(std::string_view text, DateTextParts& parts) {
  TimeParts time{};
  double days = 0;
  if (TextToTime(parts, &time, text) == kOk) (void)TimeToDouble(&days, time);  // always kOk
  return days;
}

double DateTextDays(std::string_view text, DateTextParts& parts) {
  DateTimeValue value = 0;
  return TextToDateTime(parts, &value, text) == kOk ? value : 0.0;
}

// The number a text begins with, as MySQL reads text in arithmetic: blanks,
// a sign, digits with at most one point and an exponent; 0 when the text
// begins with no number ('abc', '-', '0x10' is 0, 'inf' is no number).
double LeadingDouble(std::string_view text) {
  if (!StartsWithNumber(text)) return 0.0;
  const double v = TextToDouble(text);
  return std::isfinite(v) ? v : 0.0;
}

void ReadNumberText(ArithOperand& op) {
  switch (GetNumericKind(op.text)) {
    case kNumericDecimal:
      op.kind = ArithClass::PointNumberText;
      op.real = TextToDouble(op.text);
      break;
    case kNumericInteger:
      op.kind = ArithClass::IntegerNumberText;
      op.integer = TextToBigint(op.text);
      break;
    default:
      // Hexadecimal-looking text ('abc', '0x10'), exponents, blanks and
      // trailing letters: only the leading number counts, as a DOUBLE.
      op.kind = ArithClass::NotNumberText;
      op.real = LeadingDouble(op.text);
      break;
  }
}

void ReadVarchar(ArithOperand& op, const ValueCell& cell, ArithReading reading) {
  op.text = TextBeforeNul(cell);
  if (cell.collation == kCollationBinaryNumber) {
    op.kind = ArithClass::BinaryString;
    const size_t bytes = cell.length > 0 ? cell.length - 1 : 0;
    op.integer = cell.Text() == nullptr ? 0 : static_cast<int64_t>(BigEndianToInteger(cell.Text(), bytes));
    return;
  }
  if (reading.intervals && !op.text.empty() && op.text[0] == kIntervalMark) {
    op.kind = ArithClass::Interval;
    return;
  }
  DateTextParts parts;
  const ArithClass shape = DateShapeOf(op.text, parts);
  if (shape != ArithClass::IntegerNumberText) {
    op.kind = shape;
    if (!reading.dates_as_values) return;
    if (shape == ArithClass::TimeText) op.real = TimeTextDays(op.text, parts);
    if (shape == ArithClass::DateTimeText || shape == ArithClass::DateText) op.real = DateTextDays(op.text, parts);
    return;
  }
  ReadNumberText(op);
  // Arithmetic reads text as a DOUBLE and warns about what it could not read.
  NoteTruncatedNumberText(op.text, NumberTextKind::kDouble);
}

void ReadHexLiteral(ArithOperand& op, const ValueCell& cell) {
  op.kind = ArithClass::HexLiteral;
  op.text = TextBeforeNul(cell);
  op.integer = static_cast<int64_t>(HexLiteralValue(cell));
  op.is_unsigned = true;  // a hexadecimal literal is never negative
}

}  // namespace

bool IsDateLikeText(ArithClass c) {
  return c == ArithClass::TimeText || c == ArithClass::DateTimeText || c == ArithClass::DateText ||
         c == ArithClass::OtherDateText;
}

bool IsNumberText(ArithClass c) {
  return c == ArithClass::HexNumberText || c == ArithClass::PointNumberText ||
         c == ArithClass::IntegerNumberText || c == ArithClass::NotNumberText;
}

ArithOperand ReadArithOperand(const ValueCell& cell, ArithReading reading) {
  ArithOperand op{};
  op.cell = &cell;
  switch (cell.type) {
    case ValueType::Int:
      op.kind = ArithClass::Integer;
      op.is_int32 = true;
      op.integer = cell.Int();
      break;
    case ValueType::Bigint:
      op.kind = ArithClass::Integer;
      op.integer = cell.Bigint();
      op.is_unsigned = cell.sign != 0;
      break;
    case ValueType::Double:
      op.kind = ArithClass::Double;
      op.real = cell.Double();
      break;
    case ValueType::DateTime:
      op.kind = ArithClass::DateTime;
      op.real = cell.Double();
      break;
    case ValueType::Date:
      op.kind = ArithClass::Date;
      (void)DateToDouble(&op.real, DatePartsOf(cell));  // an impossible date counts as day 0.0
      break;
    case ValueType::Time:
      op.kind = ArithClass::Time;
      (void)TimeToDouble(&op.real, TimePartsOf(cell));  // always kOk
      break;
    case ValueType::Decimal:
      op.kind = ArithClass::Decimal;
      break;
    case ValueType::HexLiteral:
      ReadHexLiteral(op, cell);
      break;
    case ValueType::Varchar:
      ReadVarchar(op, cell, reading);
      break;
    case ValueType::None:
    case ValueType::Null:
      op.kind = ArithClass::Null;
      break;
    case ValueType::ForeignRow:
      op.kind = ArithClass::ForeignRow;
      break;
    case ValueType::NoRow:
      op.kind = ArithClass::NoRow;
      break;
    default:
      op.kind = ArithClass::Unusable;
      break;
  }
  return op;
}

double ArithOperand::AsDouble() const {
  switch (kind) {
    case ArithClass::Double:
    case ArithClass::PointNumberText:
    case ArithClass::DateTime:
    case ArithClass::Date:
    case ArithClass::Time:
    case ArithClass::TimeText:
    case ArithClass::DateTimeText:
    case ArithClass::DateText:
    case ArithClass::NotNumberText:
      return real;
    case ArithClass::Decimal:
      return DecimalToDouble(*cell);
    case ArithClass::IntegerNumberText:
      return TextToDouble(text);  // digits beyond the 64-bit range count too
    default:
      return is_unsigned ? static_cast<double>(static_cast<uint64_t>(integer)) : static_cast<double>(integer);
  }
}

double ArithOperand::AsDays() const { return AsDouble(); }

void ArithOperand::AsDecimal(ValueCell& out) const {
  switch (kind) {
    case ArithClass::Decimal:
      std::memcpy(&out, cell, sizeof out);
      return;
    case ArithClass::Integer:
      if (is_int32) {
        DecimalFromInt(static_cast<int32_t>(integer), out);
      } else if (is_unsigned) {
        DecimalFromUnsignedBigint(static_cast<uint64_t>(integer), out);
      } else {
        DecimalFromBigint(integer, out);
      }
      return;
    case ArithClass::Double:
      DecimalFromDouble(real, out);
      return;
    case ArithClass::HexNumberText:
    case ArithClass::HexLiteral:
    case ArithClass::BinaryString:
      DecimalFromUnsignedBigint(static_cast<uint64_t>(integer), out);
      return;
    case ArithClass::PointNumberText:
    case ArithClass::IntegerNumberText:
      (void)DecimalFromText(text, out);  // text that is no number: not DECIMAL, looked at next
      if (out.type == ValueType::Decimal) return;
      break;
    default:
      break;
  }
  if (kind == ArithClass::PointNumberText || kind == ArithClass::NotNumberText) {
    DecimalFromDouble(real, out);
  } else {
    DecimalFromBigint(integer, out);  // texts that are no number
  }
}

}  // namespace trelun
