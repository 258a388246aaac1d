#include "core/values/decimal/decimal.h"

#include <algorithm>
#include <cstring>

#include "core/common/dcheck.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_add128.h"
#include "core/values/decimal/decimal_magnitude.h"
#include "core/values/decimal/decimal_magnitude128.h"
#include "core/values/decimal/decimal_multiply128.h"

namespace trelun {

using decimal_detail::Decimal;
using decimal_detail::Load;
using decimal_detail::Store;
using decimal_detail::Wide;

namespace {

Decimal ZeroDecimal(int scale, uint8_t sign) {
  Decimal d{};
  d.count = 1;
  d.scale = scale;
  d.sign = sign;
  return d;
}

Decimal EmptyDecimal() { return Decimal{}; }

// Stores a magnitude of any length, rounded to 36 digits; NULL when its scale
// would leave the byte range.
void StoreRounded(DecimalValue& result, const Wide& w, int scale, uint8_t sign, uint8_t precision) {
  Decimal d;
  if (!decimal_detail::RoundToDecimal(w, scale, sign, &d)) {
    SetValueNull(result);
    return;
  }
  d.precision = precision;
  Store(result, d);
}

// Rescales d to the given scale; false when more than 36 digits would be
// needed.
// a and b as magnitudes at the larger of their two scales, which it returns.
// The wide form holds both however far apart the scales are, so nothing is
// rounded on the way.
int AlignToLargerScale(const Decimal& a, const Decimal& b, Wide& x, Wide& y) {
  const int scale = std::max(a.scale, b.scale);
  x = decimal_detail::ToWide(a);
  y = decimal_detail::ToWide(b);
  decimal_detail::ShiftUp(x, scale - a.scale);
  decimal_detail::ShiftUp(y, scale - b.scale);
  return scale;
}

bool RescaleTo(const Decimal& d, int scale, bool round, Decimal* out) {
  Wide w = decimal_detail::ToWide(d);
  if (scale > d.scale) {
    int k = scale - d.scale;
    if (w.count != 0 && (k > kDecimalMaxDigits || decimal_detail::DigitCount(w) + k > kDecimalMaxDigits)) {
      return false;
    }
    decimal_detail::ShiftUp(w, k);
  } else if (scale < d.scale) {
    int first_dropped = decimal_detail::ShiftDown(w, d.scale - scale);
    if (round && first_dropped >= 5) decimal_detail::Increment(w);
  }
  *out = ZeroDecimal(scale, d.sign);
  for (int i = 0; i < kDecimalMaxLimbs && i < w.count; ++i) out->limb[i] = w.limb[i];
  out->count = std::max(w.count, 1);
  return true;
}

// Integer digits of a value: digit count minus scale.
int IntegerDigits(const Decimal& d) { return decimal_detail::DigitCount(d.limb, kDecimalMaxLimbs) - d.scale; }

// x + y for magnitudes of equal scale with their signs, rounded once to 36
// digits.
void AddMagnitudes(Wide& x, uint8_t x_sign, Wide& y, uint8_t y_sign, int scale, uint8_t precision,
                   DecimalValue& result) {
  if (x_sign == y_sign) {
    decimal_detail::Add(x, y);
    StoreRounded(result, x, scale, x_sign, precision);
    return;
  }
  const int order = decimal_detail::CompareMagnitudes(x.limb, x.count, y.limb, y.count);
  if (order == 0) {
    Store(result, ZeroDecimal(0, 0));
    return;
  }
  Wide& larger = order > 0 ? x : y;
  decimal_detail::Subtract(larger, order > 0 ? y : x);
  StoreRounded(result, larger, scale, order > 0 ? x_sign : y_sign, precision);
}

}  // namespace

int32_t decimal_detail::AddPlain(const Decimal& a, const Decimal& b, DecimalValue& result) {
  if (a.count == 0 || b.count == 0) {
    Store(result, EmptyDecimal());
    return kOk;
  }
  // The exact sum at the larger scale, rounded once. A zero of any scale
  // adds nothing.
  Wide x;
  Wide y;
  const int scale = AlignToLargerScale(a, b, x, y);
  // A sum of operands of equal scale keeps the declared precision.
  AddMagnitudes(x, a.sign, y, b.sign, scale, a.scale == b.scale ? a.precision : 0, result);
  return kOk;
}

decimal_detail::ProductScale decimal_detail::ScaleOfProduct(int a_scale, int b_scale, int digits) {
  // The product keeps the sum of the scales, as MySQL does, up to 30
  // fraction digits; an operand that has more fraction digits of its own
  // keeps them, so that x * 1 is x.
  const int s = a_scale + b_scale;
  const int most = std::max({kProductMaxFraction, a_scale, b_scale});
  int drop = s > most ? s - most : 0;
  // At most 36 digits in all.
  if (digits - drop > kDecimalMaxDigits) drop = digits - kDecimalMaxDigits;
  return {drop, s - drop};
}

int32_t decimal_detail::MultiplyPlain(const Decimal& a, const Decimal& b, DecimalValue& result) {
  if (a.count == 0 || b.count == 0) {
    Store(result, EmptyDecimal());
    return kOk;
  }
  // Schoolbook product over the limbs in use only: most values fill one or
  // two of the four, and zero limbs add nothing.
  const int an = decimal_detail::UsedLimbs(a.limb, kDecimalMaxLimbs);
  const int bn = decimal_detail::UsedLimbs(b.limb, kDecimalMaxLimbs);
  Wide p;
  std::memset(p.limb, 0, sizeof(uint32_t) * 2 * kDecimalMaxLimbs);
  for (int i = 0; i < an; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < bn; ++j) {
      uint64_t v = static_cast<uint64_t>(a.limb[i]) * b.limb[j] + p.limb[i + j] + carry;
      p.limb[i + j] = static_cast<uint32_t>(v % kDecimalLimbBase);
      carry = v / kDecimalLimbBase;
    }
    p.limb[i + bn] = static_cast<uint32_t>(carry);
  }
  p.count = decimal_detail::UsedLimbs(p.limb, an + bn);
  const decimal_detail::ProductScale product =
      decimal_detail::ScaleOfProduct(a.scale, b.scale, decimal_detail::DigitCount(p));
  if (product.scale < kDecimalMinScale || product.scale > kDecimalMaxScale) {
    Store(result, EmptyDecimal());
    return kOk;
  }
  if (decimal_detail::ShiftDown(p, product.drop) >= 5) decimal_detail::Increment(p);
  StoreRounded(result, p, product.scale, a.sign == b.sign ? 0 : 1, 0);
  return kOk;
}

namespace {

int32_t AddDecimals(const Decimal& a, const Decimal& b, DecimalValue& result) {
  if (decimal_detail::TryAdd128(a, b, result)) return kOk;
  if (decimal_detail::TryAddFarApart(a, b, result)) return kOk;
  return decimal_detail::AddPlain(a, b, result);
}

Decimal Negated(Decimal d) {
  d.sign = d.sign ? 0 : 1;
  return d;
}

}  // namespace

void SetDecimalZero(DecimalValue& cell, int scale) { Store(cell, ZeroDecimal(scale, 0)); }

void SetDecimalEmpty(DecimalValue& cell) { Store(cell, EmptyDecimal()); }

bool IsDecimalZero(const DecimalValue& value) {
  Decimal d = Load(value);
  return decimal_detail::IsZero(d.limb, kDecimalMaxLimbs);
}

int DecimalGetDigitCount(const DecimalValue& value) {
  Decimal d = Load(value);
  return decimal_detail::DigitCount(d.limb, kDecimalMaxLimbs);
}

void DecimalTrimLimbs(DecimalValue& value) {
  Decimal d = Load(value);
  value.SetLimbCount(static_cast<uint8_t>(std::max(decimal_detail::UsedLimbs(d.limb, kDecimalMaxLimbs), 1)));
}

int DecimalCompare(const DecimalValue& a_cell, const DecimalValue& b_cell) {
  const Decimal a = Load(a_cell);
  const Decimal b = Load(b_cell);
  if (a.count == 0 || b.count == 0) return kDecimalCompareUnordered;
  const bool a_zero = decimal_detail::IsZero(a.limb, kDecimalMaxLimbs);
  const bool b_zero = decimal_detail::IsZero(b.limb, kDecimalMaxLimbs);
  if (a_zero && b_zero) return 0;
  const int a_sign = a_zero ? 0 : (a.sign ? -1 : 1);
  const int b_sign = b_zero ? 0 : (b.sign ? -1 : 1);
  if (a_sign != b_sign) return a_sign < b_sign ? -1 : 1;
  int order;
  if (a.scale == b.scale) {
    order = decimal_detail::CompareMagnitudes(a.limb, kDecimalMaxLimbs, b.limb, kDecimalMaxLimbs);
  } else {
    const int ia = IntegerDigits(a);
    const int ib = IntegerDigits(b);
    if (ia != ib) {
      order = ia < ib ? -1 : 1;
    } else {
      // Same number of integer digits: bring both to the larger scale.
      Wide x = decimal_detail::ToWide(a);
      Wide y = decimal_detail::ToWide(b);
      if (a.scale < b.scale) {
        decimal_detail::ShiftUp(x, b.scale - a.scale);
      } else {
        decimal_detail::ShiftUp(y, a.scale - b.scale);
      }
      order = decimal_detail::CompareMagnitudes(x.limb, x.count, y.limb, y.count);
    }
  }
  return a_sign < 0 ? -order : order;
}

int32_t DecimalRescale(const DecimalValue& source, DecimalValue& result, int8_t scale, bool round) {
  Decimal d = Load(source);
  if (d.count == 0) {
    Store(result, EmptyDecimal());
    return kOk;
  }
  Decimal out;
  if (!RescaleTo(d, scale, round, &out)) {
    SetValueNull(result);
    return kDecimalPrecisionError;
  }
  Store(result, out);
  return kOk;
}

void DecimalScaleUp(const DecimalValue& source, DecimalValue& result, uint8_t k) {
  Decimal d = Load(source);
  Decimal out;
  const bool fits = d.scale + k <= kDecimalMaxScale && RescaleTo(d, d.scale + k, false, &out);
  TRELUN_DCHECK(fits);
  if (fits) {
    Store(result, out);
  } else {
    SetValueNull(result);
  }
}

int32_t DecimalAddSmall(DecimalValue& value, int32_t n) {
  Decimal d = Load(value);
  const bool same_sign = d.sign == 0 ? (n > 0 && n <= 999999999) : (n < 0 && n > -1000000000);
  if (same_sign && d.count != 0) {
    Wide w = decimal_detail::ToWide(d);
    Wide unit;
    unit.limb[0] = static_cast<uint32_t>(n > 0 ? n : -static_cast<int64_t>(n));
    unit.count = 1;
    decimal_detail::Add(w, unit);
    StoreRounded(value, w, d.scale, d.sign, d.precision);
    return kOk;
  }
  DecimalValue addend{};
  Decimal small = ZeroDecimal(0, n < 0);
  int64_t magnitude = n < 0 ? -static_cast<int64_t>(n) : n;
  small.limb[0] = static_cast<uint32_t>(magnitude % kDecimalLimbBase);
  small.limb[1] = static_cast<uint32_t>(magnitude / kDecimalLimbBase);
  small.count = small.limb[1] != 0 ? 2 : 1;
  Store(addend, small);
  return DecimalAddTo(value, addend);
}

int32_t DecimalAdd(const DecimalValue& a, const DecimalValue& b, DecimalValue& result) {
  return AddDecimals(Load(a), Load(b), result);
}

int32_t DecimalAddTo(DecimalValue& value, const DecimalValue& b) { return DecimalAdd(value, b, value); }

int32_t DecimalSubtract(const DecimalValue& a, const DecimalValue& b, DecimalValue& result) {
  return AddDecimals(Load(a), Negated(Load(b)), result);
}

int32_t DecimalSubtractFrom(DecimalValue& value, const DecimalValue& b) {
  return DecimalSubtract(value, b, value);
}

int32_t DecimalMultiply(const DecimalValue& a_cell, const DecimalValue& b_cell, DecimalValue& result) {
  const Decimal a = Load(a_cell);
  const Decimal b = Load(b_cell);
  if (decimal_detail::TryMultiply128(a, b, result)) return kOk;
  return decimal_detail::MultiplyPlain(a, b, result);
}

namespace {

// Rounds a quotient to 36 digits. Below 10^38, which a quotient of 37 or
// 38 digits always is, one 128-bit integer does it without limb loops.
bool RoundQuotient(const Wide& q, int scale, uint8_t sign, Decimal* out) {
  constexpr uint32_t kTopLimbLimit = 100;  // 10^38 / 10^36 in the fifth limb
  const bool below_10_to_38 = q.count < 5 || (q.count == 5 && q.limb[4] < kTopLimbLimit);
  if (!below_10_to_38) return decimal_detail::RoundToDecimal(q, scale, sign, out);
  decimal_detail::Magnitude128 m = 0;
  for (int i = q.count - 1; i >= 0; --i) m = m * kDecimalLimbBase + q.limb[i];
  return decimal_detail::RoundToDecimal128(m, scale, sign, out);
}

}  // namespace

int32_t DecimalDivide(const DecimalValue& a_cell, const DecimalValue& b_cell, DecimalValue& result) {
  const Decimal a = Load(a_cell);
  const Decimal b = Load(b_cell);
  if (b.count == 0 || decimal_detail::IsZero(b.limb, kDecimalMaxLimbs)) {
    SetValueNull(result);
    return kOk;
  }
  if (a.count == 0 || decimal_detail::IsZero(a.limb, kDecimalMaxLimbs)) {
    Store(result, a);
    return kOk;
  }
  // |a| × 10^shift / |b| with 37 or 38 digits: its leading 37 are the
  // leading digits of the exact quotient, the 37th decides the rounding.
  Wide num = decimal_detail::ToWide(a);
  const Wide den = decimal_detail::ToWide(b);
  const int shift = 37 - decimal_detail::DigitCount(num) + decimal_detail::DigitCount(den);
  decimal_detail::ShiftUp(num, shift);
  Wide q;
  decimal_detail::DivMod(num, den, &q, nullptr);
  int scale = shift + a.scale - b.scale;
  if (scale > kDecimalMaxScale && scale - (decimal_detail::DigitCount(q) - kDecimalMaxDigits) > kDecimalMaxScale) {
    // Too small for 36 digits within the largest scale: the quotient keeps
    // the digits that scale holds, rounded once, and is 0 when none is left.
    if (decimal_detail::ShiftDown(q, scale - kDecimalMaxScale) >= 5) decimal_detail::Increment(q);
    scale = kDecimalMaxScale;
  }
  Decimal d;
  const uint8_t sign = a.sign ^ b.sign;
  if (!RoundQuotient(q, scale, sign, &d) || d.scale < kDecimalMinScale || d.scale > kDecimalMaxScale) {
    Store(result, EmptyDecimal());
    return kOk;
  }
  d.precision = kQuotientPrecision;
  Store(result, d);
  return kOk;
}

int32_t DecimalModulo(const DecimalValue& a_cell, const DecimalValue& b_cell, DecimalValue& result) {
  TRELUN_DCHECK(&result != &a_cell && &result != &b_cell);
  const Decimal a = Load(a_cell);
  const Decimal b = Load(b_cell);
  if (a.count == 0) {
    SetDecimalZero(result, 0);
    return kInvalidData;
  }
  if (b.count == 0 || decimal_detail::IsZero(b.limb, kDecimalMaxLimbs)) {
    SetValueNull(result);
    return kOk;
  }
  // The remainder is below the smaller magnitude, so it always fits 36
  // digits.
  Wide x;
  Wide y;
  const int scale = AlignToLargerScale(a, b, x, y);
  Wide r;
  decimal_detail::DivMod(x, y, nullptr, &r);
  StoreRounded(result, r, scale, a.sign, 0);
  return kOk;
}

namespace {

bool HasFraction(const Decimal& d) {
  if (d.scale <= 0) return false;
  Wide w = decimal_detail::ToWide(d);
  Wide whole = w;
  decimal_detail::ShiftDown(whole, d.scale);
  decimal_detail::ShiftUp(whole, d.scale);
  return decimal_detail::CompareMagnitudes(w.limb, w.count, whole.limb, whole.count) != 0;
}

// The integer part of the value, moved one unit away from zero when
// `away_from_zero` and the value has a fraction. An integer (scale 0 or
// below) is its own result.
void RoundToInteger(const Decimal& d, bool away_when_negative, DecimalValue& result) {
  if (d.count == 0 || d.scale <= 0) {
    Decimal copy = d;
    copy.precision = 0;
    Store(result, copy);
    return;
  }
  Decimal truncated;
  RescaleTo(d, 0, false, &truncated);
  const bool negative = d.sign != 0;
  if (HasFraction(d) && negative == away_when_negative) {
    Wide w = decimal_detail::ToWide(truncated);
    decimal_detail::Increment(w);
    StoreRounded(result, w, 0, truncated.sign, 0);
    return;
  }
  Store(result, truncated);
}

}  // namespace

int32_t DecimalCeiling(const DecimalValue& value, DecimalValue& result) {
  RoundToInteger(Load(value), false, result);
  return kOk;
}

int32_t DecimalFloor(const DecimalValue& value, DecimalValue& result) {
  RoundToInteger(Load(value), true, result);
  return kOk;
}

}  // namespace trelun
