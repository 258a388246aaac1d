#pragma once
// Unsigned magnitudes in base 10^9, least significant limb first, of any
// small length: the working form of the DECIMAL operations. Internal to the
// value layer.

#include <cstdint>

#include "core/values/decimal/decimal.h"

namespace trelun::decimal_detail {

// Long enough for a 36-digit dividend shifted up by 254 digits.
inline constexpr int kWideLimbs = 34;

struct Wide {
  uint32_t limb[kWideLimbs];
  int count;  // limbs in use; 0 for zero
};

// The DECIMAL fields of a cell, unpacked.
struct Decimal {
  uint32_t limb[kDecimalMaxLimbs];
  int count;      // 0 = empty DECIMAL
  int scale;
  uint8_t sign;
  uint8_t precision;
};

Decimal Load(const DecimalValue& cell);
// Writes type, sign, scale, count, precision and the four limbs; releases an
// owned text buffer of the old value first.
void Store(DecimalValue& cell, const Decimal& d);

int LimbDigitCount(uint32_t v);
int DigitCount(const uint32_t* limb, int count);
// Inline: every operation calls it on its operands.
inline int UsedLimbs(const uint32_t* limb, int count) {
  while (count > 0 && limb[count - 1] == 0) --count;
  return count;
}
inline bool IsZero(const uint32_t* limb, int count) { return UsedLimbs(limb, count) == 0; }
int CompareMagnitudes(const uint32_t* a, int an, const uint32_t* b, int bn);

Wide ToWide(const Decimal& d);
// Number of digits of w.
int DigitCount(const Wide& w);
// w × 10^k; false when it would not fit kWideLimbs.
bool ShiftUp(Wide& w, int k);
// floor(w / 10^k); returns the first dropped digit (0 when k exceeds the
// digits).
int ShiftDown(Wide& w, int k);
// w + 1 unit.
void Increment(Wide& w);
void Add(Wide& a, const Wide& b);
// a - b, a >= b.
void Subtract(Wide& a, const Wide& b);
// quotient = floor(num / den), remainder = num mod den; den non-zero.
// Either output may be null. Picks DivModShort for a divisor below 10^18,
// else DivModLong; both give the same results.
void DivMod(const Wide& num, const Wide& den, Wide* quotient, Wide* remainder);
// Schoolbook division for any non-zero divisor.
void DivModLong(const Wide& num, const Wide& den, Wide* quotient, Wide* remainder);
// Division by a non-zero divisor below 10^18 (at most two limbs).
void DivModShort(const Wide& num, uint64_t den, Wide* quotient, Wide* remainder);

// Rounds a magnitude of any length to at most 36 digits (half away from zero
// on the first dropped digit) and stores it with the given sign and scale,
// which drops by one per removed digit. Returns false when the scale would
// fall below kDecimalMinScale, an overflow (the caller makes the result
// NULL).
bool RoundToDecimal(const Wide& w, int scale, uint8_t sign, Decimal* out);

}  // namespace trelun::decimal_detail
