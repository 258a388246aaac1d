// Text cells read in place as numbers, decimals and dates, and the column
// type check in front of the column conversion.
#include "core/values/conversions/parse_text_value.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/dates/day_number.h"
#include "core/tests/dates/date_test_support.h"
#include "core/tests/support/cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/value_conversions.h"

namespace trelun {
namespace {

using date_test::Encode;
using testing::OwnedTextCell;

TEST(ValueCellParse, ParseTextValueInPlace) {
  struct Case { const char* text; ValueType target; ValueType type; int64_t integer; };
  const Case cases[] = {
      {"42", ValueType::Int, ValueType::Int, 42},        {"-7.9", ValueType::TinyInt, ValueType::Int, -7},
      {"9e15", ValueType::Bigint, ValueType::Bigint, 9000000000000000}, {"abc", ValueType::Int, ValueType::Int, 0},
  };
  for (const Case& c : cases) {
    ValueCell cell = OwnedTextCell(c.text);
    cell.sign = 1;  // text bytes that must not turn the number unsigned
    EXPECT_TRUE(ParseTextValue(cell, c.target));
    EXPECT_EQ(cell.sign, 0);
    EXPECT_EQ(cell.type, c.type) << c.text;
    EXPECT_EQ(c.type == ValueType::Int ? cell.Int() : cell.Bigint(), c.integer) << c.text;
    EXPECT_EQ(cell.owner, 0);
  }
  ValueCell d = OwnedTextCell(" 2.5e1x");
  ASSERT_TRUE(ParseTextValue(d, ValueType::Double));
  EXPECT_EQ(d.Double(), 25.0);
  ValueCell dec = OwnedTextCell("-12.50");
  ASSERT_TRUE(ParseTextValue(dec, ValueType::Decimal));
  EXPECT_EQ(testing::DecText(dec), "-12.50");
  // Text not terminated inside its length is read only up to the length.
  static const char kDigits[] = {'1', '2', '3'};
  ValueCell borrowed{};
  borrowed.SetStringRef(kDigits, 2, 0);
  ASSERT_TRUE(ParseTextValue(borrowed, ValueType::Decimal));
  EXPECT_EQ(testing::DecText(borrowed), "12");

  ValueCell date = OwnedTextCell("2020-01-02");
  EXPECT_TRUE(ParseTextValue(date, ValueType::Date));
  EXPECT_EQ(date.type, ValueType::Date);
  DateParts parts;
  const uint32_t raw = date.Parts();
  std::memcpy(&parts, &raw, sizeof parts);
  EXPECT_EQ(parts.year, 2020);
  EXPECT_EQ(parts.month, 1);
  EXPECT_EQ(parts.day, 2);
  ValueCell bad = OwnedTextCell("abc");
  EXPECT_TRUE(ParseTextValue(bad, ValueType::DateTime));
  EXPECT_EQ(bad.type, ValueType::Null);
  ValueCell other = OwnedTextCell("x");
  EXPECT_FALSE(ParseTextValue(other, ValueType::Json));
  EXPECT_EQ(other.type, ValueType::Varchar);
  other.Clear();
}

// A text cell read as a date or time value; the cell's length counts the NUL.
TEST(DateTextTest, ParseTextValueReadsDateTargets) {
  struct Case {
    const char* text;
    ValueType target;
    ValueType result;
  };
  const Case cases[] = {
      {"2024-05-06 10:30:00", ValueType::DateTime, ValueType::DateTime},
      {"2024-05-06", ValueType::Date, ValueType::Date},
      {"20240506", ValueType::DateTime, ValueType::DateTime},
      {"20240506103045", ValueType::Date, ValueType::Date},
      {"-10:30:00", ValueType::Time, ValueType::Time},
      {"2024-02-30", ValueType::DateTime, ValueType::Null},
      {"yesterday", ValueType::Date, ValueType::Null},
      {"10:70:00", ValueType::Time, ValueType::Null},
  };
  for (const Case& c : cases) {
    ValueCell cell{};
    cell.SetStringRef(c.text, static_cast<uint32_t>(std::strlen(c.text) + 1), 0);
    ASSERT_TRUE(ParseTextValue(cell, c.target)) << c.text;
    ASSERT_EQ(cell.type, c.result) << c.text;
  }
  ValueCell cell{};
  cell.SetStringRef("2024-05-06 10:30:00", 20, 0);
  ParseTextValue(cell, ValueType::DateTime);
  EXPECT_EQ(cell.Double(), Encode(2024, 5, 6, 10, 30, 0));
  cell.SetStringRef("-10:30:00", 10, 0);
  ParseTextValue(cell, ValueType::Time);
  TimeParts t;
  const uint32_t raw = cell.Parts();
  std::memcpy(&t, &raw, sizeof t);
  EXPECT_TRUE(t.days == kNegativeUnderOneDay && t.hour == 10 && t.minute == 30);
}

TEST(ValueCellParse, EnsureTypeLeavesServingTypesAlone) {
  ValueCell cell{};
  SetValueInt(cell, 5);
  EXPECT_EQ(EnsureType(cell, nullptr, ValueType::TinyInt, nullptr), kOk);
  EXPECT_EQ(EnsureType(cell, nullptr, ValueType::Json, nullptr), kOk);
  EXPECT_EQ(cell.type, ValueType::Int);
  ValueCell text{};
  text.SetStringRef("a", 2, 0);
  EXPECT_EQ(EnsureType(text, nullptr, ValueType::Clob, nullptr), kOk);
  // Other pairs go through the column conversion.
  EXPECT_EQ(EnsureType(cell, nullptr, ValueType::Bigint, nullptr), kOk);
  EXPECT_EQ(cell.type, ValueType::Bigint);
  EXPECT_EQ(cell.Bigint(), 5);
}

}  // namespace
}  // namespace trelun
