#include "core/values/operators/value_multiply.h"

#include <algorithm>
#include <cmath>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_shown_scale.h"
#include "core/values/operators/arith_operand.h"
#include "core/values/operators/arith_result.h"

namespace trelun {
namespace {

constexpr ArithReading kReading{false};
// MySQL's number of the warning a division by zero raises.
constexpr uint16_t kDivisionByZeroNumber = 1365;
// Below this magnitude a decimal-point text divisor of a number text counts
// as zero.
constexpr double kTextDivisorEpsilon = 0.000001;
// Fraction digits an exact quotient keeps beyond the dividend's, and at most.
constexpr int kQuotientExtraScale = 4;
constexpr int kQuotientMaxScale = 30;

bool IsMarker(ArithClass c) { return c == ArithClass::ForeignRow || c == ArithClass::NoRow; }

bool HasRow(ArithClass c) {
  return c == ArithClass::Integer || c == ArithClass::Double || c == ArithClass::Decimal ||
         c == ArithClass::HexLiteral || c == ArithClass::BinaryString || IsNumberText(c) || IsDateLikeText(c);
}

// DOUBLE and number texts make the result a DOUBLE; hexadecimal literals
// and binary strings are integers.
bool IsApproximate(ArithClass c) { return c == ArithClass::Double || IsNumberText(c); }

// The rules all three operators share; true when they decided the result.
bool SharedRules(const ValueCell& a, const ArithOperand& x, const ArithOperand& y, ValueCell& result) {
  if (a.type == ValueType::Null || IsMarker(x.kind)) {
    SetArithMarker(result, a.type);
    return true;
  }
  if (a.type == ValueType::None) {
    if (IsMarker(y.kind)) {
      SetArithMarker(result, y.cell->type);
    } else {
      SetArithNull(result);
    }
    return true;
  }
  if (IsMarker(y.kind)) {
    const bool number_left = x.kind == ArithClass::Integer || x.kind == ArithClass::Double ||
                             x.kind == ArithClass::Decimal || x.kind == ArithClass::HexLiteral;
    if (number_left) {
      SetArithMarker(result, y.cell->type);
    } else {
      SetArithNull(result);
    }
    return true;
  }
  if (!HasRow(x.kind) || !HasRow(y.kind) || IsDateLikeText(x.kind) || IsDateLikeText(y.kind)) {
    SetArithNull(result);
    return true;
  }
  return false;
}

using DecimalOperation = int32_t (*)(const DecimalValue&, const DecimalValue&, DecimalValue&);

void DecimalResult(const ArithOperand& x, const ArithOperand& y, DecimalOperation operation, ValueCell& result) {
  DecimalValue left{}, right{}, value{};
  x.AsDecimal(left);
  y.AsDecimal(right);
  operation(left, right, value);
  CarryShownScale(left, right, operation == DecimalMultiply, value);
  SetArithDecimal(result, value);
}

// Exact operands: numbers, and the hexadecimal literals in both spellings
// (0x.. and the bytes of X'..').
bool IsExactKind(ArithClass c) {
  return c == ArithClass::Integer || c == ArithClass::Decimal || c == ArithClass::HexLiteral ||
         c == ArithClass::BinaryString;
}

// Exact by exact, as MySQL divides: a DECIMAL declared with four fraction
// digits more than the dividend has (its div_precision_increment), at most
// 30. It keeps that scale rounded up to whole groups of nine digits, rounded
// half away from zero, and carries the declared scale for output
// (decimal_shown_scale.h). A quotient too long for that scale keeps the
// digits the division gave.
void ExactQuotient(const ArithOperand& x, const ArithOperand& y, ValueCell& result) {
  DecimalValue left{}, right{}, quotient{}, scaled{};
  x.AsDecimal(left);
  y.AsDecimal(right);
  (void)DecimalDivide(left, right, quotient);  // division by zero leaves NULL, the quotient's only failure
  const int declared = std::min(DeclaredScale(left) + kQuotientExtraScale, kQuotientMaxScale);
  const auto kept = static_cast<int8_t>(QuotientKeptScale(declared));
  if (quotient.type == ValueType::Decimal && DecimalRescale(quotient, scaled, kept, true) == kOk) {
    quotient = scaled;
  }
  MarkShownScale(quotient, declared);
  SetArithDecimal(result, quotient);
}

// The divisor of a division or remainder as a double.
double DivisorOf(const ArithOperand& y) { return y.AsDouble(); }

bool DivisorIsZero(const ArithOperand& x, const ArithOperand& y, double divisor) {
  if (IsNumberText(x.kind) && y.kind == ArithClass::PointNumberText) return std::fabs(divisor) < kTextDivisorEpsilon;
  return divisor == 0;
}

[[nodiscard]] int32_t IntegerRemainder(const ArithOperand& x, const ArithOperand& y, ValueCell& result) {
  if (y.Exact() == 0) {
    SetArithNull(result);
    return kOk;
  }
  const __int128 remainder = x.Exact() % y.Exact();  // 128-bit: the most negative value MOD -1 is 0
  // The remainder takes the dividend's sign, so it is unsigned with it.
  return SetArithExactInteger(result, remainder, x.is_unsigned);
}

[[nodiscard]] int32_t DivideOperands(const ArithOperand& x, const ArithOperand& y, ValueCell& result) {
  if (IsExactKind(x.kind) && IsExactKind(y.kind)) {
    ExactQuotient(x, y, result);
    return kOk;
  }
  const double divisor = DivisorOf(y);
  if (DivisorIsZero(x, y, divisor)) {
    SetArithNull(result);
  } else {
    return SetFiniteDouble(result, x.AsDouble() / divisor);
  }
  return kOk;
}

[[nodiscard]] int32_t ModuloOperands(const ArithOperand& x, const ArithOperand& y, ValueCell& result) {
  // A DOUBLE or text operand makes the remainder a DOUBLE, a DECIMAL one included.
  if (IsApproximate(x.kind) || IsApproximate(y.kind)) {
    const double divisor = DivisorOf(y);
    if (DivisorIsZero(x, y, divisor)) {
      SetArithNull(result);
    } else {
      SetArithDouble(result, std::fmod(x.AsDouble(), divisor), ValueType::Double);
    }
    return kOk;
  }
  if (x.kind == ArithClass::Decimal || y.kind == ArithClass::Decimal) {
    DecimalResult(x, y, DecimalModulo, result);
    return kOk;
  }
  return IntegerRemainder(x, y, result);
}

// Operands that are both values gave NULL: the divisor was zero.
void NoteZeroDivisor(const ValueCell& result) {
  if (result.type == ValueType::Null) NoteDivisionByZero();
}

}  // namespace

void NoteDivisionByZero() {
  // A changing statement in strict mode with ERROR_FOR_DIVISION_BY_ZERO
  // fails on it instead, as MySQL's does.
  if (DiagnosticsArea* area = CurrentDiagnostics(); area != nullptr && area->division_fails()) {
    area->KeepDivisionByZero();
    return;
  }
  RaiseCondition(ConditionLevel::kWarning, kDivisionByZeroNumber, "Division by 0");
}

int32_t MultiplyValues(const ValueCell& a, const ValueCell& b, ValueCell& result) {
  const ArithOperand x = ReadArithOperand(a, kReading);
  const ArithOperand y = ReadArithOperand(b, kReading);
  if (SharedRules(a, x, y, result)) return kOk;
  // A DOUBLE or text factor makes the product a DOUBLE, a DECIMAL one included.
  if (IsApproximate(x.kind) || IsApproximate(y.kind)) return SetFiniteDouble(result, x.AsDouble() * y.AsDouble());
  if (x.kind == ArithClass::Decimal || y.kind == ArithClass::Decimal) {
    DecimalResult(x, y, DecimalMultiply, result);
    return kOk;
  }
  // Two unsigned 64-bit factors can pass even 128 bits.
  __int128 product = 0;
  const int32_t code = __builtin_mul_overflow(x.Exact(), y.Exact(), &product)
                           ? kBigintOutOfRange
                           : SetArithExactInteger(result, product, x.is_unsigned || y.is_unsigned);
  if (code != kOk) SetArithNull(result);
  return code;
}

int32_t DivideValues(const ValueCell& a, const ValueCell& b, ValueCell& result) {
  const ArithOperand x = ReadArithOperand(a, kReading);
  const ArithOperand y = ReadArithOperand(b, kReading);
  if (SharedRules(a, x, y, result)) return kOk;
  const int32_t code = DivideOperands(x, y, result);
  NoteZeroDivisor(result);
  return code;
}

int32_t ModuloValues(const ValueCell& a, const ValueCell& b, ValueCell& result) {
  const ArithOperand x = ReadArithOperand(a, kReading);
  const ArithOperand y = ReadArithOperand(b, kReading);
  if (SharedRules(a, x, y, result)) return kOk;
  const int32_t code = ModuloOperands(x, y, result);
  NoteZeroDivisor(result);
  return code;
}

ValueCell ValueMultiply(const ValueCell& a, const ValueCell& b) {
  ValueCell result{};
  (void)MultiplyValues(a, b, result);  // an overflow leaves the result NULL, all this form reports
  return result;
}

ValueCell ValueDivide(const ValueCell& a, const ValueCell& b) {
  ValueCell result{};
  (void)DivideValues(a, b, result);  // as above
  return result;
}

ValueCell ValueModulo(const ValueCell& a, const ValueCell& b) {
  ValueCell result{};
  (void)ModuloValues(a, b, result);  // as above
  return result;
}

}  // namespace trelun
