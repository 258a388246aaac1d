#include "core/values/operators/arith_operand.h"

#include <cmath>
#include <cstring>

#include "core/values/cell/cell_text.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/integer_helpers.h"
#include "core/values/cell/number_text.h"
#include "core/values/cell/whole_number_text.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

constexpr char kIntervalMark = 1;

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
  // A date text too is read for its leading number ('2020-01-02' + 1 is
  // 2021), as MySQL reads any text in arithmetic; only an interval makes
  // date arithmetic. Arithmetic reads text as a DOUBLE and warns about what
  // it could not read.
  ReadNumberText(op);
  NoteTruncatedNumberText(op.text, NumberTextKind::kDouble);
}

void ReadHexLiteral(ArithOperand& op, const ValueCell& cell) {
  op.kind = ArithClass::HexLiteral;
  op.text = TextBeforeNul(cell);
  op.integer = static_cast<int64_t>(HexLiteralValue(cell));
  op.is_unsigned = true;  // a hexadecimal literal is never negative
}

// A date or time that does not decode counts as 0.
void ReadTemporal(ArithOperand& op, const ValueCell& cell) {
  if (!TemporalNumberCell(cell, op.number)) op.number = BigintCell(0);
  if (op.number.type == ValueType::Decimal) {
    op.kind = ArithClass::Decimal;
    return;
  }
  op.kind = ArithClass::Integer;
  op.integer = op.number.Bigint();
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

bool HoldsIntervalText(const ValueCell& cell) {
  if (cell.type != ValueType::Varchar || cell.collation == kCollationBinaryNumber) return false;
  const std::string_view text = TextBeforeNul(cell);
  return !text.empty() && text[0] == kIntervalMark;
}

ArithOperand ReadArithOperand(const ValueCell& cell, ArithReading reading) {
  ArithOperand op{};
  op.cell = &cell;
  switch (cell.type) {
    case ValueType::Int:
      op.kind = ArithClass::Integer;
      op.is_int32 = true;
      op.integer = cell.Int();
      op.is_unsigned = cell.sign != 0;  // an UNSIGNED column's number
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
    case ValueType::Date:
    case ValueType::Time:
      ReadTemporal(op, cell);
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
      return DecimalToDouble(DecimalCell());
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
      std::memcpy(&out, &DecimalCell(), sizeof out);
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
