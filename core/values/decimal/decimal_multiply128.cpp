#include "core/values/decimal/decimal_multiply128.h"

#include "core/values/decimal/decimal_magnitude128.h"

namespace trelun::decimal_detail {

bool TryMultiply128(const Decimal& a, const Decimal& b, DecimalValue& result) {
  if (a.count == 0 || b.count == 0) return false;
  // With at most four limbs in use between them the exact product stays
  // below 10^36: it cannot overflow, and only the scale rule drops digits.
  if (UsedLimbs(a.limb, kDecimalMaxLimbs) + UsedLimbs(b.limb, kDecimalMaxLimbs) > kDecimalMaxLimbs) return false;
  Magnitude128 product = ToMagnitude128(a) * ToMagnitude128(b);
  const ProductScale rule = ScaleOfProduct(a.scale, b.scale, kDecimalMaxDigits);
  if (rule.scale < kDecimalMinScale || rule.scale > kDecimalMaxScale) return false;
  if (rule.drop > 0) product = DropDigitsRounded(product, rule.drop);
  Decimal d{};
  d.scale = rule.scale;
  d.sign = a.sign == b.sign ? 0 : 1;
  SetLimbs(product, &d);
  Store(result, d);
  return true;
}

}  // namespace trelun::decimal_detail
