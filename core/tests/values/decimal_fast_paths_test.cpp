// The fast paths of DECIMAL arithmetic against the plain paths they stand in
// for, on random operands weighted toward limb and range boundaries.

#include <gtest/gtest.h>

#include <random>

#include "core/values/decimal_magnitude.h"

namespace trelun {
namespace {

using decimal_detail::Wide;

constexpr uint32_t kTopLimb = kDecimalLimbBase - 1;

// A limb that is often 0, 1 or 999999999.
uint32_t RandomLimb(std::mt19937_64& random) {
  // A quarter of the draws give 0, an eighth 1 and an eighth the top limb; the other half are
  // uniform below the base.
  switch (random() % 4) {
    case 0: return 0;
    case 1: return random() % 2 == 0 ? 1 : kTopLimb;
    default: return static_cast<uint32_t>(random() % kDecimalLimbBase);
  }
}

// max_limbs must not exceed the room in Wide::limb. UsedLimbs drops zero limbs at the top
// afterwards, so the result may be shorter than the count drawn, down to zero limbs.
Wide RandomWide(std::mt19937_64& random, int max_limbs) {
  Wide w;
  w.count = static_cast<int>(random() % (max_limbs + 1));
  for (int i = 0; i < w.count; ++i) w.limb[i] = RandomLimb(random);
  w.count = decimal_detail::UsedLimbs(w.limb, w.count);
  return w;
}

::testing::AssertionResult SameMagnitude(const Wide& a, const Wide& b) {
  // Counts are compared first, so a result that keeps a zero limb at the top fails even when its
  // value is right.
  if (a.count != b.count) return ::testing::AssertionFailure() << "limb counts " << a.count << " and " << b.count;
  for (int i = 0; i < a.count; ++i) {
    if (a.limb[i] != b.limb[i]) return ::testing::AssertionFailure() << "limb " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

TEST(DecimalFastPaths, ShortDivisionMatchesLongDivision) {
  // The list straddles the step from one limb to two: kTopLimb is the largest one-limb divisor,
  // kDecimalLimbBase the smallest with two, and eighteen nines the largest with two.
  const uint64_t kEdgeDivisors[] = {1, 2, 7, kTopLimb, kDecimalLimbBase, kDecimalLimbBase + 1,
                                    999999999999999999ull, 123456789987654321ull};
  // The fixed seed repeats the same operands on each run, so the case number in a failure message
  // is enough to find it again.
  std::mt19937_64 random(21);
  for (int n = 0; n < 20000; ++n) {
    const Wide num = RandomWide(random, 12);
    uint64_t den = 0;
    if (n % 4 == 0) {
      den = kEdgeDivisors[random() % std::size(kEdgeDivisors)];
    } else {
      den = static_cast<uint64_t>(RandomLimb(random)) * kDecimalLimbBase + RandomLimb(random);
      // Multiples of 4 took the branch above, so this cuts n = 2, 6, 10 and so on down to one-limb
      // divisors.
      if (n % 2 == 0) den %= kDecimalLimbBase;
      if (den == 0) den = 1;
    }
    Wide den_wide;
    // The same divisor in limbs, lowest first: 1000000001 becomes limb 1 and limb 1.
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

}  // namespace
}  // namespace trelun
