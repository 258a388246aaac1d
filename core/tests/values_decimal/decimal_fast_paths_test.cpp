// The fast paths of DECIMAL arithmetic against the plain paths they stand in
// for, on random operands weighted toward limb and range boundaries.

#include <gtest/gtest.h>

#include <random>

#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_add128.h"
#include "core/values/decimal/decimal_magnitude.h"
#include "core/values/decimal/decimal_magnitude128.h"
#include "core/values/decimal/decimal_multiply128.h"

namespace trelun {
namespace {

using decimal_detail::Decimal;
using decimal_detail::Wide;
using u128 = unsigned __int128;

constexpr uint32_t kTopLimb = kDecimalLimbBase - 1;

// A limb that is often 0, 1 or 999999999.
uint32_t RandomLimb(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0: return 0;
    case 1: return random() % 2 == 0 ? 1 : kTopLimb;
    default: return static_cast<uint32_t>(random() % kDecimalLimbBase);
  }
}

Wide RandomWide(std::mt19937_64& random, int max_limbs) {
  Wide w;
  w.count = static_cast<int>(random() % (max_limbs + 1));
  for (int i = 0; i < w.count; ++i) w.limb[i] = RandomLimb(random);
  w.count = decimal_detail::UsedLimbs(w.limb, w.count);
  return w;
}

::testing::AssertionResult SameMagnitude(const Wide& a, const Wide& b) {
  if (a.count != b.count) return ::testing::AssertionFailure() << "limb counts " << a.count << " and " << b.count;
  for (int i = 0; i < a.count; ++i) {
    if (a.limb[i] != b.limb[i]) return ::testing::AssertionFailure() << "limb " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

TEST(DecimalFastPaths, ShortDivisionMatchesLongDivision) {
  const uint64_t kEdgeDivisors[] = {1, 2, 7, kTopLimb, kDecimalLimbBase, kDecimalLimbBase + 1,
                                    999999999999999999ull, 123456789987654321ull};
  std::mt19937_64 random(21);
  for (int n = 0; n < 20000; ++n) {
    const Wide num = RandomWide(random, 12);
    uint64_t den = 0;
    if (n % 4 == 0) {
      den = kEdgeDivisors[random() % std::size(kEdgeDivisors)];
    } else {
      den = static_cast<uint64_t>(RandomLimb(random)) * kDecimalLimbBase + RandomLimb(random);
      if (n % 2 == 0) den %= kDecimalLimbBase;
      if (den == 0) den = 1;
    }
    Wide den_wide;
    den_wide.limb[0] = static_cast<uint32_t>(den % kDecimalLimbBase);
    den_wide.limb[1] = static_cast<uint32_t>(den / kDecimalLimbBase);
    den_wide.count = decimal_detail::UsedLimbs(den_wide.limb, 2);

    Wide long_q, long_r, short_q, short_r;
    decimal_detail::DivModLong(num, den_wide, &long_q, &long_r);
    decimal_detail::DivModShort(num, den, &short_q, &short_r);
    ASSERT_TRUE(SameMagnitude(long_q, short_q)) << "quotient, case " << n << ", divisor " << den;
    ASSERT_TRUE(SameMagnitude(long_r, short_r)) << "remainder, case " << n << ", divisor " << den;
  }
}

u128 TenTo(int n) {
  u128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// A magnitude of a random number of digits, often all nines or a power of
// ten.
u128 RandomMagnitude(std::mt19937_64& random) {
  const int digits = static_cast<int>(random() % (kDecimalMaxDigits + 1));
  switch (random() % 4) {
    case 0: return TenTo(digits) - 1;
    case 1: return digits == kDecimalMaxDigits ? TenTo(digits - 1) : TenTo(digits);
    default: return ((static_cast<u128>(random()) << 64) | random()) % TenTo(digits);
  }
}

Decimal DecimalOf(u128 m, int scale, uint8_t sign, uint8_t precision) {
  Decimal d{};
  for (int i = 0; i < kDecimalMaxLimbs; ++i, m /= kDecimalLimbBase) {
    d.limb[i] = static_cast<uint32_t>(m % kDecimalLimbBase);
  }
  d.count = std::max(decimal_detail::UsedLimbs(d.limb, kDecimalMaxLimbs), 1);
  d.scale = scale;
  d.sign = sign;
  d.precision = precision;
  return d;
}

::testing::AssertionResult SameCell(const ValueCell& a, const ValueCell& b) {
  if (a.type != b.type) return ::testing::AssertionFailure() << "types differ";
  if (a.type != ValueType::Decimal) return ::testing::AssertionSuccess();
  if (a.sign != b.sign || a.scale != b.scale || a.LimbCount() != b.LimbCount() || a.Precision() != b.Precision()) {
    return ::testing::AssertionFailure() << "sign, scale, limb count or precision differ";
  }
  for (int i = 0; i < kDecimalMaxLimbs; ++i) {
    if (a.Limb(i) != b.Limb(i)) return ::testing::AssertionFailure() << "limb " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

// Runs the plain path and, when the fast path decides the result, compares
// the two; counts the cases the fast path decides.
using FastPath = bool (*)(const Decimal&, const Decimal&, DecimalValue&);
using PlainPath = int32_t (*)(const Decimal&, const Decimal&, DecimalValue&);
::testing::AssertionResult FastMatchesPlain(FastPath fast, PlainPath plain, const Decimal& a, const Decimal& b,
                                            int* decided) {
  ValueCell fast_result{};
  ValueCell plain_result{};
  plain(a, b, plain_result);
  if (!fast(a, b, fast_result)) return ::testing::AssertionSuccess();
  ++*decided;
  return SameCell(fast_result, plain_result);
}

TEST(DecimalFastPaths, Add128MatchesPlainAddition) {
  std::mt19937_64 random(22);
  int decided = 0;
  for (int n = 0; n < 40000; ++n) {
    const int scale_a = static_cast<int>(random() % 60) - 20;
    const int gap = n % 3 == 0 ? 0 : static_cast<int>(random() % 41) - 20;
    const int scale_b = std::clamp(scale_a + gap, kDecimalMinScale, kDecimalMaxScale);
    const u128 ma = RandomMagnitude(random);
    u128 mb = RandomMagnitude(random);
    // Every fifth pair of equal scales sums to just below, at or above 10^36.
    if (n % 15 == 0) mb = TenTo(kDecimalMaxDigits) - ma + (random() % 3) - 1;
    if (mb >= TenTo(kDecimalMaxDigits)) mb = TenTo(kDecimalMaxDigits) - 1;
    const uint8_t precisions[] = {0, 12, kQuotientPrecision};
    Decimal a = DecimalOf(ma, scale_a, random() % 2, precisions[random() % 3]);
    Decimal b = DecimalOf(mb, scale_b, random() % 2, precisions[random() % 3]);
    if (random() % 50 == 0) (random() % 2 == 0 ? a : b) = Decimal{};  // empty

    ASSERT_TRUE(FastMatchesPlain(decimal_detail::TryAdd128, decimal_detail::AddPlain, a, b, &decided))
        << "case " << n;
  }
  // Most pairs take the fast path, so the comparison covers it well.
  EXPECT_GT(decided, 20000);
}

TEST(DecimalFastPaths, FarApartSumsMatchPlainAddition) {
  std::mt19937_64 random(25);
  int decided = 0;
  for (int n = 0; n < 40000; ++n) {
    // The operand of the larger scale ends around the digits that the
    // rounding of the sum drops; the other is often a power of ten, whose
    // difference with a small term is all nines.
    const u128 mx = n % 3 == 0 ? TenTo(static_cast<int>(random() % kDecimalMaxDigits)) : RandomMagnitude(random);
    const int gap = static_cast<int>(random() % 80) + 1;
    Decimal x = DecimalOf(mx, static_cast<int>(random() % (255 - gap)) - 127, random() % 2, 0);
    const int dropped = decimal_detail::DigitCount(x.limb, kDecimalMaxLimbs) + gap - kDecimalMaxDigits;
    const int y_digits = std::clamp(dropped - static_cast<int>(random() % 4), 0, kDecimalMaxDigits);
    Decimal y = DecimalOf(RandomMagnitude(random) % TenTo(y_digits), x.scale + gap, random() % 2, 0);
    if (random() % 2 == 0) std::swap(x, y);

    ASSERT_TRUE(FastMatchesPlain(decimal_detail::TryAddFarApart, decimal_detail::AddPlain, x, y, &decided))
        << "case " << n;
  }
  EXPECT_GT(decided, 10000);
}

TEST(DecimalFastPaths, Multiply128MatchesPlainMultiplication) {
  std::mt19937_64 random(23);
  int decided = 0;
  for (int n = 0; n < 40000; ++n) {
    // Scales from plain integers to far beyond what the product keeps, and
    // some pairs whose sum of scales leaves the range.
    const int spread = n % 4 == 0 ? 127 : 20;
    const int scale_a = static_cast<int>(random() % (2 * spread + 1)) - spread;
    const int scale_b = static_cast<int>(random() % (2 * spread + 1)) - spread;
    // Limbs in use split between the operands, sometimes more than four.
    const int limbs_a = static_cast<int>(random() % 4) + 1;
    const int limbs_b = n % 10 == 0 ? 4 : static_cast<int>(random() % (5 - limbs_a)) + 1;
    const Decimal a = DecimalOf(RandomMagnitude(random) % TenTo(9 * limbs_a), scale_a, random() % 2, 0);
    const Decimal b = DecimalOf(RandomMagnitude(random) % TenTo(9 * limbs_b), scale_b, random() % 2, 0);

    ASSERT_TRUE(FastMatchesPlain(decimal_detail::TryMultiply128, decimal_detail::MultiplyPlain, a, b, &decided))
        << "case " << n << ", scales " << scale_a << " and " << scale_b;
  }
  EXPECT_GT(decided, 20000);
}

TEST(DecimalFastPaths, Rounding128MatchesLimbRounding) {
  // Quotients have 37 or 38 digits; shorter and boundary magnitudes too,
  // with scales where the rounding pushes the scale out of range.
  const u128 kEdges[] = {0, TenTo(36) - 1, TenTo(36), TenTo(36) + 4, TenTo(36) + 5, TenTo(37) - 5, TenTo(37) - 6,
                         TenTo(37), TenTo(37) + 49, TenTo(37) + 50, TenTo(38) - 50, TenTo(38) - 1};
  std::mt19937_64 random(24);
  for (int n = 0; n < 20000; ++n) {
    u128 m = n % 3 == 0 ? kEdges[random() % std::size(kEdges)]
                        : ((static_cast<u128>(random()) << 64) | random()) % TenTo(37 + static_cast<int>(random() % 2));
    const int scale = n % 2 == 0 ? static_cast<int>(random() % 8) - 130 : static_cast<int>(random() % 260) - 130;
    const uint8_t sign = random() % 2;
    Wide w;
    w.count = 0;
    for (u128 rest = m; rest != 0; rest /= kDecimalLimbBase) {
      w.limb[w.count++] = static_cast<uint32_t>(rest % kDecimalLimbBase);
    }

    Decimal plain{};
    Decimal fast{};
    const bool plain_ok = decimal_detail::RoundToDecimal(w, scale, sign, &plain);
    const bool fast_ok = decimal_detail::RoundToDecimal128(m, scale, sign, &fast);
    ASSERT_EQ(plain_ok, fast_ok) << "case " << n;
    if (!plain_ok) continue;
    ValueCell plain_cell{};
    ValueCell fast_cell{};
    decimal_detail::Store(plain_cell, plain);
    decimal_detail::Store(fast_cell, fast);
    ASSERT_TRUE(SameCell(fast_cell, plain_cell)) << "case " << n;
  }
}

}  // namespace
}  // namespace trelun
