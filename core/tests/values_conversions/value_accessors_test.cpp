// Reading values as plain numbers and text, and the small in-place helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/tests/support/value_samples.h"
#include "core/values/cell/value_codes.h"
#include "core/values/conversions/value_accessors.h"

namespace trelun {
namespace {

using namespace testing;

TEST(ValueAccessors, NumbersOfEveryType) {
  EXPECT_EQ(ValueToInt(BigintValue((1LL << 32) + 7)), 7);
  EXPECT_EQ(ValueToInt(DecimalValueOf("2.5")), 3);
  EXPECT_EQ(ValueToInt(DecimalValueOf("-2.5")), -3);
  EXPECT_EQ(ValueToInt(DoubleValue(-2.9)), -2);
  EXPECT_EQ(ValueToInt(DoubleValue(3e9)), INT32_MIN);
  EXPECT_EQ(ValueToInt(DoubleValue(NAN)), INT32_MIN);
  EXPECT_EQ(ValueToInt(DateValue(2020, 1, 1)), 43831);
  EXPECT_EQ(ValueToInt(TypedValue(ValueType::Null)), 0);
  EXPECT_EQ(ValueToBigint(IntValue(-1)), -1);
  EXPECT_EQ(ValueToBigint(DoubleValue(1e19)), INT64_MIN);
  EXPECT_EQ(ValueToBigint(DoubleValue(-9.2e18)), -9200000000000000000LL);
  EXPECT_EQ(ValueToBigint(DecimalValueOf("-7.5")), -8);
  EXPECT_EQ(ValueToDouble(BigintValue(-3)), -3.0);
  EXPECT_EQ(ValueToDouble(TimeValue(0, 18, 0, 0)), 0.75);
  EXPECT_EQ(ValueToDouble(DateValue(0, 1, 1)), 0.0);  // year 0 is no date
  EXPECT_EQ(ValueToDouble(DateTimeValueOf(2020, 1, 1, 12)), 43831.5);
  EXPECT_EQ(ValueToDouble(DecimalValueOf("0.125")), 0.125);
}

TEST(ValueAccessors, TextForms) {
  struct Case {
    ValueCell value;
    uint32_t result;
    std::string text;
  };
  const Case cases[] = {
      {DoubleValue(100.0), 4, "100"},
      {DoubleValue(-1.5), 5, "-1.5"},
      {DoubleValue(1e-7), 10, "0.0000001"},
      {DoubleValue(1e20), 5, "1e20"},
      {IntValue(-12), 4, "-12"},
      {BigintValue(1LL << 40), 14, "1099511627776"},
      {DateTimeValueOf(2020, 1, 1, 12), 20, "2020-01-01 12:00:00"},
      {DateValue(2020, 1, 2), 11, "2020-01-02"},
      {TimeValue(-128, 0, 30, 0), 9, "-0:30:00"},
      {DecimalValueOf("-0.50"), 6, "-0.50"},
      {HexValue("X'4142'"), 3, "AB"},
      {TextValue("abc"), 0, ""},
      {BlobValue("ab", 2), 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[kValueTextSize];
    EXPECT_EQ(ValueToText(c.value, buffer), c.result) << Show(c.value);
    EXPECT_EQ(std::string(buffer), c.text) << Show(c.value);
  }
  char buffer[kValueTextSize];
  EXPECT_EQ(ValueToText(DoubleValue(-1.7976931348623157e308), buffer), 24u);  // the shortest form, with its exponent
}

TEST(ValueAccessors, ChangeIntegerTypeNarrowsForTheColumn) {
  struct Case {
    ValueCell value;
    ValueType target;
    std::string expected;
  };
  static const char kBytes[] = {'\x01', '\x02', '\0'};
  ValueCell long_text = TextValue("abcdefghijk");
  const Case cases[] = {
      {TextValue(kBytes), ValueType::SmallInt, "INT 258"},
      {TextValue(kBytes), ValueType::TinyInt, "INT 2"},
      {TextValue(kBytes), ValueType::Bigint, "BIGINT 258"},
      {BlobValue("\x01\x02\x03", 3), ValueType::Int, "INT 258"},  // length - 1 bytes
      {long_text, ValueType::Int, "INT 0"},
      {TypedValue(ValueType::Varchar), ValueType::Int, "NULL"},
      {IntValue(-1), ValueType::Bigint, "BIGINT -1"},
      {IntValue(-1), ValueType::SmallInt, "INT -1"},
      {BigintValue((1LL << 32) + 1), ValueType::TinyInt, "INT 1"},
      {DecimalValueOf("2.5"), ValueType::Int, "INT 3"},
      {DecimalValueOf("-2.5"), ValueType::Bigint, "BIGINT -3"},
      {HexValue("X'0102'"), ValueType::SmallInt, "INT 258"},
      {DoubleValue(2.5), ValueType::Int, "DOUBLE 2.5"},
  };
  for (const Case& c : cases) {
    ValueCell cell = c.value;
    EXPECT_EQ(ChangeIntegerType(cell, c.target), 0);
    EXPECT_EQ(Show(cell), c.expected) << Show(c.value);
  }
  ValueCell owned = OwnedTextValue("\x7f");
  ChangeIntegerType(owned, ValueType::Int);
  EXPECT_EQ(Show(owned), "INT 127");
  EXPECT_EQ(owned.owner, 0);
}

TEST(ValueAccessors, RemoveDateSeparatorsAndUpperCase) {
  char text[] = "a--b :c- 1";
  ValueCell cell = TextValue(text);
  EXPECT_EQ(RemoveDateSeparators(cell), 0);
  EXPECT_STREQ(text, "abc1");
  EXPECT_EQ(cell.length, 11u);  // the length field is left as it was
  char word[] = "abcd";
  ValueCell upper = TextValue(word);
  EXPECT_EQ(ValueToUpper(upper, 3), 0);
  EXPECT_STREQ(word, "ABCd");
  char short_word[] = "xy";
  ValueCell bounded = TextValue(short_word);
  ValueToUpper(bounded, 100);  // never beyond the text
  EXPECT_STREQ(short_word, "XY");
}

TEST(ValueAccessors, NumberPrefixOfText) {
  CTrelunBufferPool pool;
  ValueCell cell = TextValue("12.5abc");  // read-only: the text is never cut
  EXPECT_EQ(TruncateToNumberPrefix(cell, &pool), 0);
  EXPECT_EQ(Show(cell), "DOUBLE 12.5");
  ValueCell negative = TextValue("-3");
  EXPECT_EQ(TruncateToNumberPrefix(negative, &pool), 0);
  EXPECT_EQ(Show(negative), "DOUBLE 0");  // the sign ends the prefix
  ValueCell owned = OwnedTextValue("7e2");
  EXPECT_EQ(TruncateToNumberPrefix(owned, &pool), 0);
  EXPECT_EQ(Show(owned), "DOUBLE 7");
  ValueCell number = IntValue(5);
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
      {DoubleValue(-0.5), 8, "DOUBLE 0.5"},
      {IntValue(-5), 4, "INT 5"},
      {IntValue(INT32_MIN), 4, "INT -2147483648"},
      {BigintValue(-7), 8, "BIGINT 7"},
      {BigintValue(INT64_MIN), 8, "BIGINT -9223372036854775808"},
      {TimeValue(-128, 10, 20, 30), 8, "DOUBLE 102030"},
      {DateTimeValueOf(2020, 1, 2, 3, 4, 5), 8, "DOUBLE 20200102030405"},
      {DateValue(2020, 1, 2), 8, "DOUBLE 20200102"},
      {TextValue("-3"), 8, "DOUBLE 0"},
      {TextValue("4.5x"), 8, "DOUBLE 4.5"},
      {BlobValue("1", 1), -1, "BLOB '1' 1"},
      {DecimalValueOf("-1"), -1, "DECIMAL -1"},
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
  ValueCell first = OwnedTextValue("abc");
  ValueCell second = DoubleValue(2.5);
  SwapValues(first, &pool, second);
  EXPECT_EQ(Show(first), "DOUBLE 2.5");
  EXPECT_EQ(Show(second), "VARCHAR 'abc' 4");
  EXPECT_EQ(second.owner, 0);  // the copy lives in the pool
}

}  // namespace
}  // namespace trelun
