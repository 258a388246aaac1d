#include "core/values/decimal/decimal_add128.h"

#include <algorithm>

#include "core/values/decimal/decimal_magnitude128.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun::decimal_detail {

namespace {

inline constexpr int kMaxScaleGap = 18;

// Brings m up by k digits; false when the result would reach 10^36.
bool ShiftUp128(Magnitude128& m, int k) {
  if (m >= kPowersOfTen128[kDecimalMaxDigits - k]) return false;
  m *= static_cast<uint64_t>(kPowersOfTen128[k]);  // a 64-bit factor keeps the multiply short
  return true;
}

}  // namespace

bool TryAdd128(const Decimal& a, const Decimal& b, DecimalValue& result) {
  if (a.count == 0 || b.count == 0) return false;
  const int gap = a.scale - b.scale;
  if (gap > kMaxScaleGap || gap < -kMaxScaleGap) return false;
  Magnitude128 x = ToMagnitude128(a);
  Magnitude128 y = ToMagnitude128(b);
  // The operand of the smaller scale is brought up exactly; when that would
  // take it past 36 digits, AddPlain adds in the wide form and rounds the
  // sum.
  if (gap > 0 && !ShiftUp128(y, gap)) return false;
  if (gap < 0 && !ShiftUp128(x, -gap)) return false;

  Decimal sum{};
  sum.scale = std::max(a.scale, b.scale);
  // A sum of operands of equal scale keeps the declared precision.
  sum.precision = gap == 0 ? a.precision : 0;
  if (a.sign == b.sign) {
    const Magnitude128 total = x + y;
    if (total >= kMagnitudeLimit) return false;  // 37 digits: rounded by AddPlain
    sum.sign = a.sign;
    SetLimbs(total, &sum);
  } else if (x == y) {
    // Opposite values cancel to a plain zero at scale 0.
    sum = Decimal{};
    sum.count = 1;
  } else {
    sum.sign = x > y ? a.sign : b.sign;
    SetLimbs(x > y ? x - y : y - x, &sum);
  }
  Store(result, sum);
  return true;
}

bool TryAddFarApart(const Decimal& a, const Decimal& b, DecimalValue& result) {
  if (a.count == 0 || b.count == 0 || a.scale == b.scale) return false;
  // x: the operand of the smaller scale, brought up by `gap` digits in the
  // sum; y: the other.
  const Decimal& x = a.scale < b.scale ? a : b;
  const Decimal& y = a.scale < b.scale ? b : a;
  const int x_digits = DigitCount(x.limb, kDecimalMaxLimbs);
  if (x_digits == 0) return false;
  const int dropped = x_digits + (y.scale - x.scale) - kDecimalMaxDigits;
  if (DigitCount(y.limb, kDecimalMaxLimbs) > dropped - 2) return false;
  const int widen = kDecimalMaxDigits - x_digits;
  Decimal sum{};
  sum.scale = x.scale + widen;
  if (sum.scale < kDecimalMinScale) {
    SetValueNull(result);
    return true;
  }
  sum.sign = x.sign;
  SetLimbs(ToMagnitude128(x) * kPowersOfTen128[widen], &sum);
  Store(result, sum);
  return true;
}

}  // namespace trelun::decimal_detail
