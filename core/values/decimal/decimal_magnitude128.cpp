#include "core/values/decimal/decimal_magnitude128.h"

#include "core/common/dcheck.h"

namespace trelun::decimal_detail {

void SetLimbs(Magnitude128 m, Decimal* d) {
  TRELUN_DCHECK(m < kMagnitudeLimit);
  // The magnitude splits into two 64-bit halves of 18 digits; the limbs
  // follow from 64-bit divisions by a constant, which the compiler turns
  // into multiplications. A magnitude that fits 64 bits (most values) skips
  // the library's 128-bit division.
  uint64_t high;
  uint64_t low;
  if ((m >> 64) == 0) {
    high = static_cast<uint64_t>(m) / kTenTo18;
    low = static_cast<uint64_t>(m) % kTenTo18;
  } else {
    high = static_cast<uint64_t>(m / kTenTo18);
    low = static_cast<uint64_t>(m - static_cast<Magnitude128>(high) * kTenTo18);
  }
  d->limb[0] = static_cast<uint32_t>(low % kDecimalLimbBase);
  d->limb[1] = static_cast<uint32_t>(low / kDecimalLimbBase);
  d->limb[2] = static_cast<uint32_t>(high % kDecimalLimbBase);
  d->limb[3] = static_cast<uint32_t>(high / kDecimalLimbBase);
  const int used = UsedLimbs(d->limb, kDecimalMaxLimbs);
  d->count = used > 0 ? used : 1;
}

Magnitude128 DropDigitsRounded(Magnitude128 m, int k) {
  TRELUN_DCHECK(k >= 1 && (k <= kDecimalMaxDigits + 1 || m < kMagnitudeLimit));
  // Beyond 37 digits m (below 10^36 there) keeps nothing and its first
  // dropped digit is 0.
  if (k > kDecimalMaxDigits + 1) return 0;
  // Dividing by 1 would still call the library's 128-bit division.
  const Magnitude128 kept_and_first = k == 1 ? m : m / kPowersOfTen128[k - 1];
  const Magnitude128 kept = kept_and_first / 10;
  return kept_and_first % 10 >= 5 ? kept + 1 : kept;
}

bool RoundToDecimal128(Magnitude128 m, int scale, uint8_t sign, Decimal* out) {
  TRELUN_DCHECK(m < kMagnitudeLimit * 100);  // below 10^38
  if (m >= kMagnitudeLimit) {
    const int excess = m / 10 >= kMagnitudeLimit ? 2 : 1;
    m = DropDigitsRounded(m, excess);
    scale -= excess;
    if (m == kMagnitudeLimit) {  // rounded up to 10^36
      m /= 10;
      --scale;
    }
    if (scale < kDecimalMinScale) return false;
  }
  SetLimbs(m, out);
  out->scale = scale;
  out->sign = sign;
  out->precision = 0;
  return true;
}

}  // namespace trelun::decimal_detail
