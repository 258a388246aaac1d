/*
 * Turns cells into plain structs, computes on their digits as longer limb arrays and packs the
 * outcome back. Values go from Load through ToWide into the arithmetic, and return through
 * RoundToDecimal and Store. The arithmetic knows neither sign nor scale, so a caller aligns scales
 * and picks the sign beforehand. Shifts, Add and Subtract change their first argument in place,
 * while division fills separate outputs. Limbs stay below 10^9, and those at or past a Wide's
 * count hold no meaningful value.
 */
#include "core/values/decimal/decimal_magnitude.h"

#include <algorithm>
#include <cstring>

#include "core/common/dcheck.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {

const uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                   100000, 1000000, 10000000, 100000000, 1000000000};

namespace decimal_detail {

Decimal Load(const DecimalValue& cell) {
  Decimal d;
  for (int i = 0; i < kDecimalMaxLimbs; ++i) d.limb[i] = cell.Limb(i);
  d.count = cell.LimbCount();
  d.scale = cell.scale;
  d.sign = cell.sign;
  d.precision = cell.Precision();
  return d;
}

void Store(DecimalValue& cell, const Decimal& d) {
  if (cell.OwnsBuffer()) cell.ReleaseBuffer();
  cell.type = ValueType::Decimal;
  cell.sign = d.sign;
  // The cast narrows to eight bits, so the scale has to lie within -127..127 by now.
  cell.scale = static_cast<int8_t>(d.scale);
  cell.SetLimbCount(static_cast<uint8_t>(d.count));
  cell.SetPrecision(d.precision);
  cell.SetShownScale(0);  // a declared scale is marked by its producer (decimal_shown_scale.h)
  for (int i = 0; i < kDecimalMaxLimbs; ++i) cell.SetLimb(i, d.limb[i]);
}

int LimbDigitCount(uint32_t v) {
  int n = 1;
  while (n < 10 && v >= kPowersOfTen[n]) ++n;
  // Zero has no digits here, which lets DigitCount give 0 for a zero magnitude.
  return v == 0 ? 0 : n;
}

int DigitCount(const uint32_t* limb, int count) {
  int used = UsedLimbs(limb, count);
  return used == 0 ? 0 : 9 * (used - 1) + LimbDigitCount(limb[used - 1]);
}

int CompareMagnitudes(const uint32_t* a, int an, const uint32_t* b, int bn) {
  an = UsedLimbs(a, an);
  bn = UsedLimbs(b, bn);
  // With leading zero limbs trimmed, the longer number is the larger one; equal lengths are
  // settled by the highest differing limb.
  if (an != bn) return an < bn ? -1 : 1;
  for (int i = an - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Wide ToWide(const Decimal& d) {
  // Only the limbs below `count` are ever read, so the rest stays as is.
  Wide w;
  std::memcpy(w.limb, d.limb, sizeof d.limb);
  // Counts from the limbs, not from d.count, so an empty DECIMAL can no longer be told apart
  // afterwards; test for it first.
  w.count = UsedLimbs(w.limb, kDecimalMaxLimbs);
  return w;
}

int DigitCount(const Wide& w) { return DigitCount(w.limb, w.count); }

namespace {

// w × m + add, m <= 10^9; false on overflow of the wide form.
bool MultiplySmall(Wide& w, uint32_t m, uint32_t add) {
  uint64_t carry = add;
  for (int i = 0; i < w.count; ++i) {
    // Cannot overflow: both factors are at most 10^9, so the sum stays near 10^18, well inside 64
    // bits.
    uint64_t v = static_cast<uint64_t>(w.limb[i]) * m + carry;
    w.limb[i] = static_cast<uint32_t>(v % kDecimalLimbBase);
    carry = v / kDecimalLimbBase;
  }
  // With w at zero the loop is skipped and `add` alone becomes the first limb; DivModLong starts
  // its remainder this way.
  if (carry != 0) {
    if (w.count == kWideLimbs) return false;
    w.limb[w.count++] = static_cast<uint32_t>(carry);
  }
  w.count = UsedLimbs(w.limb, w.count);
  return true;
}

}  // namespace

bool ShiftUp(Wide& w, int k) {
  if (w.count == 0 || k <= 0) return true;
  // Whole limbs are moved and only the rest is multiplied: k = 20 moves two limbs, then multiplies
  // by 100.
  int whole = k / 9;
  if (w.count + whole > kWideLimbs) return false;
  if (whole > 0) {
    std::memmove(w.limb + whole, w.limb, sizeof(uint32_t) * static_cast<size_t>(w.count));
    std::memset(w.limb, 0, sizeof(uint32_t) * static_cast<size_t>(whole));
    w.count += whole;
  }
  return MultiplySmall(w, kPowersOfTen[k % 9], 0);
}

int ShiftDown(Wide& w, int k) {
  if (k <= 0) return 0;
  int digits = DigitCount(w);
  // When k equals the digit count the value becomes 0 but its top digit is still returned, so 7
  // shifted by 1 can round up to 1.
  if (k > digits) {
    w.count = 0;
    return 0;
  }
  int whole = k / 9;
  int rest = k % 9;
  int first_dropped;
  // The dropped digit must be read before the loop below overwrites the limbs.
  if (rest == 0) {
    first_dropped = static_cast<int>(w.limb[whole - 1] / kPowersOfTen[8]);
  } else {
    first_dropped = static_cast<int>((w.limb[whole] % kPowersOfTen[rest]) / kPowersOfTen[rest - 1]);
  }
  int n = w.count - whole;
  // Each new limb joins the upper part of one limb to the low digits of the next. Limbs
  // {567890123, 1234} with k = 2 give 5678901 + 34 × 10^7 = 345678901, then 12. Going upward, no
  // limb is overwritten before it is read.
  for (int i = 0; i < n; ++i) {
    uint32_t low = w.limb[i + whole] / kPowersOfTen[rest];
    uint32_t high = (rest != 0 && i + whole + 1 < w.count)
                        ? (w.limb[i + whole + 1] % kPowersOfTen[rest]) * kPowersOfTen[9 - rest]
                        : 0;
    w.limb[i] = low + high;
  }
  w.count = UsedLimbs(w.limb, n);
  return first_dropped;
}

void Increment(Wide& w) {
  for (int i = 0; i < w.count; ++i) {
    if (++w.limb[i] < kDecimalLimbBase) return;
    w.limb[i] = 0;
  }
  if (w.count < kWideLimbs) w.limb[w.count++] = 1;
}

void Add(Wide& a, const Wide& b) {
  int n = std::max(a.count, b.count);
  uint32_t carry = 0;
  for (int i = 0; i < n; ++i) {
    // At most 1999999999, which fits 32 bits.
    uint32_t x = (i < a.count ? a.limb[i] : 0) + (i < b.count ? b.limb[i] : 0) + carry;
    carry = x >= kDecimalLimbBase;
    a.limb[i] = carry ? x - kDecimalLimbBase : x;
  }
  a.count = n;
  if (carry != 0 && a.count < kWideLimbs) a.limb[a.count++] = 1;
}

void Subtract(Wide& a, const Wide& b) {
  TRELUN_DCHECK(CompareMagnitudes(a.limb, a.count, b.limb, b.count) >= 0);
  int64_t borrow = 0;
  for (int i = 0; i < a.count; ++i) {
    int64_t x = static_cast<int64_t>(a.limb[i]) - (i < b.count ? b.limb[i] : 0) - borrow;
    borrow = x < 0;
    a.limb[i] = static_cast<uint32_t>(x < 0 ? x + kDecimalLimbBase : x);
  }
  a.count = UsedLimbs(a.limb, a.count);
}

void DivMod(const Wide& num, const Wide& den, Wide* quotient, Wide* remainder) {
  TRELUN_DCHECK(!IsZero(den.limb, den.count));
  if (den.count <= 2) {
    const uint64_t high = den.count == 2 ? den.limb[1] : 0;
    DivModShort(num, high * kDecimalLimbBase + den.limb[0], quotient, remainder);
    return;
  }
  DivModLong(num, den, quotient, remainder);
}

void DivModLong(const Wide& num, const Wide& den, Wide* quotient, Wide* remainder) {
  TRELUN_DCHECK(!IsZero(den.limb, den.count));
  Wide q;
  Wide r;
  r.count = 0;
  // Schoolbook division limb by limb from the top. Each quotient limb is
  // estimated in double precision from the highest limbs of the running
  // remainder and the two highest limbs of the divisor, then corrected in
  // both directions, so it is exact.
  const int dn = den.count;
  const double base = kDecimalLimbBase;
  double den_top = den.limb[dn - 1];
  if (dn >= 2) den_top = den_top * base + den.limb[dn - 2];
  // r is below den before each step, so r × 10^9 plus the next limb holds den fewer than 10^9
  // times and the digit fits one limb.
  for (int i = num.count - 1; i >= 0; --i) {
    // r = r × 10^9 + num.limb[i]
    MultiplySmall(r, kDecimalLimbBase, num.limb[i]);
    uint32_t digit = 0;
    if (CompareMagnitudes(r.limb, r.count, den.limb, dn) >= 0) {
      // Highest limbs of r above the divisor's lowest (dn - 2) limbs.
      double top = 0;
      const int shift = dn >= 2 ? dn - 2 : 0;
      for (int j = r.count - 1; j >= shift; --j) top = top * base + r.limb[j];
      const double estimate = top / den_top;
      digit = estimate >= base ? kDecimalLimbBase - 1 : static_cast<uint32_t>(estimate);
      Wide product;
      product.count = dn;
      for (int j = 0; j < dn; ++j) product.limb[j] = den.limb[j];
      MultiplySmall(product, digit, 0);
      // The estimate ignores the divisor's lower limbs and is rounded, so it can be too high; this
      // loop lowers it until the subtraction below cannot go negative.
      while (CompareMagnitudes(product.limb, product.count, r.limb, r.count) > 0) {
        --digit;
        Subtract(product, den);
      }
      Subtract(r, product);
      while (CompareMagnitudes(r.limb, r.count, den.limb, dn) >= 0) {
        ++digit;
        Subtract(r, den);
      }
    }
    q.limb[i] = digit;
  }
  q.count = UsedLimbs(q.limb, num.count);
  // Written only after the last read of num and den, so an output may be the same object as an
  // input.
  if (quotient != nullptr) *quotient = q;
  if (remainder != nullptr) *remainder = r;
}

bool RoundToDecimal(const Wide& magnitude, int scale, uint8_t sign, Decimal* out) {
  const Wide* w = &magnitude;
  Wide rounded;
  const int excess = DigitCount(magnitude) - kDecimalMaxDigits;
  if (excess > 0) {
    rounded = magnitude;
    if (ShiftDown(rounded, excess) >= 5) Increment(rounded);
    scale -= excess;
    // 37 nines at scale 5 become 36 nines at scale 4, round up to 10^36, and end as 10^35 at scale
    // 3. This second shift drops a 0, so nothing is rounded twice.
    if (DigitCount(rounded) > kDecimalMaxDigits) {  // 10^36 after rounding up
      ShiftDown(rounded, 1);
      --scale;
    }
    if (scale < kDecimalMinScale) return false;
    w = &rounded;
  }
  for (int i = 0; i < kDecimalMaxLimbs; ++i) out->limb[i] = i < w->count ? w->limb[i] : 0;
  // Zero is stored with one limb, because a count of 0 would mean the empty DECIMAL.
  out->count = std::max(w->count, 1);
  out->scale = scale;
  out->sign = sign;
  out->precision = 0;
  return true;
}

}  // namespace decimal_detail
}  // namespace trelun
