#include "core/values/operators/value_add.h"

#include <algorithm>
#include <cmath>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_shown_scale.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/operators/arith_operand.h"
#include "core/values/operators/arith_result.h"
#include "core/values/operators/date_interval.h"

namespace trelun {
namespace {

// Result letters of the tables: B BIGINT, F DOUBLE, C DECIMAL, T DATETIME,
// D DATE, M TIME, y days (DOUBLE difference of day values), w whole days
// (INT difference of two dates), N NULL, - not computed.
// Rows and columns follow ArithClass from Integer to IntegerNumberText.
using ResultTable = const char* const[kArithTableClasses];

constexpr ResultTable kSumTypes = {
    "BFTNDBBC" "NTD-FFF",  // INT, BIGINT
    "FFTMTFFF" "MTT-FFF",  // DOUBLE
    "TTNTNTTT" "TNN-TTT",  // DATETIME
    "MMTMTTMM" "MTT-NMN",  // TIME
    "DTNTNDDT" "TNN-DTD",  // DATE
    "BFTNDBBC" "NTD-FFF",  // binary string
    "BFTNDBBC" "NTD-FFF",  // hexadecimal literal
    "CFTNTCCC" "NTT-FFF",  // DECIMAL
    "NMTMTNTM" "MTT-NMN",  // time text
    "TTNTNTTT" "TNN-TTT",  // date-time text
    "DTNTNDDT" "TNN-DTD",  // date text
    "--------" "-------",  // other date text
    "FFTNDFFF" "NTD-FFF",  // hexadecimal number text
    "FFTMTFFF" "MTT-FFF",  // decimal-point number text
    "FFTNDFFF" "NTD-FFF",  // integer number text
};

constexpr ResultTable kDifferenceTypes = {
    "BFNNNBBC" "NNNNFFF",  // INT, BIGINT
    "FFNNNFFF" "NNNNFFF",  // DOUBLE
    "TTyTTyTT" "Tyy-TTT",  // DATETIME
    "MMNMNNMM" "MNNNNNN",  // TIME
    "DTyTwDDT" "Tyw-DTD",  // DATE
    "BFNNNBNC" "NNNNFFF",  // binary string
    "BFNNNBBC" "NNNNFFF",  // hexadecimal literal
    "CFNNNCCC" "NNNNFFF",  // DECIMAL
    "NNNMNNNN" "MNNNNNN",  // time text
    "TTyTyTNT" "Tyy-TTT",  // date-time text
    "DTyTwDNT" "Tyw-DTD",  // date text
    "--------" "-------",  // other date text
    "FFNNNFNF" "NNNNFFF",  // hexadecimal number text
    "FFNNNFNF" "NNNNFFF",  // decimal-point number text
    "FFNNNFNF" "NNNNFFF",  // integer number text
};

bool IsMarker(ValueType t) { return t == ValueType::ForeignRow || t == ValueType::NoRow; }

bool IsTableType(int32_t t) {
  switch (static_cast<ValueType>(t)) {
    case ValueType::Int: case ValueType::Bigint: case ValueType::Double: case ValueType::DateTime:
    case ValueType::Time: case ValueType::Date: case ValueType::HexLiteral: case ValueType::Decimal:
    case ValueType::Varchar:
      return true;
    default:
      return false;
  }
}

// Left operands that are no value: none, NULL and the markers.
bool EmptyLeft(ValueType left, ValueType right, ValueCell& result) {
  switch (left) {
    case ValueType::None:
      if (IsMarker(right)) {
        SetArithMarker(result, right);
      } else {
        SetArithNull(result);
      }
      return true;
    case ValueType::Null:
      SetArithNull(result);
      return true;
    case ValueType::ForeignRow:
      SetArithMarker(result, right == ValueType::Null ? ValueType::Null
                             : right == ValueType::NoRow ? ValueType::NoRow : ValueType::ForeignRow);
      return true;
    case ValueType::NoRow:
      SetArithMarker(result, right == ValueType::Null ? ValueType::Null : ValueType::NoRow);
      return true;
    default:
      return false;
  }
}

// A text that is no plain number (its leading number is read) takes the
// row and column of integer texts.
int ColumnOf(ArithClass c) {
  return c == ArithClass::NotNumberText ? static_cast<int>(ArithClass::IntegerNumberText) : static_cast<int>(c);
}

// Opposite values cancel to a zero at scale 0 in the DECIMAL arithmetic;
// as an SQL result the zero keeps the larger operand scale, as 1.50 - 1.50
// is 0.00.
void KeepScaleOfCancelledSum(const DecimalValue& left, const DecimalValue& right, DecimalValue& sum) {
  if (sum.type != ValueType::Decimal || sum.LimbCount() == 0 || !IsDecimalZero(sum)) return;
  const int scale = std::max<int>(left.scale, right.scale);
  if (sum.scale >= scale) return;
  const uint8_t precision = sum.Precision();
  SetDecimalZero(sum, scale);
  sum.SetPrecision(precision);
}

[[nodiscard]] int32_t Compute(char letter, const ArithOperand& x, const ArithOperand& y, bool add, ValueCell& result) {
  const double sign = add ? 1.0 : -1.0;
  switch (letter) {
    case 'B': {
      const __int128 v = add ? x.Exact() + y.Exact() : x.Exact() - y.Exact();
      return SetArithExactInteger(result, v, x.is_unsigned || y.is_unsigned);
    }
    case 'F':
      return SetFiniteDouble(result, x.AsDouble() + sign * y.AsDouble());
    case 'C': {
      DecimalValue left{}, right{}, value{};
      x.AsDecimal(left);
      y.AsDecimal(right);
      // Always kOk: an overflow is the NULL result, which SetArithDecimal copies.
      if (add) {
        (void)DecimalAdd(left, right, value);  // as said above
      } else {
        (void)DecimalSubtract(left, right, value);  // as said above
      }
      KeepScaleOfCancelledSum(left, right, value);
      CarryShownScale(left, right, false, value);
      SetArithDecimal(result, value);
      return kOk;
    }
    case 'T':
      SetArithDouble(result, x.AsDays() + sign * y.AsDays(), ValueType::DateTime);
      return kOk;
    case 'D':
      SetArithDate(result, x.AsDays() + sign * y.AsDays());
      return kOk;
    case 'M':
      SetArithTime(result, x.AsDays() + sign * y.AsDays());
      return kOk;
    case 'y':
      SetArithDouble(result, x.AsDays() - y.AsDays(), ValueType::Double);
      return kOk;
    case 'w':
      SetArithInt(result, static_cast<int32_t>(std::llround(x.AsDays() - y.AsDays())));
      return kOk;
    default:  // NULL, and the pairs that are not computed
      SetArithNull(result);
      return kOk;
  }
}

[[nodiscard]] int32_t AddOrSubtract(ValueCell& result, CTrelunBufferPool& pool, const ValueCell& a, const ValueCell& b,
                                    int32_t left_type, bool add) {
  const auto left = static_cast<ValueType>(left_type);
  if (left_type < 0 || left_type > 255) {
    SetArithNull(result);
    return kOk;
  }
  if (EmptyLeft(left, b.type, result)) return kOk;
  if (!IsTableType(left_type)) {
    SetArithNull(result);
    return kOk;
  }
  // A text type passed for a cell that holds no text would read a number
  // as a pointer.
  if (ValueCell::HoldsBuffer(left) && !ValueCell::HoldsBuffer(a.type)) {
    SetArithNull(result);
    return kOk;
  }
  ValueCell left_view = a;  // read as the caller's type says; never released
  left_view.type = left;
  // A date text moved by an interval is read as a date, never as a number
  // first: that reading would warn about the date's text.
  if (HoldsIntervalText(b) && !(left_view.type == ValueType::Varchar && left_view.collation == kCollationBinaryNumber)) {
    return AddDateInterval(pool, a, b, result, add ? 1 : 0, 0);
  }
  const ArithOperand x = ReadArithOperand(left_view, ArithReading{true});
  if (x.kind == ArithClass::Interval) return AddDateInterval(pool, a, b, result, add ? 1 : 0, 0);
  if (IsMarker(b.type)) {
    SetArithMarker(result, b.type);
    return kOk;
  }
  // A binary string reads a right interval text as a number text.
  const bool binary_left = x.kind == ArithClass::BinaryString;
  const ArithOperand y = ReadArithOperand(b, ArithReading{!binary_left});
  if (y.kind == ArithClass::Null || y.kind == ArithClass::Unusable) {
    SetArithNull(result);
    return kOk;
  }
  if (y.kind == ArithClass::Interval) return AddDateInterval(pool, a, b, result, add ? 1 : 0, 0);
  const ResultTable& table = add ? kSumTypes : kDifferenceTypes;
  const char letter = table[ColumnOf(x.kind)][ColumnOf(y.kind)];
  return Compute(letter, x, y, add, result);
}

}  // namespace

int32_t ValueAdd(ValueCell& result, CTrelunBufferPool& pool, const ValueCell& a, const ValueCell& b,
                 int32_t left_type) {
  return AddOrSubtract(result, pool, a, b, left_type, true);
}

int32_t ValueSubtract(ValueCell& result, CTrelunBufferPool& pool, const ValueCell& a, const ValueCell& b,
                      int32_t left_type) {
  return AddOrSubtract(result, pool, a, b, left_type, false);
}

int32_t ValueNegate(ValueCell& result, CTrelunBufferPool& pool, const ValueCell& a) {
  const ArithOperand x = ReadArithOperand(a, ArithReading{false});
  const bool integer = x.kind == ArithClass::Integer || x.kind == ArithClass::HexLiteral;
  if (!integer || (!x.is_unsigned && x.integer != INT64_MIN)) {
    return ValueSubtract(result, pool, IntCell(0), a, static_cast<int32_t>(ValueType::Int));
  }
  // A negation is no unsigned subtraction: -0x01 is -1, and the negation
  // of 2^63 and above leaves BIGINT for DECIMAL.
  const __int128 negated = -x.Exact();
  if (negated >= INT64_MIN && negated <= INT64_MAX) {
    ReplaceValue(result, BigintCell(static_cast<int64_t>(negated)));
    return kOk;
  }
  DecimalValue number{};
  DecimalFromUnsignedBigint(static_cast<uint64_t>(negated < 0 ? -negated : negated), number);
  number.sign = negated < 0 ? 1 : 0;
  ReplaceValue(result, number);
  return kOk;
}

}  // namespace trelun
