/*
 * Checks the packed byte form of DECIMAL: a header byte with the size class, a scale byte where
 * the header announces one, and the magnitude, lowest byte first. Pack and PackFor turn a cell
 * into bytes, UnpackDecimal reads them back, and the tests compare bytes, sizes or the decoded
 * value. The same size classes decide how many digits CheckDecimalFits lets a column keep, and
 * they lie behind the column maximum that must sort above the column's values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "core/values/decimal/packed_decimal.h"

namespace trelun {
namespace {

using testing::DecimalCell;
using testing::DecRaw;
using testing::DecText;
using Bytes = std::vector<unsigned char>;

// Sizes the bytes by the value itself, or by its precision byte if that is set.
Bytes Pack(const ValueCell& v) {
  unsigned char out[kPackedDecimalMaxSize];
  int32_t n = 0;
  EXPECT_EQ(PackDecimal(v, out, &n), kOk);
  return Bytes(out, out + n);
}

Bytes PackFor(const ValueCell& v, int precision, int8_t scale) {
  unsigned char out[kPackedDecimalMaxSize];
  int32_t n = 0;
  EXPECT_EQ(PackDecimalWithScale(v, precision, scale, out, &n), kOk);
  return Bytes(out, out + n);
}

TEST(PackedDecimal, ByteExamples) {
  // 123.45 is 12345 at scale 2, and 12345 is 0x3039, stored as 39 30. In the header 0x42 the low
  // bits are the class, here two magnitude bytes, and 0x40 announces the scale byte; a negative
  // value adds 0x80.
  EXPECT_EQ(Pack(DecimalCell("123.45")), (Bytes{0x42, 0x02, 0x39, 0x30}));
  EXPECT_EQ(Pack(DecimalCell("-123.45")), (Bytes{0xC2, 0x02, 0x39, 0x30}));
  EXPECT_EQ(Pack(DecimalCell("0")), (Bytes{0x40, 0x00}));
  EXPECT_EQ(PackFor(DecimalCell("123.45"), 5, kKeepScale), (Bytes{0x43, 0x02, 0x39, 0x30, 0x00}));
  // Ten digits pass for precision 9 because the value still fits four bytes. Its header carries an
  // extra 0x20; the same four bytes under 0x44 are refused as a limb out of range in a later test.
  EXPECT_EQ(PackFor(DecimalCell("4294967295"), 9, 0), (Bytes{0x64, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Pack(DecimalCell("255"))[0] & kPackedClassMask, 1);
  EXPECT_EQ(Pack(DecimalCell("256"))[0] & kPackedClassMask, 2);
  EXPECT_EQ(Pack(DecimalCell("999999999"))[0] & kPackedClassMask, 4);
  // From ten digits on the magnitude is split into limbs of nine decimal digits, four bytes each,
  // lowest first: here limb 0 and then limb 1.
  EXPECT_EQ(Pack(DecimalCell("1000000000")), (Bytes{0x48, 0x00, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(PackedDecimal, RoundsToThePrecisionOfTheColumn) {
  ValueCell v{};
  // Ten digits above 2^32 do not fit precision 9: rounded to nine digits.
  Bytes b = PackFor(DecimalCell("4294967296"), 9, 0);
  ASSERT_EQ(UnpackDecimal(b.data(), b.size(), v), kOk);
  EXPECT_EQ(DecRaw(v), "429496730@-1");
  b = PackFor(DecimalCell("1.005"), 5, 2);
  ASSERT_EQ(UnpackDecimal(b.data(), b.size(), v), kOk);
  EXPECT_EQ(DecText(v), "1.01");
  // A value whose precision byte is set packs by its precision.
  ValueCell declared = DecimalCell("7");
  declared.SetPrecision(12);
  // Twelve digits need two limbs, so even the value 7 takes 2 + 8 bytes.
  EXPECT_EQ(Pack(declared).size(), 10u);
  EXPECT_EQ(GetDecimalValueStoreSize(declared), 10);
  // A sum of two values read from a precision-7 column outgrows its class:
  // packed by its digits, it comes back exact.
  ValueCell a = DecimalCell("16777215");
  // 16777215 is 2^24 - 1, the most that three magnitude bytes can hold, so adding 1 forces a
  // fourth.
  a.SetPrecision(7);
  ValueCell sum{};
  ASSERT_EQ(DecimalAdd(a, DecimalCell("1"), sum), kOk);
  Bytes packed = Pack(sum);
  EXPECT_EQ(static_cast<int32_t>(packed.size()), GetDecimalValueStoreSize(sum));
  ASSERT_EQ(UnpackDecimal(packed.data(), packed.size(), v), kOk);
  EXPECT_EQ(DecText(v), "16777216");
}

TEST(PackedDecimal, UnpackPrecisionAndUnknownClasses) {
  Bytes wide = PackFor(DecimalCell("5"), 36, 0);
  ASSERT_EQ(wide.size(), 18u);
  ValueCell v{};
  ASSERT_EQ(UnpackDecimal(wide.data(), wide.size(), v), kOk);
  // High limbs that are zero are dropped on reading, while the precision still comes from the
  // class, so packing the value again keeps the column's width.
  EXPECT_EQ(v.LimbCount(), 1);
  EXPECT_EQ(v.Precision(), 36);
  for (unsigned char header : {0x54, 0x45, 0x49}) {  // classes 20, 5, 9
    unsigned char bytes[kPackedDecimalMaxSize] = {header, 0};
    // Starts from a valid DECIMAL, so the NULL below shows that the failed call cleared the cell.
    v = DecimalCell("1");
    EXPECT_EQ(UnpackDecimal(bytes, sizeof bytes, v), kDecimalLoadFailed) << int{header};
    EXPECT_EQ(v.type, ValueType::Null);
  }
  // Bytes that end before the class's magnitude, and limbs out of range.
  const unsigned char short_form[] = {0x48, 0x00, 1, 2, 3};
  EXPECT_EQ(UnpackDecimal(short_form, sizeof short_form, v), kDecimalLoadFailed);
  const unsigned char bad_limb[] = {0x44, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(UnpackDecimal(bad_limb, sizeof bad_limb, v), kDecimalLoadFailed);
  // Without 0x40 in the header there is no scale byte: the 7 is already the magnitude and the
  // scale is 0.
  const unsigned char no_scale[] = {0x01, 0x07};
  ASSERT_EQ(UnpackDecimal(no_scale, sizeof no_scale, v), kOk);
  EXPECT_EQ(DecRaw(v), "7@0");
}

TEST(PackedDecimal, RoundTripsForEveryScaleAndLength) {
  std::mt19937_64 random(7);
  for (int digits = 1; digits <= kDecimalMaxDigits; ++digits) {
    for (int scale = kDecimalMinScale; scale <= kDecimalMaxScale; scale += 9) {
      for (int negative = 0; negative < 2; ++negative) {
        std::string text = negative ? "-" : "";
        // The first digit is never 0, so the text has exactly the intended number of digits and
        // the size check against GetDecimalStoreSize holds.
        text += static_cast<char>('1' + random() % 9);
        for (int i = 1; i < digits; ++i) text += static_cast<char>('0' + random() % 10);
        text += "e" + std::to_string(-scale);
        ValueCell v = DecimalCell(text.c_str());
        Bytes packed = Pack(v);
        EXPECT_EQ(static_cast<int32_t>(packed.size()), GetDecimalValueStoreSize(v));
        ValueCell back{};
        ASSERT_EQ(UnpackDecimal(packed.data(), packed.size(), back), kOk) << text;
        EXPECT_EQ(DecimalCompare(back, v), 0) << text;
        // DecimalCompare goes by value, so equal numbers with different scales could pass it; the
        // raw form also pins the digits and the scale.
        EXPECT_EQ(DecRaw(back), DecRaw(v)) << text;
        // Packed for a column wide enough, the value comes back unchanged.
        Bytes column = PackFor(v, std::max(digits, 1), kKeepScale);
        EXPECT_EQ(static_cast<int32_t>(column.size()), GetDecimalStoreSize(digits)) << text;
        ASSERT_EQ(UnpackDecimal(column.data(), column.size(), back), kOk);
        EXPECT_EQ(DecimalCompare(back, v), 0) << text;
      }
    }
  }
}

TEST(PackedDecimal, KeysOrderByDecodedValueNotByBytes) {
  const char* values[] = {"-1000", "-2.5", "-0.001", "0", "0.001", "2.5", "3", "256", "1000", "1e30"};
  std::vector<Bytes> keys;
  for (const char* v : values) keys.push_back(PackFor(DecimalCell(v), 36, kKeepScale));
  std::vector<Bytes> sorted = keys;
  // The comparison has to unpack both keys. A negative key has 0x80 in its first byte and
  // magnitudes start with their lowest byte, so plain byte order would put -1000 after 1000.
  std::sort(sorted.begin(), sorted.end(), [](const Bytes& a, const Bytes& b) {
    ValueCell x{};
    ValueCell y{};
    EXPECT_EQ(UnpackDecimal(a.data(), a.size(), x), kOk);
    EXPECT_EQ(UnpackDecimal(b.data(), b.size(), y), kOk);
    return DecimalCompare(x, y) < 0;
  });
  EXPECT_EQ(sorted, keys);
  EXPECT_FALSE(std::is_sorted(keys.begin(), keys.end()));
  // The maximum key of a column is above every value of the column.
  for (int precision : {2, 4, 7, 9, 18, 27, 36}) {
    unsigned char max[kPackedDecimalMaxSize];
    int32_t n = PackDecimalMax(precision, max);
    EXPECT_EQ(n, GetDecimalStoreSize(precision));
    ValueCell top{};
    ASSERT_EQ(UnpackDecimal(max, static_cast<size_t>(n), top), kOk);
    std::string largest(static_cast<size_t>(precision), '9');
    largest += "e127";
    // Strictly above: the maximum must beat even the column's full count of nines at the smallest
    // scale, -127.
    EXPECT_EQ(DecimalCompare(top, DecimalCell(largest.c_str())), 1) << precision;
  }
}

TEST(PackedDecimal, StoreSizes) {
  const int precisions[] = {0, 2, 3, 9, 10, 18, 19, 36, 37, 255};
  // Two bytes for header and scale plus the magnitude: 19 digits need three limbs, 2 + 12 = 14.
  // Precisions above 36 are held at the largest size, 18.
  const int sizes[] = {3, 3, 4, 6, 10, 10, 14, 18, 18, 18};
  for (size_t i = 0; i < std::size(precisions); ++i) {
    EXPECT_EQ(GetDecimalStoreSize(precisions[i]), sizes[i]) << precisions[i];
  }
  EXPECT_EQ(GetDecimalValueStoreSize(DecimalCell("0")), 2);
  EXPECT_EQ(GetDecimalValueStoreSize(DecimalCell("300")), 4);
  EXPECT_EQ(GetDecimalValueStoreSize(DecimalCell("12345678901")), 10);
}

TEST(PackedDecimal, CheckDecimalFits) {
  struct Case { const char* value; int precision; int scale; int32_t code; const char* raw; };
  // In these rows a column with scale 2 refuses a number whose whole part is too long, while scale
  // 0 or kKeepScale rounds it to its leading digits: 123456789 with precision 5 becomes 12346@-4.
  // 1234567.8 keeps its eight digits at precision 5, since 12345678 is below 2^24 and fits the
  // three-byte class.
  const Case cases[] = {
      {"123.456", 5, 2, kOk, "12346@2"},
      {"1234567.8", 5, 2, kDecimalPrecisionError, "NULL"},
      {"123456789.1", 5, kKeepScale, kOk, "12346@-4"},
      {"1234567.8", 5, kKeepScale, kOk, "12345678@1"},
      {"16777215", 5, 0, kOk, "16777215@0"},  // the class holds more than five digits
      {"123456789", 5, 0, kOk, "12346@-4"},
      {"99999.5", 5, 0, kOk, "100000@0"},
      {"12.5", 4, 1, kOk, "125@1"},
      // Rounding to the column's digits may not take the scale below -127.
      {"123456789012345678901234567890123454e127", 35, kKeepScale, kDecimalPrecisionError, "NULL"},
      {"12345678901234567890123456789012345e127", 35, kKeepScale, kOk, "12345678901234567890123456789012345@-127"},
      // Rounding to the precision may not take the scale below -127: -128
      // is the scale of the column maximum, which every key stays below.
      {"999999999999999999097582866010144041e110", 18, 0, kDecimalPrecisionError, "NULL"},
      {"999999999999999999097582866010144041e109", 18, 0, kOk, "999999999999999999@-127"},
  };
  for (const Case& c : cases) {
    ValueCell v = DecimalCell(c.value);
    EXPECT_EQ(CheckDecimalFits(v, static_cast<uint8_t>(c.precision), static_cast<int8_t>(c.scale)), c.code)
        << c.value;
    // The cell is changed in place: it holds the rounded value on success and NULL after an error.
    EXPECT_EQ(DecRaw(v), c.raw) << c.value;
  }
}

}  // namespace
}  // namespace trelun
