#include "core/values/decimal_add128.h"

#include <algorithm>
#include <array>

#include "core/values/decimal_magnitude128.h"

namespace trelun::decimal_detail {

namespace {

inline constexpr int kMaxScaleGap = 18;

// kShiftLimit[k] = 10^(36 - k): a magnitude below it stays below 10^36 when
// multiplied by 10^k.
constexpr std::array<Magnitude128, kMaxScaleGap + 1> kShiftLimit = [] {
  std::array<Magnitude128, kMaxScaleGap + 1> limits{};
  for (int k = 0; k <= kMaxScaleGap; ++k) {
    Magnitude128 p = 1;
    for (int i = 0; i < kDecimalMaxDigits - k; ++i) p *= 10;
    limits[k] = p;
  }
  return limits;
}();

constexpr std::array<uint64_t, kMaxScaleGap + 1> kTenToThe = [] {
  std::array<uint64_t, kMaxScaleGap + 1> powers{};
  uint64_t p = 1;
  for (int k = 0; k <= kMaxScaleGap; ++k, p *= 10) powers[k] = p;
  return powers;
}();

// Brings m up by k digits; false when the result would reach 10^36.
bool ShiftUp128(Magnitude128& m, int k) {
  if (m >= kShiftLimit[k]) return false;
  m *= kTenToThe[k];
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
  // take it past 36 digits, both are rounded to a common scale instead,
  // which AddPlain does.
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

}  // namespace trelun::decimal_detail
