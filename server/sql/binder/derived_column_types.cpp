#include "server/sql/binder/derived_column_types.h"

#include <algorithm>

namespace trelun {
namespace {

// MySQL type codes.
constexpr uint8_t kTiny = 1, kShort = 2, kLong = 3, kFloat = 4, kDouble = 5, kTimestamp = 7, kLongLong = 8,
                  kInt24 = 9, kDate = 10, kTime = 11, kDateTime = 12, kYear = 13, kNewDecimal = 246, kEnum = 247,
                  kSet = 248, kTinyBlob = 249, kMediumBlob = 250, kLongBlob = 251, kBlob = 252, kVarString = 253,
                  kString = 254;

// The digits added to a sum's precision, and to an average's precision
// and scale (div_precision_increment).
constexpr int32_t kSumExtraDigits = 22;
constexpr int32_t kAverageExtraDigits = 4;

bool IsIntegerCode(uint8_t code) {
  return code == kTiny || code == kShort || code == kLong || code == kLongLong || code == kInt24 || code == kYear;
}

// The digits of an exact number: a DECIMAL's precision, an integer's
// display width less its sign.
int32_t ExactPrecision(const DerivedColumnShape& shape) {
  if (shape.type_code == kNewDecimal) return shape.length;
  return std::max(1, shape.length - (shape.is_unsigned ? 0 : 1));
}

DerivedColumnShape DecimalShape(int32_t precision, int32_t scale) {
  DerivedColumnShape shape;
  shape.type_code = kNewDecimal;
  shape.scale = static_cast<int8_t>(std::min<int32_t>(scale, kDerivedDecimalScale));
  shape.length = std::clamp<int32_t>(precision, shape.scale, kDerivedDecimalPrecision);
  shape.nullable = true;
  return shape;
}

DerivedColumnShape DoubleShape() {
  DerivedColumnShape shape;
  shape.type_code = kDouble;
  shape.length = 22;
  shape.scale = 0;
  return shape;
}

}  // namespace

bool IsExactNumberShape(const DerivedColumnShape& shape) {
  return IsIntegerCode(shape.type_code) || shape.type_code == kNewDecimal;
}

bool IsTextShape(const DerivedColumnShape& shape) {
  switch (shape.type_code) {
    case kVarString:
    case kString:
    case kEnum:
    case kSet:
    case kTinyBlob:
    case kBlob:
    case kMediumBlob:
    case kLongBlob: return true;
    default: return false;
  }
}

int32_t ShownCharacters(const DerivedColumnShape& shape) {
  switch (shape.type_code) {
    case kNewDecimal: return shape.length + (shape.scale > 0 ? 1 : 0) + 1;  // the point and the sign
    case kDate: return 10;
    case kTime: return 10 + (shape.scale > 0 ? shape.scale + 1 : 0);
    case kDateTime:
    case kTimestamp: return 19 + (shape.scale > 0 ? shape.scale + 1 : 0);
    case kFloat: return 12;
    case kDouble: return 22;
    default: return std::max(0, shape.length);
  }
}

DerivedColumnShape SumShape(const DerivedColumnShape& argument) {
  if (!IsExactNumberShape(argument)) return DoubleShape();
  return DecimalShape(ExactPrecision(argument) + kSumExtraDigits, argument.type_code == kNewDecimal ? argument.scale : 0);
}

DerivedColumnShape AverageShape(const DerivedColumnShape& argument) {
  if (!IsExactNumberShape(argument)) return DoubleShape();
  const int32_t scale = (argument.type_code == kNewDecimal ? argument.scale : 0) + kAverageExtraDigits;
  return DecimalShape(ExactPrecision(argument) + kAverageExtraDigits, scale);
}

DerivedColumnShape CountShape() {
  DerivedColumnShape shape;
  shape.type_code = kLongLong;
  shape.length = 21;
  shape.nullable = false;
  return shape;
}

DerivedColumnShape ExtremeShape(const DerivedColumnShape& argument) {
  DerivedColumnShape shape = argument;
  // MIN and MAX of a member column give its text, as a CHAR of the longest member.
  if (shape.type_code == kEnum || shape.type_code == kSet) shape.type_code = kString;
  shape.nullable = true;  // no row gives NULL
  return shape;
}

DerivedColumnShape TextShape(int32_t characters, bool nullable) {
  DerivedColumnShape shape;
  shape.nullable = nullable;
  if (characters > kDerivedLongestVarchar) {
    shape.type_code = kBlob;
    shape.length = 65535;
    return shape;
  }
  shape.type_code = kVarString;
  shape.length = std::max(0, characters);
  return shape;
}

DerivedColumnShape ConcatShape(std::span<const DerivedColumnShape> arguments) {
  int64_t characters = 0;
  bool nullable = false;
  for (const DerivedColumnShape& argument : arguments) {
    characters += ShownCharacters(argument);
    nullable = nullable || argument.nullable;
  }
  return TextShape(static_cast<int32_t>(std::min<int64_t>(characters, INT32_MAX)), nullable);
}

}  // namespace trelun
