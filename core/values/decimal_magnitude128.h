#pragma once
// A four-limb DECIMAL magnitude (below 10^36) as one 128-bit integer, and
// back: the form of the fast paths, where one integer operation replaces a
// loop over limbs.

#include "core/values/decimal_magnitude.h"

namespace trelun::decimal_detail {

using Magnitude128 = unsigned __int128;

inline constexpr uint64_t kTenTo18 = 1000000000000000000ull;
// 10^36: no four-limb magnitude reaches it.
inline constexpr Magnitude128 kMagnitudeLimit = static_cast<Magnitude128>(kTenTo18) * kTenTo18;

Magnitude128 ToMagnitude128(const Decimal& d);
// Writes the limbs and the limb count (at least 1) of a magnitude below
// 10^36 into d.
void SetLimbs(Magnitude128 m, Decimal* d);

}  // namespace trelun::decimal_detail
