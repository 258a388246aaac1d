#include "core/values/decimal/decimal_shown_scale.h"

#include <algorithm>

#include "core/common/result_codes.h"

namespace trelun {
namespace {

// The largest scale a DECIMAL type declares.
constexpr int kLargestDeclaredScale = 30;
constexpr int kDigitGroup = 9;

}  // namespace

int QuotientKeptScale(int declared) {
  const int groups = (std::max(declared, 1) + kDigitGroup - 1) / kDigitGroup;
  return std::min(groups * kDigitGroup, kLargestDeclaredScale);
}

bool CarriesShownScale(const DecimalValue& value) {
  return value.type == ValueType::Decimal && value.Precision() == kQuotientPrecision && value.ShownScale() != 0;
}

int DeclaredScale(const DecimalValue& value) {
  if (CarriesShownScale(value)) return value.ShownScale();
  return value.type == ValueType::Decimal ? std::max<int>(value.scale, 0) : 0;
}

void MarkShownScale(DecimalValue& value, int scale) {
  if (value.type != ValueType::Decimal || value.LimbCount() == 0) return;
  value.SetPrecision(kQuotientPrecision);
  value.SetShownScale(static_cast<uint8_t>(std::clamp(scale, 1, kLargestDeclaredScale)));
}

void CarryShownScale(const DecimalValue& a, const DecimalValue& b, bool product, DecimalValue& result) {
  if (!CarriesShownScale(a) && !CarriesShownScale(b)) return;
  const int x = DeclaredScale(a);
  const int y = DeclaredScale(b);
  MarkShownScale(result, product ? x + y : std::max(x, y));
}

DecimalValue ShownDecimal(const DecimalValue& value) {
  DecimalValue shown = value;
  if (!CarriesShownScale(value)) return shown;
  // Fewer fraction digits always fit (a carry adds one digit where at least
  // one was dropped); more may not, and then the value keeps its own.
  DecimalValue rescaled{};
  if (value.scale != value.ShownScale() &&
      DecimalRescale(value, rescaled, static_cast<int8_t>(value.ShownScale()), true) == kOk &&
      rescaled.type == ValueType::Decimal) {
    shown = rescaled;
  }
  shown.SetPrecision(0);
  shown.SetShownScale(0);
  return shown;
}

}  // namespace trelun
