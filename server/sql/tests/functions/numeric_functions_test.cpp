// The numeric functions against MySQL 5.7's results, and RAND's sequences.
#include <gtest/gtest.h>

#include <cstring>

#include "core/dates/day_number.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/conversions/value_conversions.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/rand_function.h"
#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

using testing::OracleRow;

class NumericFunctions : public testing::FunctionOracle {};

TEST_F(NumericFunctions, AgreeWithMysql) {
  const OracleRow rows[] = {
      {"ROUND(2.5)", "3", kDecimal},
      {"ROUND(-2.5)", "-3", kDecimal},
      {"ROUND(2.5e0)", "2", kDouble},
      {"ROUND(3.5e0)", "4", kDouble},
      {"ROUND('2.5')", "2", kDouble},
      {"ROUND(1.5, 3)", "1.500", kDecimal},
      {"ROUND(1234.567, 2)", "1234.57", kDecimal},
      {"ROUND(1234.5, -2)", "1200", kDecimal},
      {"ROUND(1.5, 99)", "1.500000000000000000000000000000", kDecimal},
      {"ROUND(15, -1)", "20", kInt},
      {"ROUND(-15, -1)", "-20", kBigint},  // a negated literal is a BIGINT
      {"ROUND(14, -1)", "10", kInt},
      {"ROUND(7, 2)", "7", kInt},
      {"ROUND(1234.5678e0, 2)", "1234.57", kDouble},
      {"ROUND(NULL)", "NULL", kNull},
      {"TRUNCATE(1234.567, 2)", "1234.56", kDecimal},
      {"TRUNCATE(-1.99, 0)", "-1", kDecimal},
      {"TRUNCATE(1.5, 2)", "1.50", kDecimal},
      {"TRUNCATE(1.5, 300)", "1.500000000000000000000000000000", kDecimal},
      {"TRUNCATE(-1.99e0, 1)", "-1.9", kDouble},
      {"TRUNCATE(199, -2)", "100", kInt},
      {"FLOOR(1.5)", "1", kDecimal},
      {"FLOOR(-1.5)", "-2", kDecimal},
      {"CEIL(1.2)", "2", kDecimal},
      {"CEIL(-1.2)", "-1", kDecimal},
      {"ABS(-3)", "3", kBigint},
      {"ABS(3)", "3", kInt},
      {"ABS(-2.50)", "2.50", kDecimal},
      {"ABS(-1.5e0)", "1.5", kDouble},
      {"ABS('-4')", "4", kDouble},
      {"MOD(-7, 2)", "-1", kBigint},
      {"MOD(7, -2)", "1", kBigint},
      {"MOD(7, 2)", "1", kBigint},
      {"MOD(7.5, 2)", "1.5", kDecimal},
      {"MOD(7, 0)", "NULL", kNull},
      {"POWER(2, 10)", "1024", kDouble},
      {"POWER(-2, 3)", "-8", kDouble},
      {"SQRT(16)", "4", kDouble},
      {"SQRT(-1)", "NULL", kNull},
      {"EXP(0)", "1", kDouble},
      {"LN(0.0000005)", "-14.508657738524219", kDouble},
      {"LN(0)", "NULL", kNull},
      {"LN(-1)", "NULL", kNull},
      {"LOG2(8)", "3", kDouble},
      {"LOG10(1000)", "3", kDouble},
      {"LOG(0.5, 8)", "-3", kDouble},
      {"LOG(2, 8)", "3", kDouble},
      {"LOG(2, 0)", "NULL", kNull},
      {"LOG(1, 8)", "NULL", kNull},
      {"LOG(0, 8)", "NULL", kNull},
      {"LOG(-2, 8)", "NULL", kNull},
      {"SIGN(0.0000001)", "1", kInt},
      {"SIGN(-3)", "-1", kInt},
      {"SIGN(0)", "0", kInt},
      {"SIGN(-0.0)", "0", kInt},
      {"RAND(1)", "0.40540353712197724", kDouble},
      {"RAND(3)", "0.9057697559760601", kDouble},
  };
  Check(rows, std::size(rows));
  EXPECT_EQ(Shown("ROUND('2024-07-15', 'YEAR')"), "2025-01-01 00:00:00:DATETIME");
  EXPECT_EQ(Shown("EXP(709.79)"), "error " + std::to_string(kDoubleOutOfRange));
  EXPECT_EQ(Shown("EXP(709.78)").substr(0, 4), "1.79");
  EXPECT_EQ(Shown("POWER(-8, 1/3)"), "error " + std::to_string(kDoubleOutOfRange));
  EXPECT_EQ(Shown("POWER(10, 400)"), "error " + std::to_string(kDoubleOutOfRange));
  // 9223372036854775807 is a BIGINT: rounded past BIGINT it is an error
  // (MySQL wraps it); the DECIMAL rounds.
  EXPECT_EQ(Shown("ROUND(9223372036854775807, -1)"), "error " + std::to_string(kBigintOutOfRange));
  EXPECT_EQ(Shown("ROUND(9223372036854775807.0, -1)"), "9223372036854775810:DECIMAL");
  EXPECT_EQ(Shown("ROUND(18446744073709551614, -1)"), "18446744073709551610:BIGINT");
  EXPECT_EQ(Shown("ABS(18446744073709551615)"), "18446744073709551615:BIGINT");
  EXPECT_EQ(Shown("-18446744073709551615"), "-18446744073709551615:DECIMAL");
}

ValueCell DateValue(CTrelunBufferPool& pool, const char* text, ValueType type) {
  const ValueCell source = BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1));
  ValueCell value{};
  EXPECT_EQ(ConvertValueTo(source, &pool, type, value, false), 0);
  return value;
}

// Dates round to a unit, the day when it is omitted; a DATE stays a DATE.
TEST_F(NumericFunctions, DatesRoundToTheirUnit) {
  const ValueCell moment = DateValue(pool_, "2024-01-15 13:00:00", ValueType::DateTime);
  const ValueCell day = DateValue(pool_, "2024-07-15", ValueType::Date);
  const ValueCell absent = TypeOnlyCell(ValueType::AbsentOperand);
  const ValueCell month = BytesCell(ValueType::Varchar, "MM", 3);
  const ValueCell year = BytesCell(ValueType::Varchar, "YEAR", 5);
  const struct {
    uint8_t code;
    ValueCell x;
    ValueCell unit;
    const char* shown;
  } cases[] = {
      // Without a unit a date is the number it spells, as MySQL rounds it.
      {function_code::kRound, moment, absent, "20240115130000:BIGINT"},
      {function_code::kTruncate, moment, month, "2024-01-01 00:00:00:DATETIME"},
      {function_code::kRound, day, year, "2025-01-01:DATE"},
      {function_code::kTruncate, day, absent, "20240715:BIGINT"},
      {function_code::kRound, day, IntCell(-2), "20240700:BIGINT"},
      {function_code::kTruncate, DateValue(pool_, "10:20:30", ValueType::Time), IntCell(-2), "102000:BIGINT"},
  };
  for (const auto& c : cases) {
    const ValueCell args[2] = {c.x, c.unit};
    const FunctionArgList list{2, 0, 0, 0};
    ValueCell value{};
    ASSERT_EQ(CallFunction(pool_, nullptr, c.code, list, args, value), 0) << c.shown;
    EXPECT_EQ(ShowValue(value), c.shown);
  }
}

// A constant seed goes on over the rows; a changing seed starts again.
TEST_F(NumericFunctions, RandSequences) {
  RandomState state;
  state.constant_seed = true;
  const ValueCell seed = IntCell(1);
  const FunctionArgList list{1, 0, 0, 0};
  const double expected[] = {0.40540353712197724, 0.8716141803857071, 0.1418603212962489};
  for (double e : expected) {
    ValueCell value{};
    FunctionCall call{pool_, nullptr, function_code::kRand, 0, 1, 0, &state};
    ASSERT_EQ(RandBody(call, &seed, value), 0);
    EXPECT_EQ(value.Double(), e);
  }
  RandomState per_row;
  for (int row = 0; row < 3; ++row) {
    ValueCell value{};
    FunctionCall call{pool_, nullptr, function_code::kRand, 0, 1, 0, &per_row};
    ASSERT_EQ(RandBody(call, &seed, value), 0);
    EXPECT_EQ(value.Double(), expected[0]);
  }
  const ValueCell absent = TypeOnlyCell(ValueType::AbsentOperand);
  for (int i = 0; i < 1000; ++i) {
    ValueCell value{};
    ASSERT_EQ(CallFunction(pool_, nullptr, function_code::kRand, list, &absent, value), 0);
    ASSERT_GE(value.Double(), 0.0);
    ASSERT_LT(value.Double(), 1.0);
  }
}

// TRUNCATE of a date or time by a unit that starts with a digit reads the
// value as the number its digits make; a TIME keeps its sign.
TEST_F(NumericFunctions, TruncateDateByDigitUnit) {
  DateTimeValue moment = 0;
  ASSERT_EQ(EncodeDateTime(&moment, 2024, 1, 15, 10, 30, 0, 0), 0);
  TimeParts negative{5, 30, 10, static_cast<int8_t>(0x80)};  // -10:30:05
  struct Case {
    ValueCell x;
    const char* unit;
    const char* shown;
  };
  const Case cases[] = {
      {DateCell(DateParts{15, 1, 2024}), "2", "20240115"},
      {DoubleCell(moment, ValueType::DateTime), "0", "20240115103000"},
      {DoubleCell(moment, ValueType::DateTime), "1.6", "20240115103000"},  // places 2
      {TimeCell(negative), "0", "-103005"},
  };
  for (const Case& c : cases) {
    const ValueCell args[2] = {c.x, BytesCell(ValueType::Varchar, c.unit, static_cast<uint32_t>(std::strlen(c.unit) + 1))};
    ValueCell value{};
    ASSERT_EQ(CallFunction(pool_, nullptr, function_code::kTruncate, FunctionArgList{2, 0, 0, 0}, args, value), 0);
    EXPECT_EQ(ShowValue(value), std::string(c.shown) + ":DOUBLE") << c.unit;
  }
  // A signed number is a count of places too, as MySQL reads it.
  const ValueCell minus[2] = {DoubleCell(moment, ValueType::DateTime), BytesCell(ValueType::Varchar, "-4", 3)};
  ValueCell cut{};
  ASSERT_EQ(CallFunction(pool_, nullptr, function_code::kTruncate, FunctionArgList{2, 0, 0, 0}, minus, cut), kOk);
  EXPECT_EQ(ShowValue(cut), "20240115100000:BIGINT");
  // A unit word still cuts the date itself.
  const ValueCell by_word[2] = {DoubleCell(moment, ValueType::DateTime), BytesCell(ValueType::Varchar, "DAY", 4)};
  ValueCell value{};
  ASSERT_EQ(CallFunction(pool_, nullptr, function_code::kTruncate, FunctionArgList{2, 0, 0, 0}, by_word, value), 0);
  EXPECT_EQ(value.type, ValueType::DateTime);
}

}  // namespace
}  // namespace trelun
