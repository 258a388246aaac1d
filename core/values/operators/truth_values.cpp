#include "core/values/operators/truth_values.h"

#include <cstring>
#include <string_view>

#include "core/dates/zero_date.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/number_text.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/decimal/decimal.h"

namespace trelun {
namespace {

constexpr double kDayTolerance = 1e-8;

// Not zero; NaN counts as true.
bool NotZero(double x) { return !(x == 0.0); }

bool TextIsTrue(const ValueCell& cell) { return NotZero(TextToDouble(TextOf(cell))); }

// A DATETIME is false as the zero date, and as the day number 0 it was
// taken for before there was one.
bool DateTimeIsTrue(double value) {
  return !IsZeroDateTime(value) && !(value >= -kDayTolerance && value <= kDayTolerance);
}

bool HasOperandTruth(ValueType t) {
  switch (t) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Varchar:
    case ValueType::Time:
    case ValueType::Date:
    case ValueType::Decimal:
      return true;
    default:
      return false;
  }
}

// Truth of an operand of OR and AND (a type that has one).
bool OperandTruth(const ValueCell& v) {
  switch (v.type) {
    case ValueType::Int: return v.Int() != 0;
    case ValueType::Bigint: return v.Bigint() != 0;
    case ValueType::Varchar: return TextIsTrue(v);
    case ValueType::Decimal: return !IsDecimalZero(v);
    case ValueType::DateTime: return DateTimeIsTrue(v.Double());
    case ValueType::Date: return v.Parts() != 0;
    default: return NotZero(ValueToDouble(v));  // DOUBLE; TIME as a day count
  }
}

// Truth of b once a DECIMAL a has not decided: TIME and DATE by their
// payload, types without a truth false.
bool TruthAfterDecimal(const ValueCell& b) {
  switch (b.type) {
    case ValueType::Int:
    case ValueType::Time:
    case ValueType::Date: return b.Parts() != 0;
    case ValueType::Bigint: return b.Bigint() != 0;
    case ValueType::Double: return NotZero(b.Double());
    case ValueType::DateTime: return DateTimeIsTrue(b.Double());
    case ValueType::Varchar: return TextIsTrue(b);
    case ValueType::Decimal: return !IsDecimalZero(b);
    default: return false;
  }
}

uint8_t Truth(bool b) { return b ? kTruthTrue : kTruthFalse; }

bool IsNull(const ValueCell& v) { return v.type == ValueType::Null; }

}  // namespace

uint8_t GetValueBoolean(const ValueCell& value) {
  switch (value.type) {
    case ValueType::Int: return Truth(value.Int() != 0);
    case ValueType::Bigint: return Truth(value.Bigint() != 0);
    case ValueType::Double: return Truth(NotZero(value.Double()));
    case ValueType::DateTime: return Truth(DateTimeIsTrue(value.Double()));
    case ValueType::Varchar: return Truth(TextIsTrue(value));
    case ValueType::Blob: return Truth(value.length != 0);
    case ValueType::Null: return kTruthUnknown;
    case ValueType::Time:
    case ValueType::Date: return Truth(value.Parts() != 0);
    case ValueType::NoRow: return kTruthTrue;
    case ValueType::Decimal: return Truth(!IsDecimalZero(value));
    default: return kTruthFalse;
  }
}

uint8_t ValueLogicalOr(const ValueCell& a, const ValueCell& b) {
  if (IsNull(b)) return kTruthUnknown;
  if (a.type == ValueType::Decimal && !IsDecimalZero(a)) return kTruthTrue;
  if (a.type == ValueType::Decimal) return Truth(TruthAfterDecimal(b));
  if (!HasOperandTruth(a.type) || !HasOperandTruth(b.type)) return kTruthFalse;
  return Truth(OperandTruth(a) || OperandTruth(b));
}

uint8_t ValueLogicalAnd(const ValueCell& a, const ValueCell& b) {
  if (IsNull(b)) return kTruthUnknown;
  if (a.type == ValueType::Decimal && IsDecimalZero(a)) return kTruthFalse;
  if (a.type == ValueType::Decimal) return Truth(TruthAfterDecimal(b));
  if (!HasOperandTruth(a.type) || !HasOperandTruth(b.type)) return kTruthFalse;
  return Truth(OperandTruth(a) && OperandTruth(b));
}

uint8_t ValueLogicalNot(const ValueCell& value) {
  switch (value.type) {
    case ValueType::Int: return Truth(value.Int() == 0);
    case ValueType::Bigint: return Truth(value.Bigint() == 0);
    case ValueType::Double: return Truth(value.Double() == 0.0);
    case ValueType::DateTime: return Truth(value.Double() == 0.0 || IsZeroDateTime(value.Double()));
    case ValueType::Varchar: return Truth(!TextIsTrue(value));
    case ValueType::Null: return kTruthUnknown;
    case ValueType::Time: return Truth(value.Parts() == 0);
    case ValueType::Date: {
      const DateParts d = DatePartsOf(value);
      return Truth(d.year == 0 || d.month == 0 || d.day == 0);
    }
    case ValueType::Decimal: return Truth(IsDecimalZero(value));
    default: return kTruthFalse;
  }
}

void LogicalAnd(const ValueCell& a, const ValueCell& b, ValueCell& result) {
  if (IsNull(a) && IsNull(b)) return ReplaceValue(result, NullCell());
  if (IsNull(a) || IsNull(b)) {
    const ValueCell& other = IsNull(a) ? b : a;
    // NULL AND false is false; NULL AND true stays unknown.
    const bool other_true = ValueLogicalAnd(IntCell(1), other) == kTruthTrue;
    return ReplaceValue(result, other_true ? NullCell() : IntCell(0));
  }
  ReplaceValue(result, IntCell(ValueLogicalAnd(a, b)));
}

void LogicalOr(const ValueCell& a, const ValueCell& b, ValueCell& result) {
  if (IsNull(a) && IsNull(b)) return ReplaceValue(result, NullCell());
  if (IsNull(a) || IsNull(b)) {
    const ValueCell& other = IsNull(a) ? b : a;
    // NULL OR true is true; NULL OR false stays unknown.
    const bool other_true = ValueLogicalOr(IntCell(0), other) == kTruthTrue;
    return ReplaceValue(result, other_true ? IntCell(1) : NullCell());
  }
  ReplaceValue(result, IntCell(ValueLogicalOr(a, b)));
}

void LogicalXor(const ValueCell& a, const ValueCell& b, ValueCell& result) {
  if (IsNull(a) || IsNull(b)) return ReplaceValue(result, NullCell());
  ReplaceValue(result, IntCell(GetValueBoolean(a) + GetValueBoolean(b) == 1 ? 1 : 0));
}

void LogicalNot(const ValueCell& value, ValueCell& result) {
  if (IsNull(value)) return ReplaceValue(result, NullCell());
  ReplaceValue(result, IntCell(ValueLogicalNot(value)));
}

}  // namespace trelun
