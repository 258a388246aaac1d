// Hashes of values: equal numbers hash equally across types and scales,
// texts hash equally when the collation calls them equal, and the hash
// values themselves are fixed (hash indexes depend on them).

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <random>

#include "core/tests/support/cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/value_hash.h"

namespace trelun {
namespace {

using namespace testing;

// A DECIMAL given by its limbs and scale.
ValueCell DecimalLimbs(std::initializer_list<uint32_t> limbs, int8_t scale) {
  ValueCell c{};
  SetDecimalZero(c, scale);
  int i = 0;
  for (uint32_t limb : limbs) c.SetLimb(i++, limb);
  c.SetLimbCount(static_cast<uint8_t>(limbs.size()));
  return c;
}

uint64_t Accumulate(const ValueCell& v, uint64_t seed = 0) {
  AddValueHash(v, seed, static_cast<int>(v.type) - 1);
  return seed;
}

TEST(HashValue, FixedValues) {
  EXPECT_EQ(HashValue(IntCell(5)), 5u);
  EXPECT_EQ(HashValue(IntCell(-5)), 5u);
  EXPECT_EQ(HashValue(IntCell(1000000001)), 132u);
  EXPECT_EQ(HashValue(DecimalCell("1000000001")), 132u);
  EXPECT_EQ(HashValue(BigintCell(5000000000000000000)), 5u);
  EXPECT_EQ(HashValue(DecimalLimbs({0, 0, 5}, 0)), 5u);
  EXPECT_EQ(HashValue(DecimalCell("1.5")), 500000001u);
  EXPECT_EQ(HashValue(DecimalCell("0.5")), 500000000u);
  EXPECT_EQ(HashValue(DoubleCell(1.5)), 500000001u);
  EXPECT_EQ(HashValue(DecimalLimbs({1}, -9)), 1u);
  EXPECT_EQ(HashValue(DecimalLimbs({0, 1}, 0)), 1u);
  EXPECT_EQ(HashValue(DecimalCell("0")), 0u);
  EXPECT_EQ(HashValue(TextCell("5")), 0u);
  // 0.000000000000000001: a leading zero word shifts the grouping.
  EXPECT_EQ(HashValue(DecimalCell("0.000000000000000001")), 0u * 131 + 1);
  // Five fraction words make two runs: (r1..r4) and r5.
  EXPECT_EQ(HashValue(DecimalCell("0.000000000000000000000000007000000001000000002")),
            ((0u * 131 + 0) * 131 + 7) * 131 + 1 + 2);
  // The most negative BIGINT has magnitude 2^63 = 9 223372036 854775808.
  EXPECT_EQ(HashValue(BigintCell(INT64_MIN)), (854775808ull * 131 + 223372036) * 131 + 9);
  ValueCell all_bits = BigintCell(-1);
  all_bits.sign = 255;  // unsigned: 18 446744073 709551615
  EXPECT_EQ(HashValue(all_bits), HashValue(DecimalCell("18446744073709551615")));
}

TEST(HashValue, FiveIsFiveInEveryNumericType) {
  const uint64_t five = HashValue(IntCell(5));
  for (const ValueCell& v : {BigintCell(5), DoubleCell(5.0), DecimalCell("5"), DecimalCell("5.0"), DecimalCell("5.000"),
                             DecimalLimbs({5}, 0)}) {
    EXPECT_EQ(HashValue(v), five);
  }
}

TEST(HashValue, EqualNumbersHashEquallyAcrossTypesAndScales) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    const int64_t x = static_cast<int64_t>(random()) >> (random() % 63);
    const ValueCell as_bigint = BigintCell(x);
    const uint64_t expected = HashValue(as_bigint);
    ValueCell as_decimal{};
    DecimalFromBigint(x, as_decimal);
    ASSERT_EQ(HashValue(as_decimal), expected) << x;
    if (x >= INT32_MIN && x <= INT32_MAX) {
      ASSERT_EQ(HashValue(IntCell(static_cast<int32_t>(x))), expected);
    }
    if (x > -(int64_t{1} << 53) && x < (int64_t{1} << 53)) {
      ASSERT_EQ(HashValue(DoubleCell(static_cast<double>(x))), expected) << x;
    }
    // A whole double beyond 2^53 hashes as the integer it holds exactly.
    const double whole = static_cast<double>(x);
    if (std::fabs(whole) < 9223372036854775808.0) {
      ASSERT_EQ(HashValue(DoubleCell(whole)), HashValue(BigintCell(static_cast<int64_t>(whole)))) << x;
    }
    // The same number held with more fraction digits.
    for (int8_t scale : {int8_t{1}, int8_t{9}, int8_t{13}}) {
      ValueCell rescaled{};
      if (DecimalRescale(as_decimal, rescaled, scale, false) == 0 && rescaled.type == ValueType::Decimal) {
        ASSERT_EQ(HashValue(rescaled), expected) << x << " scale " << int{scale};
      }
    }
  }
}

TEST(HashValue, FractionsIgnoreTrailingZerosAndNegativeScalesMatchIntegers) {
  EXPECT_EQ(HashValue(DecimalCell("1.50")), HashValue(DecimalCell("1.5")));
  EXPECT_EQ(HashValue(DecimalCell("-123456789.123456789123")), HashValue(DecimalCell("123456789.12345678912300")));
  EXPECT_EQ(HashValue(DoubleCell(0.1)), HashValue(DecimalCell("0.1")));
  EXPECT_EQ(HashValue(DoubleCell(-12345.678)), HashValue(DecimalCell("12345.678")));
  EXPECT_EQ(HashValue(DoubleCell(9223372036854774784.0)), HashValue(DecimalCell("9223372036854774784")));
  EXPECT_EQ(HashValue(DoubleCell(1e20)), HashValue(DecimalCell("100000000000000000000")));
  // 12 x 10^20 held with scale -20 against the same integer written out.
  EXPECT_EQ(HashValue(DecimalLimbs({12}, -20)), HashValue(DecimalCell("1200000000000000000000")));
  // 7 x 10^127, the lowest scale: a shift by whole words and one digit
  // against a shift by whole words alone and against one short of a word.
  EXPECT_EQ(HashValue(DecimalLimbs({7}, -127)), HashValue(DecimalLimbs({70}, -126)));
  EXPECT_EQ(HashValue(DecimalLimbs({7}, -127)), HashValue(DecimalLimbs({700000000}, -119)));
  EXPECT_NE(HashValue(DecimalCell("1.5")), HashValue(DecimalCell("1.05")));
}

TEST(AddValueHash, TextsEqualUnderTheCollationAccumulateEqually) {
  EXPECT_EQ(Accumulate(TextCell("abc")), Accumulate(TextCell("ABC")));
  EXPECT_EQ(Accumulate(TextCell("Hello, World 42")), Accumulate(TextCell("hELLO, wORLD 42")));
  EXPECT_EQ(Accumulate(TextCell("a\xE4\xB8\xAD")), Accumulate(TextCell("A\xE4\xB8\xAD")));
  // Trailing NULs are not part of a text.
  ValueCell padded{};
  padded.SetStringRef("ab\0\0", 5, 0);
  EXPECT_EQ(Accumulate(padded), Accumulate(TextCell("ab")));
  EXPECT_NE(Accumulate(TextCell("ab")), Accumulate(TextCell("abc")));
  // Nor are trailing spaces, as the collation ignores them; spaces inside
  // count.
  EXPECT_EQ(Accumulate(TextCell("ab  ")), Accumulate(TextCell("ab")));
  EXPECT_EQ(Accumulate(TextCell("AB ")), Accumulate(TextCell("ab")));
  EXPECT_EQ(Accumulate(TextCell(" ")), Accumulate(TextCell("")));
  ValueCell spacesThenNuls{};
  spacesThenNuls.SetStringRef("ab \0\0", 6, 0);
  EXPECT_EQ(Accumulate(spacesThenNuls), Accumulate(TextCell("ab")));
  EXPECT_NE(Accumulate(TextCell("a b")), Accumulate(TextCell("ab")));
  EXPECT_NE(Accumulate(TextCell(" ab")), Accumulate(TextCell("ab")));
  // Fixed values: digits in base 10, letters in base 37, other bytes in
  // base 131, signed.
  EXPECT_EQ(Accumulate(TextCell("12")), 12u);
  EXPECT_EQ(Accumulate(TextCell("aZ")), 10u * 37 + 35);
  EXPECT_EQ(Accumulate(TextCell("\xFF"), 1), 131u - 1);
  EXPECT_EQ(Accumulate(BytesCell(ValueType::Json, "x", 2)), Accumulate(TextCell("X")));
}

TEST(AddValueHash, OtherTypes) {
  EXPECT_EQ(Accumulate(DateCell(2000, 1, 2), 10), 10u + 2000 * 373 + 31 + 2);
  EXPECT_EQ(Accumulate(TimeCell(3, 4, 5, 1)), ((24u + 3) * 60 + 4) * 60 + 5u);
  EXPECT_EQ(Accumulate(DoubleCell(1.25) /* numbers: HashValue */), HashValue(DecimalCell("1.25")));
  EXPECT_EQ(Accumulate(DoubleCell(1.5, ValueType::DateTime)), 129600u);
  EXPECT_EQ(Accumulate(BlobCell("a\0b", 3)), (10u * 131 + 0) * 37 + 11);
  EXPECT_EQ(Accumulate(HexLiteralCell("0x1F")), 31u);
  EXPECT_EQ(Accumulate(NullCell(), 99), 99u);
}

TEST(AddValueHashPrefix, OnlyTheFirstSixteenBytesCount) {
  uint64_t a = 0, b = 0;
  AddValueHashPrefix(TextCell("0123456789abcdefXYZ"), a);
  AddValueHashPrefix(TextCell("0123456789ABCDEFother"), b);
  EXPECT_EQ(a, b);
  uint64_t c = 0;
  AddValueHashPrefix(TextCell("0123456789abcdeX"), c);
  EXPECT_NE(a, c);
  uint64_t d = 0;
  AddValueHashPrefix(TextCell("1a\xFF"), d);
  EXPECT_EQ(d, (1u * 11 + 10) * 83 + 255);
  uint64_t e = 0;
  AddValueHashPrefix(IntCell(1000000001), e);
  EXPECT_EQ(e, 132u);
  // Spaces that end the text, or its first sixteen bytes, do not count.
  uint64_t f = 0, g = 0;
  AddValueHashPrefix(TextCell("abc   "), f);
  AddValueHashPrefix(TextCell("abc"), g);
  EXPECT_EQ(f, g);
  uint64_t h = 0, i = 0;
  AddValueHashPrefix(TextCell("0123456789abcd  xyz"), h);
  AddValueHashPrefix(TextCell("0123456789abcd"), i);
  EXPECT_EQ(h, i);
}

TEST(AddValueHashPrefix, BlobBytesGoInRawInBase83) {
  ValueCell blob{};
  SetBlobValue(blob, "1a\0b", 4);
  uint64_t f = 0;
  AddValueHashPrefix(blob, f);
  EXPECT_EQ(f, ((49u * 83 + 97) * 83 + 0) * 83 + 98);
  ValueCell long_blob{}, other_tail{};
  SetBlobValue(long_blob, "0123456789abcdefX", 17);
  SetBlobValue(other_tail, "0123456789abcdefY", 17);
  uint64_t g = 0, h = 0;
  AddValueHashPrefix(long_blob, g);
  AddValueHashPrefix(other_tail, h);
  EXPECT_EQ(g, h);
}

}  // namespace
}  // namespace trelun
