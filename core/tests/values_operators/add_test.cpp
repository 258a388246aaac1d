// Addition and subtraction: result types over every pair of operand
// classes, number and date results, markers, errors and the interval
// hand-over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/dates/date_text.h"
#include "core/dates/date_text_parse.h"
#include "core/tests/support/cells.h"
#include "core/values/cell/cell_views.h"
#include "core/values/conversions/value_text_form.h"
#include "core/values/operators/value_add.h"

namespace trelun {
namespace {

using namespace testing;

struct Operand {
  const char* name;
  ValueCell cell;
};

const char kBinary[] = {0, 2, 0};

// Rows of the tables, in their order.
std::vector<Operand> RowOperands() {
  return {
      {"INT", IntCell(3)},
      {"DOUBLE", DoubleCell(0.5)},
      {"DATETIME", DoubleCell(43831.25, ValueType::DateTime)},
      {"TIME", TimeCell(1, 0, 0)},
      {"DATE", DateCell(2020, 1, 4)},
      {"hex literal", HexLiteralCell("0x1F")},
      {"DECIMAL", DecimalCell("2.5")},
      {"binary", BinaryStringCell(kBinary, 2)},
      {"time text", TextCell("02:30:00")},
      {"date-time text", TextCell("2020-01-02 12:30:00")},
      {"date text", TextCell("2020-01-02")},
      {"hex text", TextCell("0x10")},
      {"point text", TextCell("1.5")},
      {"integer text", TextCell("12")},
  };
}

// Columns: the values, then the texts.
std::vector<Operand> ColumnOperands() {
  return {
      {"INT", IntCell(3)},
      {"DOUBLE", DoubleCell(0.5)},
      {"DATETIME", DoubleCell(43831.25, ValueType::DateTime)},
      {"TIME", TimeCell(1, 0, 0)},
      {"DATE", DateCell(2020, 1, 4)},
      {"binary", BinaryStringCell(kBinary, 2)},
      {"hex literal", HexLiteralCell("0x1F")},
      {"DECIMAL", DecimalCell("2.5")},
      {"time text", TextCell("02:30:00")},
      {"date-time text", TextCell("2020-01-02 12:30:00")},
      {"date text", TextCell("2020-01-02")},
      {"other date text", TextCell("5 12:30")},
      {"hex text", TextCell("0x10")},
      {"point text", TextCell("1.5")},
      {"integer text", TextCell("12")},
  };
}

// B BIGINT, F DOUBLE, C DECIMAL, T DATETIME, D DATE, M TIME, y days
// (DOUBLE), w whole days (INT), N NULL, - not computed (NULL).
const char* Expected(char letter) {
  switch (letter) {
    case 'B': return "BIGINT";
    case 'F': case 'y': return "DOUBLE";
    case 'C': return "DECIMAL";
    case 'T': return "DATETIME";
    case 'D': return "DATE";
    case 'M': return "TIME";
    case 'w': return "INT";
    case 'V': return "VARCHAR";
    default: return "NULL";
  }
}

using Operator = int32_t (*)(ValueCell&, CTrelunBufferPool&, const ValueCell&, const ValueCell&, int32_t);

void CheckTable(Operator op, const char* const rows[14]) {
  CTrelunBufferPool pool;
  const std::vector<Operand> left = RowOperands(), right = ColumnOperands();
  for (size_t r = 0; r < left.size(); ++r) {
    for (size_t c = 0; c < right.size(); ++c) {
      ValueCell result{};
      const int32_t code = op(result, pool, left[r].cell, right[c].cell, static_cast<int32_t>(left[r].cell.type));
      // O: an unsigned result below 0 (a hexadecimal literal is unsigned).
      if (rows[r][c] == 'O') {
        EXPECT_EQ(code, kBigintOutOfRange) << left[r].name << " with " << right[c].name;
        continue;
      }
      EXPECT_EQ(code, kOk) << left[r].name << " with " << right[c].name;
      EXPECT_STREQ(TypeName(result.type), Expected(rows[r][c])) << left[r].name << " with " << right[c].name;
    }
  }
}

TEST(ValueAdd, ResultTypeOfEveryPair) {
  const char* const rows[14] = {
      // INT DBL DTM TIM DAT BIN HEXL DEC | time dt date other hex point int
      "BFBBBBBC" "FFFFFFF",  // INT, BIGINT
      "FFFFFFFF" "FFFFFFF",  // DOUBLE
      "BFBBBBBC" "FFFFFFF",  // DATETIME
      "BFBBBBBC" "FFFFFFF",  // TIME
      "BFBBBBBC" "FFFFFFF",  // DATE
      "BFBBBBBC" "FFFFFFF",  // hexadecimal literal
      "CFCCCCCC" "FFFFFFF",  // DECIMAL
      "BFBBBBBC" "FFFFFFF",  // binary string
      "FFFFFFFF" "FFFFFFF",  // time text
      "FFFFFFFF" "FFFFFFF",  // date-time text
      "FFFFFFFF" "FFFFFFF",  // date text
      "FFFFFFFF" "FFFFFFF",  // hexadecimal number text
      "FFFFFFFF" "FFFFFFF",  // decimal-point number text
      "FFFFFFFF" "FFFFFFF",  // integer number text
  };
  CheckTable(ValueAdd, rows);
}

TEST(ValueSubtract, ResultTypeOfEveryPair) {
  const char* const rows[14] = {
      "BFBBBBOC" "FFFFFFF",  // INT, BIGINT
      "FFFFFFFF" "FFFFFFF",  // DOUBLE
      "BFBBBBBC" "FFFFFFF",  // DATETIME
      "BFBBBBBC" "FFFFFFF",  // TIME
      "BFBBBBBC" "FFFFFFF",  // DATE
      "BFOOOBBC" "FFFFFFF",  // hexadecimal literal
      "CFCCCCCC" "FFFFFFF",  // DECIMAL
      "BFBBBBNC" "FFFFFFF",  // binary string
      "FFFFFFNF" "FFFFFFF",  // time text
      "FFFFFFNF" "FFFFFFF",  // date-time text
      "FFFFFFNF" "FFFFFFF",  // date text
      "FFFFFFNF" "FFFFFFF",  // hexadecimal number text
      "FFFFFFNF" "FFFFFFF",  // decimal-point number text
      "FFFFFFNF" "FFFFFFF",  // integer number text
  };
  CheckTable(ValueSubtract, rows);
}

int32_t Add(ValueCell& result, const ValueCell& a, const ValueCell& b) {
  static CTrelunBufferPool pool;
  return ValueAdd(result, pool, a, b, static_cast<int32_t>(a.type));
}
int32_t Subtract(ValueCell& result, const ValueCell& a, const ValueCell& b) {
  static CTrelunBufferPool pool;
  return ValueSubtract(result, pool, a, b, static_cast<int32_t>(a.type));
}

std::string DateTimeText(const ValueCell& cell) {
  if (cell.type == ValueType::Varchar) return std::string("VARCHAR ") + cell.Text();
  char text[kDateTimeTextSize] = {};
  if (cell.type == ValueType::DateTime) DateTimeToText(cell.Double(), text, 0);
  if (cell.type == ValueType::Date) DateToText(DatePartsOf(cell), text);
  if (cell.type == ValueType::Time) TimeToText(TimePartsOf(cell), text);
  return std::string(TypeName(cell.type)) + " " + text;
}

TEST(ValueAdd, Integers) {
  ValueCell r{};
  ASSERT_EQ(Add(r, IntCell(INT32_MAX), IntCell(1)), kOk);
  EXPECT_EQ(r.type, ValueType::Bigint);
  EXPECT_EQ(r.Bigint(), 2147483648);
  ASSERT_EQ(Subtract(r, IntCell(INT32_MIN), IntCell(1)), kOk);
  EXPECT_EQ(r.Bigint(), -2147483649);
  // BIGINT overflow is an error, never a wrapped value; the result stays.
  SetValueInt(r, 77);
  EXPECT_EQ(Add(r, BigintCell(INT64_MAX), IntCell(1)), kBigintOutOfRange);
  EXPECT_EQ(Subtract(r, BigintCell(INT64_MIN), HexLiteralCell("0x01")), kBigintOutOfRange);
  EXPECT_EQ(r.type, ValueType::Int);
  EXPECT_EQ(r.Int(), 77);
  ASSERT_EQ(Add(r, BigintCell(INT64_MAX), IntCell(-1)), kOk);
  EXPECT_EQ(r.Bigint(), INT64_MAX - 1);
  // An unsigned operand reaches the unsigned range.
  ASSERT_EQ(Add(r, HexLiteralCell("0xFFFFFFFFFFFFFFFE"), IntCell(1)), kOk);
  EXPECT_EQ(static_cast<uint64_t>(r.Bigint()), UINT64_MAX);
  EXPECT_EQ(r.sign, 255);
  EXPECT_EQ(Add(r, HexLiteralCell("0xFFFFFFFFFFFFFFFF"), IntCell(1)), kBigintOutOfRange);
}

TEST(ValueAdd, NumberTextsAndDecimals) {
  ValueCell r{};
  ASSERT_EQ(Add(r, TextCell("1.5"), IntCell(1)), kOk);
  EXPECT_EQ(r.Double(), 2.5);
  ASSERT_EQ(Add(r, TextCell("12345678901234567890"), IntCell(1)), kOk);
  EXPECT_EQ(r.Double(), 12345678901234567891.0);
  ASSERT_EQ(Subtract(r, TextCell("12.5"), IntCell(2)), kOk);
  EXPECT_EQ(r.Double(), 10.5);
  // A DOUBLE or a decimal-point text with a DECIMAL gives a DOUBLE.
  ASSERT_EQ(Subtract(r, TextCell("12.5"), DecimalCell("2.5")), kOk);
  EXPECT_EQ(r.type, ValueType::Double);
  EXPECT_EQ(r.Double(), 10.0);
  ASSERT_EQ(Add(r, DecimalCell("1.5"), DoubleCell(1)), kOk);
  EXPECT_EQ(r.type, ValueType::Double);
  EXPECT_EQ(r.Double(), 2.5);
  ASSERT_EQ(Add(r, DoubleCell(1), DecimalCell("1.5")), kOk);
  EXPECT_EQ(r.type, ValueType::Double);
  EXPECT_EQ(r.Double(), 2.5);
  ASSERT_EQ(Add(r, HexLiteralCell("0x1F"), DecimalCell("0.5")), kOk);
  EXPECT_EQ(DecText(r), "31.5");
}

// DECIMAL sums that cancel keep the larger operand scale (1.50 - 1.50 is
// 0.00), also an integer with a DECIMAL, and a sum that does not cancel is
// left as it was.
TEST(ValueAdd, CancelledDecimalSumsKeepTheirScale) {
  struct Case {
    bool add;
    ValueCell left, right;
    const char* text;
  };
  const Case cases[] = {
      {false, DecimalCell("1.50"), DecimalCell("1.50"), "0.00"},
      {true, DecimalCell("2.25"), DecimalCell("-2.25"), "0.00"},
      {false, DecimalCell("1.5"), DecimalCell("1.500"), "0.000"},
      {false, IntCell(3), DecimalCell("3.0"), "0.0"},
      {false, DecimalCell("7"), DecimalCell("7"), "0"},
      {false, DecimalCell("2.50"), DecimalCell("1.25"), "1.25"},
      {true, DecimalCell("0.00"), DecimalCell("0.0"), "0.00"},
  };
  for (const Case& c : cases) {
    ValueCell r{};
    ASSERT_EQ(c.add ? Add(r, c.left, c.right) : Subtract(r, c.left, c.right), kOk);
    EXPECT_EQ(r.type, ValueType::Decimal) << c.text;
    EXPECT_EQ(DecText(r), c.text);
  }
}

// Text in arithmetic is read by its leading number as a DOUBLE, on either
// side, and what could not be read is warned about (1292), never refused.
TEST(ValueAdd, TextReadsItsLeadingNumberAsADoubleAndWarnsAboutTheRest) {
  struct Case {
    const char* text;
    double sum_with_one;
    bool warns;
  };
  const Case cases[] = {
      {"3x", 4.0, true},     {"abc", 1.0, true},    {"0x10", 1.0, true}, {" 12 ", 13.0, false},
      {"1e3", 1001.0, false}, {".5", 1.5, false},   {"-", 1.0, true},    {"-2.5e1x", -24.0, true},
      {"", 1.0, true},       {"inf", 1.0, true},    {"+7", 8.0, false},  {"10K", 11.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "text '" << c.text << "'");
    for (const bool text_left : {true, false}) {
      DiagnosticsArea area;
      area.BeginStatement(true, 64, true);
      const DiagnosticsScope scope(&area);
      ValueCell r{};
      const ValueCell text = TextCell(c.text);
      ASSERT_EQ(text_left ? Add(r, text, IntCell(1)) : Add(r, IntCell(1), text), kOk);
      EXPECT_EQ(r.type, ValueType::Double);
      EXPECT_EQ(r.Double(), c.sum_with_one);
      ASSERT_EQ(area.kept(), c.warns ? 1u : 0u);
      if (c.warns) {
        EXPECT_EQ(area.condition(0).code, 1292);
        EXPECT_EQ(area.condition(0).Message(), std::string("Truncated incorrect DOUBLE value: '") + c.text + "'");
      }
    }
  }
  ValueCell r{};
  ASSERT_EQ(Subtract(r, TextCell("3x"), TextCell("1.5")), kOk);
  EXPECT_EQ(r.Double(), 1.5);
}

TEST(ValueAdd, AccumulatesIntoTheLeftOperand) {
  ValueCell sum = IntCell(0);
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(Add(sum, sum, IntCell(i)), kOk);
  EXPECT_EQ(sum.type, ValueType::Bigint);
  EXPECT_EQ(sum.Bigint(), 10);
  ValueCell dec = DecimalCell("0.1");
  ASSERT_EQ(Add(dec, dec, DecimalCell("0.2")), kOk);
  EXPECT_EQ(DecText(dec), "0.3");
}

// A date or time in arithmetic is the number it spells, as MySQL computes
// with it (DATETIME + 0 is 20200101060000, never a day count); a date text
// gives its leading number; only an interval moves a date.
TEST(ValueAdd, DatesAndTimesAreTheNumbersTheySpell) {
  DateTimeValue fraction = 0;
  DateTextParts parts;
  ASSERT_EQ(TextToDateTime(parts, &fraction, "2024-12-31 23:59:59.5"), kOk);
  ValueCell tenths = DoubleCell(fraction, ValueType::DateTime);
  tenths.scale = 1;
  struct Case {
    bool add;
    ValueCell a, b;
    const char* expected;
  };
  const Case cases[] = {
      {true, DoubleCell(43831.25, ValueType::DateTime), IntCell(0), "BIGINT 20200101060000"},
      {true, DateCell(2020, 1, 31), IntCell(1), "BIGINT 20200132"},
      {false, DateCell(2020, 3, 1), IntCell(1), "BIGINT 20200300"},
      {true, TimeCell(10, 0, 0), TextCell("02:30:00"), "DOUBLE 100002"},
      {true, DateCell(2020, 1, 31), DoubleCell(0.5), "DOUBLE 20200131.5"},
      {false, DateCell(2020, 1, 4), DateCell(2020, 1, 1), "BIGINT 3"},
      {false, DateCell(2020, 2, 1), DateCell(2020, 1, 31), "BIGINT 70"},
      {true, tenths, IntCell(0), "DECIMAL 20241231235959.5"},
      {false, tenths, DecimalCell("0.25"), "DECIMAL 20241231235959.25"},
      {true, TextCell("2020-01-02"), IntCell(1), "DOUBLE 2021"},
      {false, TextCell("12:30:00"), IntCell(1), "DOUBLE 11"},
      {true, IntCell(5), TimeCell(1, 0, 0), "BIGINT 10005"},
  };
  for (const Case& c : cases) {
    ValueCell r{};
    ASSERT_EQ(c.add ? Add(r, c.a, c.b) : Subtract(r, c.a, c.b), kOk) << c.expected;
    char text[kValueTextSize] = {};
    ASSERT_GE(WriteValueText(r, text), 0) << c.expected;
    EXPECT_EQ(std::string(TypeName(r.type)) + " " + text, c.expected);
  }
}

TEST(ValueAdd, NullMarkersAndOtherTypes) {
  const ValueCell null = TypeOnlyCell(ValueType::Null), none = TypeOnlyCell(ValueType::None);
  const ValueCell m49 = TypeOnlyCell(ValueType::ForeignRow), m50 = TypeOnlyCell(ValueType::NoRow);
  struct Case {
    ValueCell a, b;
    ValueType expected;
  };
  const Case cases[] = {
      {null, IntCell(1), ValueType::Null},      {IntCell(1), null, ValueType::Null},
      {m50, null, ValueType::Null},             {IntCell(1), m49, ValueType::ForeignRow},
      {m49, m50, ValueType::NoRow},             {m49, IntCell(1), ValueType::ForeignRow},
      {m50, m49, ValueType::NoRow},             {none, m49, ValueType::ForeignRow},
      {none, IntCell(1), ValueType::Null},      {TextCell("xyz"), m50, ValueType::NoRow},
      {TextCell("1"), TypeOnlyCell(ValueType::Json), ValueType::Null},
      {TypeOnlyCell(ValueType::Blob), IntCell(1), ValueType::Null},
      {TextCell("5 12:30"), IntCell(1), ValueType::Double},
  };
  for (const Case& c : cases) {
    ValueCell r = IntCell(9);
    EXPECT_EQ(Add(r, c.a, c.b), kOk);
    EXPECT_STREQ(TypeName(r.type), TypeName(c.expected)) << TypeName(c.a.type) << " + " << TypeName(c.b.type);
  }
  // The dispatch follows the type the caller passes; a text type passed for
  // a number is not read as text.
  CTrelunBufferPool pool;
  ValueCell r{};
  EXPECT_EQ(ValueAdd(r, pool, IntCell(1), IntCell(1), static_cast<int32_t>(ValueType::Null)), kOk);
  EXPECT_EQ(r.type, ValueType::Null);
  EXPECT_EQ(ValueAdd(r, pool, IntCell(1), IntCell(1), static_cast<int32_t>(ValueType::Varchar)), kOk);
  EXPECT_EQ(r.type, ValueType::Null);
  EXPECT_EQ(ValueAdd(r, pool, IntCell(1), IntCell(1), 300), kOk);
  EXPECT_EQ(r.type, ValueType::Null);
}

// An interval value: mark, unit, amount type, amount text.
std::string Interval(uint8_t unit, const char* amount, uint8_t type = 6) {
  return std::string{'\x01', static_cast<char>(unit), static_cast<char>(type)} + amount;
}

TEST(ValueAdd, IntervalColumnOfEveryRow) {
  // A right interval moves a date side (a date or time text into text, as
  // MySQL shows it); a binary string reads it as a number text; other rows
  // give NULL. On the left, + swaps the operands and - is refused.
  const std::string day = Interval(6, "1", 1);
  const ValueCell interval = TextCell(day.c_str());
  const char* const expected = "NNTMDNNF" "VVVNNN";  // rows in the order of the tables
  const std::vector<Operand> rows = RowOperands();
  CTrelunBufferPool pool;
  for (size_t r = 0; r < rows.size(); ++r) {
    ValueCell result{};
    ASSERT_EQ(Add(result, rows[r].cell, interval), kOk) << rows[r].name;
    EXPECT_STREQ(TypeName(result.type), Expected(expected[r])) << rows[r].name;
    ASSERT_EQ(Subtract(result, rows[r].cell, interval), kOk) << rows[r].name;
    EXPECT_STREQ(TypeName(result.type), Expected(expected[r])) << rows[r].name;
    ASSERT_EQ(Add(result, interval, rows[r].cell), kOk) << rows[r].name;
    EXPECT_STREQ(TypeName(result.type), Expected(expected[r] == 'F' ? 'N' : expected[r])) << rows[r].name;
    EXPECT_EQ(Subtract(result, interval, rows[r].cell), kFunctionError) << rows[r].name;
  }
}

TEST(ValueAdd, IntervalsAreHandedToDateArithmetic) {
  const std::string month = Interval(8, "1", 1);
  const ValueCell interval = TextCell(month.c_str());
  ValueCell r{};
  ASSERT_EQ(Add(r, DateCell(2024, 1, 31), interval), kOk);
  EXPECT_EQ(DateTimeText(r), "DATE 2024-02-29");
  ASSERT_EQ(Add(r, interval, DateCell(2024, 1, 31)), kOk);
  EXPECT_EQ(DateTimeText(r), "DATE 2024-02-29");
  ASSERT_EQ(Subtract(r, TextCell("2024-03-31"), interval), kOk);
  EXPECT_EQ(DateTimeText(r), "VARCHAR 2024-02-29");
  ASSERT_EQ(Add(r, TextCell("2024-01-31 10:00:00"), interval), kOk);
  EXPECT_EQ(DateTimeText(r), "VARCHAR 2024-02-29 10:00:00");
  // A DATE moved by days stays a DATE, by hours it gains its time.
  const std::string days = Interval(6, "2", 1);
  const std::string hours = Interval(5, "2", 1);
  ASSERT_EQ(Add(r, DateCell(2024, 2, 28), TextCell(days.c_str())), kOk);
  EXPECT_EQ(DateTimeText(r), "DATE 2024-03-01");
  ASSERT_EQ(Subtract(r, DateCell(2024, 3, 1), TextCell(hours.c_str())), kOk);
  EXPECT_EQ(DateTimeText(r), "DATETIME 2024-02-29 22:00:00");
  EXPECT_EQ(Subtract(r, interval, DateCell(2024, 1, 31)), kFunctionError);
  ASSERT_EQ(Add(r, IntCell(5), interval), kOk);
  EXPECT_EQ(r.type, ValueType::Null);
}

}  // namespace
}  // namespace trelun
