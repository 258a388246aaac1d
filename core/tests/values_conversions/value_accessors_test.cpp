// Reading values as plain numbers and text, and the small in-place helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/values/conversions/value_accessors.h"

namespace trelun {
namespace {

using namespace testing;

TEST(ValueAccessors, NumbersOfEveryType) {
  EXPECT_EQ(ValueToInt(BigintCell((1LL << 32) + 7)), 7);
  EXPECT_EQ(ValueToInt(DecimalCell("2.5")), 3);
  EXPECT_EQ(ValueToInt(DecimalCell("-2.5")), -3);
  EXPECT_EQ(ValueToInt(DoubleCell(-2.9)), -2);
  EXPECT_EQ(ValueToInt(DoubleCell(3e9)), INT32_MIN);
  EXPECT_EQ(ValueToInt(DoubleCell(NAN)), INT32_MIN);
  EXPECT_EQ(ValueToInt(DateCell(2020, 1, 1)), 43831);
  EXPECT_EQ(ValueToInt(TypeOnlyCell(ValueType::Null)), 0);
  EXPECT_EQ(ValueToBigint(IntCell(-1)), -1);
  EXPECT_EQ(ValueToBigint(DoubleCell(1e19)), INT64_MIN);
  EXPECT_EQ(ValueToBigint(DoubleCell(-9.2e18)), -9200000000000000000LL);
  EXPECT_EQ(ValueToBigint(DecimalCell("-7.5")), -8);
  EXPECT_EQ(ValueToDouble(BigintCell(-3)), -3.0);
  EXPECT_EQ(ValueToDouble(TimeCell(18, 0, 0)), 0.75);
  EXPECT_EQ(ValueToDouble(DateCell(0, 1, 1)), 0.0);  // year 0 is no date
  EXPECT_EQ(ValueToDouble(DateTimeCell(2020, 1, 1, 12)), 43831.5);
  EXPECT_EQ(ValueToDouble(DecimalCell("0.125")), 0.125);
}

TEST(ValueAccessors, TextForms) {
  struct Case {
    ValueCell value;
    uint32_t result;
    std::string text;
  };
  const Case cases[] = {
      {DoubleCell(100.0), 4, "100"},
      {DoubleCell(-1.5), 5, "-1.5"},
      {DoubleCell(1e-7), 10, "0.0000001"},
      {DoubleCell(1e20), 5, "1e20"},
      {IntCell(-12), 4, "-12"},
      {BigintCell(1LL << 40), 14, "1099511627776"},
      {DateTimeCell(2020, 1, 1, 12), 20, "2020-01-01 12:00:00"},
      {DateCell(2020, 1, 2), 11, "2020-01-02"},
      {TimeCell(0, 30, 0, -128), 10, "-00:30:00"},
      {DecimalCell("-0.50"), 6, "-0.50"},
      {HexLiteralCell("X'4142'"), 3, "AB"},
      {TextCell("abc"), 0, ""},
      {BlobCell("ab", 2), 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[kValueTextSize];
    EXPECT_EQ(ValueToText(c.value, buffer), c.result) << Show(c.value);
    EXPECT_EQ(std::string(buffer), c.text) << Show(c.value);
  }
  char buffer[kValueTextSize];
  EXPECT_EQ(ValueToText(DoubleCell(-1.7976931348623157e308), buffer), 24u);  // the shortest form, with its exponent
}

TEST(ValueAccessors, ChangeIntegerTypeNarrowsForTheColumn) {
  struct Case {
    ValueCell value;
    ValueType target;
    std::string expected;
  };
  static const char kBytes[] = {'\x01', '\x02', '\0'};
  ValueCell long_text = TextCell("abcdefghijk");
  const Case cases[] = {
      {TextCell(kBytes), ValueType::SmallInt, "INT 258"},
      {TextCell(kBytes), ValueType::TinyInt, "INT 2"},
      {TextCell(kBytes), ValueType::Bigint, "BIGINT 258"},
      {BlobCell("\x01\x02\x03", 3), ValueType::Int, "INT 258"},  // length - 1 bytes
      {long_text, ValueType::Int, "INT 0"},
      {TypeOnlyCell(ValueType::Varchar), ValueType::Int, "NULL"},
      {IntCell(-1), ValueType::Bigint, "BIGINT -1"},
      {IntCell(-1), ValueType::SmallInt, "INT -1"},
      {BigintCell((1LL << 32) + 1), ValueType::TinyInt, "INT 1"},
      {DecimalCell("2.5"), ValueType::Int, "INT 3"},
      {DecimalCell("-2.5"), ValueType::Bigint, "BIGINT -3"},
      {HexLiteralCell("X'0102'"), ValueType::SmallInt, "INT 258"},
      {DoubleCell(2.5), ValueType::Int, "DOUBLE 2.5"},
  };
  for (const Case& c : cases) {
    ValueCell cell = c.value;
    EXPECT_EQ(ChangeIntegerType(cell, c.target), kOk);
    EXPECT_EQ(Show(cell), c.expected) << Show(c.value);
  }
  ValueCell owned = OwnedTextCell("\x7f");
  EXPECT_EQ(ChangeIntegerType(owned, ValueType::Int), kOk);
  EXPECT_EQ(Show(owned), "INT 127");
  EXPECT_EQ(owned.owner, 0);
}

TEST(ValueAccessors, RemoveDateSeparatorsAndUpperCase) {
  char text[] = "a--b :c- 1";
  ValueCell cell = TextCell(text);
  EXPECT_EQ(RemoveDateSeparators(cell), kOk);
  EXPECT_STREQ(text, "abc1");
  EXPECT_EQ(cell.length, 11u);  // the length field is left as it was
  char word[] = "abcd";
  ValueCell upper = TextCell(word);
  EXPECT_EQ(ValueToUpper(upper, 3), kOk);
  EXPECT_STREQ(word, "ABCd");
  char short_word[] = "xy";
  ValueCell bounded = TextCell(short_word);
  EXPECT_EQ(ValueToUpper(bounded, 100), kOk);  // never beyond the text
  EXPECT_STREQ(short_word, "XY");
}

TEST(ValueAccessors, NumberPrefixOfText) {
  CTrelunBufferPool pool;
  ValueCell cell = TextCell("12.5abc");  // read-only: the text is never cut
  EXPECT_EQ(TruncateToNumberPrefix(cell, &pool), kOk);
  EXPECT_EQ(Show(cell), "DOUBLE 12.5");
  ValueCell negative = TextCell("-3");
  EXPECT_EQ(TruncateToNumberPrefix(negative, &pool), kOk);
  EXPECT_EQ(Show(negative), "DOUBLE 0");  // the sign ends the prefix
  ValueCell owned = OwnedTextCell("7e2");
  EXPECT_EQ(TruncateToNumberPrefix(owned, &pool), kOk);
  EXPECT_EQ(Show(owned), "DOUBLE 7");
  ValueCell number = IntCell(5);
  EXPECT_EQ(TruncateToNumberPrefix(number, &pool), kInvalidDataType);
  EXPECT_EQ(Show(number), "INT 5");
}

TEST(ValueAccessors, AbsoluteValue) {
  struct Case {
    ValueCell value;
    int32_t result;
    std::string expected;
  };
  const Case cases[] = {
      {DoubleCell(-0.5), 8, "DOUBLE 0.5"},
      {IntCell(-5), 4, "INT 5"},
      {IntCell(INT32_MIN), 4, "INT -2147483648"},
      {BigintCell(-7), 8, "BIGINT 7"},
      {BigintCell(INT64_MIN), 8, "BIGINT -9223372036854775808"},
      {TimeCell(10, 20, 30, -128), 8, "DOUBLE 102030"},
      {DateTimeCell(2020, 1, 2, 3, 4, 5), 8, "DOUBLE 20200102030405"},
      {DateCell(2020, 1, 2), 8, "DOUBLE 20200102"},
      {TextCell("-3"), 8, "DOUBLE 0"},
      {TextCell("4.5x"), 8, "DOUBLE 4.5"},
      {BlobCell("1", 1), -1, "BLOB '1' 1"},
      {DecimalCell("-1"), -1, "DECIMAL -1"},
  };
  CTrelunBufferPool pool;
  for (const Case& c : cases) {
    ValueCell cell = c.value;
    EXPECT_EQ(AbsoluteValueInPlace(cell, &pool), c.result) << Show(c.value);
    EXPECT_EQ(Show(cell), c.expected) << Show(c.value);
  }
}

TEST(ValueAccessors, SwapValues) {
  CTrelunBufferPool pool;
  ValueCell first = OwnedTextCell("abc");
  ValueCell second = DoubleCell(2.5);
  SwapValues(first, &pool, second);
  EXPECT_EQ(Show(first), "DOUBLE 2.5");
  EXPECT_EQ(Show(second), "VARCHAR 'abc' 4");
  EXPECT_EQ(second.owner, 0);  // the copy lives in the pool
}

}  // namespace
}  // namespace trelun
