#include "core/values/decimal_magnitude128.h"

namespace trelun::decimal_detail {

void SetLimbs(Magnitude128 m, Decimal* d) {
  // One 128-bit division splits the magnitude into two 64-bit halves of
  // 18 digits; the limbs follow from 64-bit divisions by a constant, which
  // the compiler turns into multiplications.
  const uint64_t high = static_cast<uint64_t>(m / kTenTo18);
  const uint64_t low = static_cast<uint64_t>(m - static_cast<Magnitude128>(high) * kTenTo18);
  d->limb[0] = static_cast<uint32_t>(low % kDecimalLimbBase);
  d->limb[1] = static_cast<uint32_t>(low / kDecimalLimbBase);
  d->limb[2] = static_cast<uint32_t>(high % kDecimalLimbBase);
  d->limb[3] = static_cast<uint32_t>(high / kDecimalLimbBase);
  const int used = UsedLimbs(d->limb, kDecimalMaxLimbs);
  d->count = used > 0 ? used : 1;
}

}  // namespace trelun::decimal_detail
