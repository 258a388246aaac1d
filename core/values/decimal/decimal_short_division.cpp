// Division of a magnitude by a divisor below 10^18, one limb at a time from
// the top. The running remainder stays below the divisor, so remainder ×
// 10^9 + limb stays below 10^27: 128 bits hold it, and 64 bits do when the
// divisor is below 10^9 (one limb), which keeps the common case off the
// slower 128-bit division.

#include "core/common/dcheck.h"
#include "core/values/decimal/decimal_magnitude.h"

namespace trelun::decimal_detail {

namespace {

void StoreRemainder(uint64_t r, Wide* remainder) {
  remainder->limb[0] = static_cast<uint32_t>(r % kDecimalLimbBase);
  remainder->limb[1] = static_cast<uint32_t>(r / kDecimalLimbBase);
  remainder->count = UsedLimbs(remainder->limb, 2);
}

}  // namespace

void DivModShort(const Wide& num, uint64_t den, Wide* quotient, Wide* remainder) {
  TRELUN_DCHECK(den != 0 && den < uint64_t{kDecimalLimbBase} * kDecimalLimbBase);
  // The quotient is written in place; each limb of num is read before the
  // same limb of the quotient is written, so num may be the quotient.
  Wide scratch;
  Wide& q = quotient != nullptr ? *quotient : scratch;
  uint64_t r = 0;
  if (den < kDecimalLimbBase) {
    for (int i = num.count - 1; i >= 0; --i) {
      const uint64_t current = r * kDecimalLimbBase + num.limb[i];
      q.limb[i] = static_cast<uint32_t>(current / den);
      r = current % den;
    }
  } else {
    for (int i = num.count - 1; i >= 0; --i) {
      const unsigned __int128 current = static_cast<unsigned __int128>(r) * kDecimalLimbBase + num.limb[i];
      const uint64_t digit = static_cast<uint64_t>(current / den);
      q.limb[i] = static_cast<uint32_t>(digit);
      // One 128-bit division; the remainder follows from the quotient.
      r = static_cast<uint64_t>(current - static_cast<unsigned __int128>(digit) * den);
    }
  }
  q.count = UsedLimbs(q.limb, num.count);
  if (remainder != nullptr) StoreRemainder(r, remainder);
}

}  // namespace trelun::decimal_detail
