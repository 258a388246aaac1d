#pragma once
// A four-limb DECIMAL magnitude (below 10^36) as one 128-bit integer, and
// back: the form of the fast paths, where one integer operation replaces a
// loop over limbs.

#include <array>

#include "core/values/decimal/decimal_magnitude.h"

namespace trelun::decimal_detail {

using Magnitude128 = unsigned __int128;

inline constexpr uint64_t kTenTo18 = 1000000000000000000ull;
// kPowersOfTen128[n] = 10^n; the last, 10^36, no four-limb magnitude reaches.
inline constexpr std::array<Magnitude128, kDecimalMaxDigits + 1> kPowersOfTen128 = [] {
  std::array<Magnitude128, kDecimalMaxDigits + 1> powers{};
  Magnitude128 p = 1;
  for (int n = 0; n <= kDecimalMaxDigits; ++n, p *= 10) powers[n] = p;
  return powers;
}();
inline constexpr Magnitude128 kMagnitudeLimit = kPowersOfTen128[kDecimalMaxDigits];

// Inline: the fast paths call it on both operands.
inline Magnitude128 ToMagnitude128(const Decimal& d) {
  // Two 64-bit halves of 18 digits each, joined by one wide multiply.
  const uint64_t high = static_cast<uint64_t>(d.limb[3]) * kDecimalLimbBase + d.limb[2];
  const uint64_t low = static_cast<uint64_t>(d.limb[1]) * kDecimalLimbBase + d.limb[0];
  return static_cast<Magnitude128>(high) * kTenTo18 + low;
}
// Writes the limbs and the limb count (at least 1) of a magnitude below
// 10^36 into d.
void SetLimbs(Magnitude128 m, Decimal* d);

// m / 10^k rounded half away from zero on the first dropped digit; k >= 1,
// and m below 10^36 when k exceeds 37.
Magnitude128 DropDigitsRounded(Magnitude128 m, int k);

// RoundToDecimal for a magnitude below 10^38 (a quotient of 37 or 38
// digits): the same digits, scale and failure.
bool RoundToDecimal128(Magnitude128 m, int scale, uint8_t sign, Decimal* out);

}  // namespace trelun::decimal_detail
