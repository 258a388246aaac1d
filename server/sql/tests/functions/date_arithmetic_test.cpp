// The date functions whose SQL has a syntax of its own (the INTERVAL
// operand, EXTRACT, GET_FORMAT, TIMESTAMPADD and TIMESTAMPDIFF) called
// through CallFunction with the arguments their parsers build: the INTERVAL
// operand is a call of its own (amount, unit number) whose value DATE_ADD
// receives; unit and type words are constants. Also the week modes over
// every day of 1999 to 2030 and the text calculator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/dates/week_number.h"
#include "core/parse/function_codes.h"
#include "core/tests/support/cells.h"
#include "core/values/cell/cell_views.h"
#include "core/values/operators/date_interval.h"
#include "server/sql/functions/arithmetic_calculator.h"
#include "server/sql/tests/functions/date_calls.h"

namespace trelun {
namespace {

using testing::DateCalls;
using testing::TextCell;
namespace fc = function_code;

// Interval unit numbers as the parsers write them.
constexpr int kMicrosecondUnit = 1;
constexpr int kFracSecondUnit = 2;
constexpr int kDayUnit = 6;
constexpr int kMonthUnit = 8;
constexpr int kYearUnit = 10;
constexpr int kSecondMicrosecondUnit = 11;
constexpr int kHourMinuteUnit = 16;
constexpr int kSecondUnit = 3;
constexpr int kMinuteUnit = 4;
constexpr int kHourUnit = 5;
// GET_FORMAT's type words.
constexpr int kDateWord = 12;
constexpr int kTimeWord = 11;
constexpr int kDateTimeWord = 4;

TEST_F(DateCalls, DateAddMovesByEveryKindOfInterval) {
  struct Row {
    uint8_t code;
    ValueCell date;
    ValueCell amount;
    int unit;
    const char* shown;
  };
  const Row rows[] = {
      {fc::kDateAdd, TextCell("2020-01-31"), IntCell(1), kMonthUnit, "2020-02-29:VARCHAR"},
      {fc::kDateAdd, IntCell(20200101), IntCell(1), kDayUnit, "2020-01-02:VARCHAR"},
      {fc::kDateAdd, TextCell("2020-01-01 00:00:00"), TextCell("1.5"), kSecondMicrosecondUnit,
       "2020-01-01 00:00:01.500000:VARCHAR"},
      {fc::kDateAdd, TextCell("2020-01-01"), testing::DecimalCell("1.5"), kSecondMicrosecondUnit,
       "2020-01-01 00:00:01.500000:VARCHAR"},
      {fc::kDateAdd, TextCell("2019-01-31"), IntCell(1), kMonthUnit, "2019-02-28:VARCHAR"},
      {fc::kDateSub, TextCell("2020-01-15"), IntCell(13), kMonthUnit, "2018-12-15:VARCHAR"},
      {fc::kDateAdd, TextCell("2020-01-01"), TextCell("1:2:3"), kHourMinuteUnit, "NULL"},
      {fc::kDateAdd, TextCell("2020-01-01"), IntCell(1), kHourUnit, "2020-01-01 01:00:00:VARCHAR"},
      {fc::kDateSub, TextCell("2020-01-01"), IntCell(1), kMicrosecondUnit, "2019-12-31 23:59:59.999999:VARCHAR"},
      {fc::kDateAdd, TextCell("9999-12-31"), IntCell(1), kDayUnit, "NULL"},
      {fc::kDateSub, TextCell("0001-01-01"), IntCell(1), kDayUnit, "NULL"},
      {fc::kDateAdd, TextCell("2020-01-01"), BigintCell(INT64_MAX), kDayUnit, "NULL"},
      {fc::kDateAdd, TextCell("2020-01-01"), BigintCell(INT64_MAX), kYearUnit, "NULL"},
      {fc::kDateAdd, TextCell("abc"), IntCell(1), kDayUnit, "NULL"},
      {fc::kDateAdd, testing::DateTimeCell(2020, 1, 1, 10), IntCell(1), kHourUnit, "2020-01-01 11:00:00:DATETIME"},
      {fc::kDateAdd, testing::DateCell(2024, 2, 29), IntCell(1), kYearUnit, "2025-02-28:DATE"},
      {fc::kDateAdd, testing::DateCell(2024, 2, 28), IntCell(36), kHourUnit, "2024-02-29 12:00:00:DATETIME"},
      {fc::kDateAdd, testing::TimeCell(10, 0, 0), IntCell(1), kHourUnit, "11:00:00:TIME"},
      {fc::kDateAdd, testing::TimeCell(10, 0, 0), IntCell(1), kMonthUnit, "NULL"},
      // A SECOND amount keeps its fraction; other units take whole amounts.
      {fc::kDateAdd, testing::DateTimeCell(2020, 1, 1, 10), testing::DecimalCell("1.5"), kSecondUnit,
       "2020-01-01 10:00:01.5:DATETIME"},
      {fc::kDateSub, testing::DateTimeCell(2020, 1, 1, 10), DoubleCell(0.25, ValueType::Double), kSecondUnit,
       "2020-01-01 09:59:59.750000:DATETIME"},
      {fc::kDateAdd, TextCell("2020-01-01"), testing::DecimalCell("1.5"), kMinuteUnit, "2020-01-01 00:02:00:VARCHAR"},
      {fc::kDateAdd, TextCell("2020-01-01"), IntCell(2), kSecondUnit, "2020-01-01 00:00:02:VARCHAR"},
  };
  for (const Row& r : rows) {
    // The parser gives the call its INTERVAL's unit as sub-code.
    EXPECT_EQ(Shown(r.code, {r.date, Interval(r.amount, r.unit)}, static_cast<uint8_t>(r.unit)), r.shown)
        << TextOf(r.date) << " unit " << r.unit;
  }
  // ADDDATE(d, n) and SUBDATE(d, n): a day count.
  EXPECT_EQ(Shown(fc::kDateAdd, {TextCell("2020-02-28"), IntCell(2)}, kDayUnit), "2020-03-01:VARCHAR");
  EXPECT_EQ(Shown(fc::kDateAdd, {testing::DateCell(2020, 2, 28), IntCell(2)}, kDayUnit), "2020-03-01:DATE");
  EXPECT_EQ(Shown(fc::kDateAdd, {TextCell("2020-02-28"), NullCell()}), "NULL");
}

TEST_F(DateCalls, IntervalOperandLeftOfMinusIsRefused) {
  ValueCell result{};
  const ValueCell interval = Interval(IntCell(1), kDayUnit);
  EXPECT_EQ(AddDateInterval(pool_, interval, testing::DateCell(2020, 1, 1), result, 0, 0), kFunctionError);
  ASSERT_EQ(AddDateInterval(pool_, interval, testing::DateCell(2020, 1, 1), result, 1, 0), kOk);
}

// A DATETIME(n) moved by DATE_ADD, ADDTIME, CONVERT_TZ, TIMESTAMP or the
// INTERVAL operator shows its n digits, or six once the move leaves a
// fraction they cannot show.
TEST_F(DateCalls, MovedDatetimesShowTheirBaseDigits) {
  const auto moment = [](int32_t microsecond, int8_t digits) {
    DateTimeValue value = 0;
    EXPECT_EQ(EncodeDateTime(&value, 2024, 1, 15, 10, 30, 0, microsecond), kOk);
    ValueCell cell = DoubleCell(value, ValueType::DateTime);
    cell.scale = digits;
    return cell;
  };
  const ValueCell second = Interval(IntCell(1), kSecondUnit);
  const ValueCell micro = Interval(IntCell(1), kMicrosecondUnit);
  EXPECT_EQ(Shown(fc::kDateAdd, {moment(125000, 3), second}, kSecondUnit), "2024-01-15 10:30:01.125:DATETIME");
  EXPECT_EQ(Shown(fc::kDateAdd, {moment(0, 3), second}, kSecondUnit), "2024-01-15 10:30:01.000:DATETIME");
  EXPECT_EQ(Shown(fc::kDateAdd, {moment(0, 0), second}, kSecondUnit), "2024-01-15 10:30:01:DATETIME");
  EXPECT_EQ(Shown(fc::kDateAdd, {moment(125000, 3), micro}, kMicrosecondUnit),
            "2024-01-15 10:30:00.125001:DATETIME");
  EXPECT_EQ(Shown(fc::kAddTime, {moment(125000, 3), TextCell("01:00:00")}), "2024-01-15 11:30:00.125:DATETIME");
  EXPECT_EQ(Shown(fc::kConvertTz, {moment(500000, 1), TextCell("+00:00"), TextCell("+01:00")}),
            "2024-01-15 11:30:00.5:DATETIME");
  EXPECT_EQ(Shown(fc::kTimestamp, {moment(0, 0), TextCell("00:00:00.25")}), "2024-01-15 10:30:00.250000:DATETIME");
  for (const int add : {1, 0}) {
    ValueCell moved{};
    ASSERT_EQ(AddDateInterval(pool_, moment(125000, 3), second, moved, add, 1), kOk);
    EXPECT_EQ(moved.scale, 3);
    ASSERT_EQ(AddDateInterval(pool_, moment(0, 2), micro, moved, add, 1), kOk);
    EXPECT_EQ(moved.scale, 6);
  }
}

TEST_F(DateCalls, TimestampAddAndDiffByUnit) {
  EXPECT_EQ(Shown(fc::kTimestampAdd, {IntCell(kMicrosecondUnit), IntCell(1500), TextCell("2020-01-01 00:00:00")}),
            "2020-01-01 00:00:00.001500:VARCHAR");
  EXPECT_EQ(Shown(fc::kTimestampAdd, {IntCell(kFracSecondUnit), IntCell(1), TextCell("2020-01-01 00:00:00")}),
            "2020-01-01 00:00:00.000001:VARCHAR");
  EXPECT_EQ(Shown(fc::kTimestampAdd, {IntCell(kMonthUnit), IntCell(1), TextCell("2020-01-31")}),
            "2020-02-29:VARCHAR");
  EXPECT_EQ(Shown(fc::kTimestampAdd, {IntCell(kMonthUnit), IntCell(1), testing::DateCell(2020, 1, 31)}, kMonthUnit),
            "2020-02-29:DATE");
  EXPECT_EQ(Shown(fc::kTimestampAdd, {IntCell(kMinuteUnit), IntCell(90), testing::DateCell(2020, 1, 31)}, kMinuteUnit),
            "2020-01-31 01:30:00:DATETIME");
  struct Diff {
    int unit;
    const char* from;
    const char* to;
    const char* shown;
  };
  const Diff diffs[] = {
      {kMonthUnit, "2020-01-31", "2020-02-29", "0:BIGINT"},
      {kMonthUnit, "2020-01-31", "2020-03-31", "2:BIGINT"},
      {kMonthUnit, "2020-03-31", "2020-01-31", "-2:BIGINT"},
      {kMonthUnit, "2020-03-31", "2020-02-01", "-1:BIGINT"},
      {kYearUnit, "2000-02-29", "2001-02-28", "0:BIGINT"},
      {kYearUnit, "2000-02-29", "2004-02-29", "4:BIGINT"},
      {kDayUnit, "2020-01-02", "2020-01-01 00:00:01", "0:BIGINT"},
      {kDayUnit, "2020-01-02", "2020-01-01", "-1:BIGINT"},
      {kMicrosecondUnit, "2020-01-01", "2020-01-01 00:00:01.5", "1500000:BIGINT"},
      {kMicrosecondUnit, "2000-01-01", "2000-01-02 00:00:00.000001", "86400000001:BIGINT"},
      {kHourUnit, "2020-01-01", "abc", "NULL"},
  };
  for (const Diff& d : diffs) {
    EXPECT_EQ(Shown(fc::kTimestampDiff, {IntCell(d.unit), TextCell(d.from), TextCell(d.to)}), d.shown)
        << d.from << " " << d.to;
  }
}

TEST_F(DateCalls, ExtractAndGetFormatTakeTheirWordsAsConstants) {
  EXPECT_EQ(Shown(fc::kExtract, {TextCell("DAY_MINUTE"), TextCell("2020-03-04 05:06:07")}), "40506:BIGINT");
  EXPECT_EQ(Shown(fc::kExtract, {TextCell("YEAR_MONTH"), IntCell(20200304)}), "202003:BIGINT");
  EXPECT_EQ(Shown(fc::kExtract, {TextCell("WEEK"), TextCell("2022-01-01")}), "0:BIGINT");
  EXPECT_EQ(Shown(fc::kExtract, {TextCell("SECOND_MICROSECOND"), TextCell("2020-01-01 00:00:07.25")}),
            "7250000:BIGINT");
  EXPECT_EQ(Shown(fc::kExtract, {TextCell("QUARTER"), TextCell("abc")}), "NULL");
  EXPECT_EQ(Shown(fc::kGetFormat, {IntCell(kTimeWord), TextCell("EUR")}), "%H.%i.%s:VARCHAR");
  EXPECT_EQ(Shown(fc::kGetFormat, {IntCell(kDateWord), TextCell("xyz")}), "NULL");
  EXPECT_EQ(Shown(fc::kGetFormat, {IntCell(kDateTimeWord), TextCell("iso")}), "%Y-%m-%d %H:%i:%s:VARCHAR");
  EXPECT_EQ(Shown(fc::kGetFormat, {IntCell(kDateWord), TextCell("USA")}), "%m.%d.%Y:VARCHAR");
}

// The week mode table written out plainly: week 1 begins on the first
// day of the week that falls on or after January 1 or, with the four-day
// rule, on the one on or before January 4.
WeekOfYear ReferenceWeek(int32_t year, int64_t day_number, int mode, bool year_range) {
  const int first_weekday = (mode & 1) != 0 ? 1 : 0;
  const bool four_days = ((mode & 1) != 0) != ((mode & 4) != 0);
  const bool counts_back = year_range || (mode & 2) != 0;
  auto start = [&](int32_t y) {
    int64_t d = DayNumberOf(y, 1, four_days ? 4 : 1);
    while (WeekdayOfDayNumber(d) != first_weekday) d += four_days ? -1 : 1;
    return d;
  };
  int64_t begins = start(year);
  if (day_number < begins) {
    if (!counts_back) return {0, year};
    --year;
    begins = start(year);
  } else if (counts_back && four_days && day_number >= start(year + 1)) {
    return {1, year + 1};
  }
  return {static_cast<int32_t>((day_number - begins) / 7 + 1), year};
}

TEST_F(DateCalls, WeekAndYearWeekFollowTheModeTableOnEveryDay) {
  for (int64_t day = DayNumberOf(1999, 1, 1); day <= DayNumberOf(2030, 12, 31); ++day) {
    int32_t year = 0, month = 0, mday = 0;
    DateOfDayNumber(day, &year, &month, &mday);
    const ValueCell date = testing::DateCell(year, month, mday);
    const int32_t doy = static_cast<int32_t>(day - DayNumberOf(year, 1, 1));
    const WeekOfYear iso = IsoWeek(year, doy, WeekdayOfDayNumber(day));
    for (int mode = 0; mode < 8; ++mode) {
      std::vector<ValueCell> args{date, IntCell(mode)};
      ValueCell week{};
      ValueCell year_week{};
      ASSERT_EQ(Call(fc::kWeek, args, week), kOk);
      ASSERT_EQ(Call(fc::kYearWeek, args, year_week), kOk);
      const WeekOfYear plain = ReferenceWeek(year, day, mode, false);
      const WeekOfYear ranged = ReferenceWeek(year, day, mode, true);
      ASSERT_EQ(week.Int(), plain.week) << year << "-" << month << "-" << mday << " mode " << mode;
      ASSERT_EQ(year_week.Int(), ranged.year * 100 + ranged.week) << year << "-" << month << "-" << mday;
      if (mode == 3) {
        ASSERT_EQ(week.Int(), iso.week);
      }
      if (mode == 1 || mode == 3) {
        ASSERT_EQ(year_week.Int(), iso.year * 100 + iso.week);
      }
    }
  }
  EXPECT_EQ(Shown(fc::kWeek, {TextCell("2019-12-30"), IntCell(3)}), "1:INT");
  EXPECT_EQ(Shown(fc::kYearWeek, {TextCell("2026-01-01"), IntCell(4)}), "202553:INT");
  EXPECT_EQ(Shown(fc::kYearWeek, {TextCell("2023-01-01"), TypeOnlyCell(ValueType::AbsentOperand)}), "202301:INT");
  EXPECT_EQ(Shown(fc::kWeek, {TextCell("abc"), IntCell(3)}), "NULL");
}

TEST(ArithmeticCalculator, GroupsFromTheLeftAndRefusesMalformedText) {
  struct Good {
    const char* text;
    double value;
  };
  const Good good[] = {{"2+3*4", 14},  {"(2+3)*4", 20}, {"8/4/2", 1},    {"8-4-2", 2},  {"1-2+3", 2},
                       {"10/4", 2.5},  {"1.5*2", 3},    {".5+1", 1.5},   {" 7 ", 7},    {"((1))", 1},
                       {"2*(3+4)-5", 9}, {"6/(1+2)/2", 1}};
  for (const Good& g : good) {
    int32_t error = -1;
    double value = 0;
    EXPECT_EQ(EvaluateArithmeticText(error, g.text, value), 0) << g.text;
    EXPECT_EQ(error, 0);
    EXPECT_DOUBLE_EQ(value, g.value) << g.text;
  }
  const std::string overflowing(400, '9');  // beyond every double
  const char* bad[] = {"1/0", "(1+2", "1+2)", "", "  ", "()", "2 3", "1.2.3", "-5", "2*-3", "2(3)", "(1+2)(3",
                       "1+", "abc", "4/(2-2)", overflowing.c_str()};
  for (const char* b : bad) {
    int32_t error = -1;
    double value = 42;
    EXPECT_EQ(EvaluateArithmeticText(error, b, value), kMalformedArithmetic) << b;
    EXPECT_EQ(error, kMalformedArithmetic);
    EXPECT_EQ(value, 42) << b;
  }
  int32_t error = 0;
  double value = 0;
  EXPECT_EQ(EvaluateArithmeticText(error, std::string(70, '(') + "1" + std::string(70, ')'), value),
            kMalformedArithmetic);
}

}  // namespace
}  // namespace trelun
