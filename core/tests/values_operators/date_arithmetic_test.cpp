// Date arithmetic: interval values of every unit, month ends, ROUND and
// TRUNC by unit, date parts, calendar carries and zone offsets.

#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/dates/date_text.h"
#include "core/dates/date_text_parse.h"
#include "core/tests/support/cells.h"
#include "core/values/cell/cell_views.h"
#include "core/values/operators/date_fields.h"
#include "core/values/operators/date_interval.h"
#include "core/values/operators/date_round.h"

namespace trelun {
namespace {

using namespace testing;

// Drives date arithmetic from tables of readable text and compares what comes back as text.
// Interval builds the encoded operand: a \x01 byte, a unit byte, a byte for the type the amount
// had, then the amount itself. That string either goes straight to ParseIntervalText, to check the
// fields it yields, or is wrapped in a text cell for the functions that add it to a DATETIME,
// DATE, TIME or text operand. At turns literals into DateTimeValue and the two Text overloads turn
// results back. Rounding, date parts and zone offsets are checked separately, without intervals.
std::string Interval(IntervalUnit unit, const char* amount, ValueType type = ValueType::Varchar) {
  return std::string{'\x01', static_cast<char>(unit), static_cast<char>(type)} + amount;
}

// A literal that does not parse is reported with its text, but the test goes on with whatever v
// holds, since EXPECT does not stop it.
DateTimeValue At(const char* text) {
  DateTextParts work;
  DateTimeValue v = 0;
  EXPECT_EQ(TextToDateTime(work, &v, text), kOk) << text;
  return v;
}

// With -1 as the last argument the tests here expect no fraction for a whole second and three
// digits otherwise, as in "00:00:01.500".
std::string Text(DateTimeValue v) {
  char out[kDateTimeTextSize];
  DateTimeToText(v, out, -1);
  return out;
}

// Puts the type name before the value, so one string comparison catches a wrong result type as
// well as a wrong date. VARCHAR and the default case return early because they never fill the
// buffer; a NULL cell gives its type name alone.
std::string Text(const ValueCell& cell) {
  char out[kDateTimeTextSize];
  switch (cell.type) {
    case ValueType::DateTime: DateTimeToText(cell.Double(), out, -1); break;
    case ValueType::Date: DateToText(DatePartsOf(cell), out); break;
    case ValueType::Time: TimeToText(TimePartsOf(cell), out); break;
    case ValueType::Varchar: return std::string("VARCHAR ") + cell.Text();
    default: return TypeName(cell.type);
  }
  return std::string(TypeName(cell.type)) + " " + out;
}

TEST(ParseIntervalText, FillsTheFieldsOfEachUnit) {
  struct Case {
    IntervalUnit unit;
    const char* amount;
    ValueType type;
    IntervalParts expected;  // years, months, days, hours, minutes, seconds, microseconds
  };
  // A DOUBLE or DECIMAL amount rounds half away from zero (2.5 minutes is 3, -2.5 hours is -3). A
  // compound unit given too few numbers fills its smallest fields, so "5" as MinuteSecond is 5
  // seconds and a lone "3" as DayHour is 3 hours. A leading minus covers the whole value: "-1 2"
  // is -1 day and -2 hours. Fraction digits count from the left, so ".4" is 400000 microseconds,
  // and digits past the sixth are dropped.
  const Case cases[] = {
      {IntervalUnit::Microsecond, "7", ValueType::Int, {0, 0, 0, 0, 0, 0, 7}},
      {IntervalUnit::Millisecond, "7", ValueType::Int, {0, 0, 0, 0, 0, 0, 7}},
      {IntervalUnit::Second, "7", ValueType::Bigint, {0, 0, 0, 0, 0, 7, 0}},
      {IntervalUnit::Minute, "2.5", ValueType::Double, {0, 0, 0, 0, 3, 0, 0}},
      {IntervalUnit::Hour, "-2.5", ValueType::Decimal, {0, 0, 0, -3, 0, 0, 0}},
      {IntervalUnit::Day, "4", ValueType::Varchar, {0, 0, 4, 0, 0, 0, 0}},
      {IntervalUnit::Week, "2", ValueType::Int, {0, 0, 14, 0, 0, 0, 0}},
      {IntervalUnit::Month, "5", ValueType::Int, {0, 5, 0, 0, 0, 0, 0}},
      {IntervalUnit::Quarter, "2", ValueType::Int, {0, 6, 0, 0, 0, 0, 0}},
      {IntervalUnit::Year, "3", ValueType::Int, {3, 0, 0, 0, 0, 0, 0}},
      {IntervalUnit::SecondMicrosecond, "1.5", ValueType::Varchar, {0, 0, 0, 0, 0, 1, 500000}},
      {IntervalUnit::MinuteMicrosecond, "1:2.000003", ValueType::Varchar, {0, 0, 0, 0, 1, 2, 3}},
      {IntervalUnit::MinuteSecond, "1:30", ValueType::Varchar, {0, 0, 0, 0, 1, 30, 0}},
      {IntervalUnit::MinuteSecond, "5", ValueType::Varchar, {0, 0, 0, 0, 0, 5, 0}},
      {IntervalUnit::HourMicrosecond, "1:2:3.4", ValueType::Varchar, {0, 0, 0, 1, 2, 3, 400000}},
      {IntervalUnit::HourSecond, "1:2:3", ValueType::Varchar, {0, 0, 0, 1, 2, 3, 0}},
      {IntervalUnit::HourMinute, "1:2", ValueType::Varchar, {0, 0, 0, 1, 2, 0, 0}},
      {IntervalUnit::DayMicrosecond, "1 2:3:4.1234567", ValueType::Varchar, {0, 0, 1, 2, 3, 4, 123456}},
      {IntervalUnit::DaySecond, "1 2:3:4", ValueType::Varchar, {0, 0, 1, 2, 3, 4, 0}},
      {IntervalUnit::DayMinute, "1 2:3", ValueType::Varchar, {0, 0, 1, 2, 3, 0, 0}},
      {IntervalUnit::DayHour, "-1 2", ValueType::Varchar, {0, 0, -1, -2, 0, 0, 0}},
      {IntervalUnit::YearMonth, "1-2", ValueType::Varchar, {1, 2, 0, 0, 0, 0, 0}},
      {IntervalUnit::DayHour, "3", ValueType::Int, {0, 0, 0, 3, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    IntervalParts p{};
    IntervalUnit unit{};
    ASSERT_EQ(ParseIntervalText(Interval(c.unit, c.amount, c.type), p, unit), kOk) << c.amount;
    EXPECT_EQ(unit, c.unit);
    const IntervalParts& e = c.expected;
    // All seven fields are compared in one string, so an amount that lands in the wrong field
    // fails the row, and the message shows the complete split.
    EXPECT_EQ(std::to_string(p.years) + " " + std::to_string(p.months) + " " + std::to_string(p.days) + " " +
                  std::to_string(p.hours) + " " + std::to_string(p.minutes) + " " + std::to_string(p.seconds) +
                  " " + std::to_string(p.microseconds),
              std::to_string(e.years) + " " + std::to_string(e.months) + " " + std::to_string(e.days) + " " +
                  std::to_string(e.hours) + " " + std::to_string(e.minutes) + " " + std::to_string(e.seconds) +
                  " " + std::to_string(e.microseconds))
        << static_cast<int>(c.unit) << " " << c.amount;
  }
}

TEST(ParseIntervalText, RefusesMalformedValues) {
  IntervalParts p{};
  IntervalUnit unit{};
  // Two bytes hold the lead byte and the unit but no type byte, so this is too short to be an
  // interval.
  EXPECT_EQ(ParseIntervalText("\x01\x08", p, unit), kNotAnInterval);
  // The lead byte must be \x01. The literal is split before "1" because a hex escape takes in
  // every hex digit that follows it.
  EXPECT_EQ(ParseIntervalText(std::string("\x02\x08\x01" "1"), p, unit), kNotAnInterval);
  EXPECT_EQ(ParseIntervalText(std::string("\x01\x16\x01" "1"), p, unit), kNotAnInterval);  // unit 22
  // Four numbers cannot be spread over the two fields of HourMinute. Too many numbers is an error,
  // whereas too few is allowed.
  EXPECT_EQ(ParseIntervalText(Interval(IntervalUnit::HourMinute, "1:2:3:4"), p, unit), kIntervalDoesNotFit);
  // A sign and a separator without a digit give no number at all, which a compound unit refuses; a
  // single unit is more lenient, reading the text "abc" as 0.
  EXPECT_EQ(ParseIntervalText(Interval(IntervalUnit::DayHour, "-:"), p, unit), kIntervalDoesNotFit);
  EXPECT_EQ(ParseIntervalText(Interval(IntervalUnit::DaySecond, "12345678901234567890 1"), p, unit),
            kIntervalDoesNotFit);
  EXPECT_EQ(ParseIntervalText(Interval(IntervalUnit::DayHour, "9999999999999999999 1"), p, unit),
            kIntervalDoesNotFit);  // 19 digits beyond the 64-bit range
  // Pins failure without fixing which code: a DECIMAL amount has to be a number.
  EXPECT_NE(ParseIntervalText(Interval(IntervalUnit::Day, "None", ValueType::Decimal), p, unit), kOk);
}

// Amounts beyond the 64-bit range, on their own or once WEEK counts 7 days
// and QUARTER 3 months, do not fit; the largest that do are read exactly.
TEST(ParseIntervalText, AmountsBeyondTheBigintRangeDoNotFit) {
  struct Case {
    IntervalUnit unit;
    const char* amount;
    ValueType type;
  };
  // Limits apply after scaling: 1317624576693539402 weeks is 9223372036854775814 days, 7 past the
  // largest 64-bit value, and 3074457345618258603 quarters is 2 months past it. The accepted range
  // is symmetric, so -9223372036854775808 is refused although int64_t could hold it. A DECIMAL
  // ending in 807.5 rounds up to 808 and is refused too. The declared type does not widen or
  // narrow this, as the INT row shows.
  const Case beyond[] = {
      {IntervalUnit::Week, "1317624576693539402", ValueType::Bigint},
      {IntervalUnit::Week, "-1317624576693539402", ValueType::Varchar},
      {IntervalUnit::Quarter, "3074457345618258603", ValueType::Bigint},
      {IntervalUnit::Day, "9223372036854775808", ValueType::Varchar},
      {IntervalUnit::Day, "-9223372036854775808", ValueType::Bigint},
      {IntervalUnit::Day, "18446744073709551615", ValueType::Varchar},
      {IntervalUnit::Day, "18446744073709551615", ValueType::Decimal},
      {IntervalUnit::Day, "9223372036854775807.5", ValueType::Decimal},
      {IntervalUnit::Hour, "1e19", ValueType::Decimal},
      {IntervalUnit::Hour, "1e999", ValueType::Varchar},
      {IntervalUnit::Minute, "1e19", ValueType::Double},
      {IntervalUnit::Minute, "-1e300", ValueType::Double},
      {IntervalUnit::Second, "9223372036854775808", ValueType::Double},
      {IntervalUnit::Microsecond, "99999999999999999999", ValueType::Int},
  };
  for (const Case& c : beyond) {
    IntervalParts p{};
    IntervalUnit unit{};
    EXPECT_EQ(ParseIntervalText(Interval(c.unit, c.amount, c.type), p, unit), kIntervalDoesNotFit)
        << static_cast<int>(c.unit) << " " << c.amount;
  }
  // The last field is the expected count after scaling, in months for Quarter and in days for the
  // other units listed.
  struct Fits {
    IntervalUnit unit;
    const char* amount;
    ValueType type;
    int64_t days_or_months;
  };
  // These sit right at the edge: 1317624576693539401 * 7 is exactly 9223372036854775807. Text
  // drops its fraction, so "9223372036854775807.9" still fits, while a DECIMAL rounds and fits
  // here just because .4 rounds down.
  const Fits fits[] = {
      {IntervalUnit::Week, "1317624576693539401", ValueType::Bigint, 9223372036854775807},
      {IntervalUnit::Quarter, "-3074457345618258602", ValueType::Int, -9223372036854775806},
      {IntervalUnit::Day, "9223372036854775807", ValueType::Varchar, 9223372036854775807},
      {IntervalUnit::Day, "-9223372036854775807.4", ValueType::Decimal, -9223372036854775807},
      {IntervalUnit::Day, "9223372036854775807.9", ValueType::Varchar, 9223372036854775807},
      {IntervalUnit::Day, "9.2e18", ValueType::Double, 9200000000000000000},
      {IntervalUnit::Day, "abc", ValueType::Varchar, 0},
  };
  for (const Fits& c : fits) {
    IntervalParts p{};
    IntervalUnit unit{};
    ASSERT_EQ(ParseIntervalText(Interval(c.unit, c.amount, c.type), p, unit), kOk) << c.amount;
    EXPECT_EQ(c.unit == IntervalUnit::Quarter ? p.months : p.days, c.days_or_months) << c.amount;
  }
}

// Amounts that overflow on the way to a date give NULL, in every unit and
// in both directions.
TEST(AddInterval, AmountsOutOfRangeGiveNull) {
  struct Case {
    IntervalUnit unit;
    const char* amount;
    ValueType type;
  };
  // Two kinds of failure meet here. Some amounts are already refused by ParseIntervalText, such as
  // 1317624576693539402 weeks. Others parse but overflow later: 3074457345618258602 quarters is a
  // valid 9223372036854775806 months, which no year can take. The caller sees the same thing for
  // both, kOk with a NULL result.
  const Case cases[] = {
      {IntervalUnit::Year, "922337203685477580", ValueType::Bigint},
      {IntervalUnit::Year, "9223372036854775807", ValueType::Bigint},
      {IntervalUnit::Year, "-9223372036854775807", ValueType::Varchar},
      {IntervalUnit::Month, "9223372036854775807", ValueType::Bigint},
      {IntervalUnit::Quarter, "3074457345618258602", ValueType::Bigint},
      {IntervalUnit::YearMonth, "-777777777777777777", ValueType::Varchar},
      {IntervalUnit::YearMonth, "777777777777777777-11", ValueType::Varchar},
      {IntervalUnit::YearMonth, "-9223372036854775807-9223372036854775807", ValueType::Varchar},
      {IntervalUnit::Week, "1317624576693539402", ValueType::Bigint},
      {IntervalUnit::Day, "18446744073709551615", ValueType::Decimal},
      {IntervalUnit::Day, "1e300", ValueType::Double},
      {IntervalUnit::Hour, "9223372036854775807", ValueType::Bigint},
      {IntervalUnit::Minute, "-9223372036854775807", ValueType::Bigint},
      {IntervalUnit::Second, "9223372036854775808", ValueType::Varchar},
      {IntervalUnit::Microsecond, "1e19", ValueType::Decimal},
      {IntervalUnit::Day, "1e999", ValueType::Decimal},
      {IntervalUnit::Day, "None", ValueType::Decimal},
      {IntervalUnit::Day, "1e999", ValueType::Varchar},
      {IntervalUnit::DaySecond, "9223372036854775807 1:1:1", ValueType::Varchar},
      {IntervalUnit::DayMicrosecond, "-9223372036854775807 9223372036854775807:0:0.1", ValueType::Varchar},
      {IntervalUnit::HourMinute, "9223372036854775807:9223372036854775807", ValueType::Varchar},
  };
  CTrelunBufferPool pool;
  for (const Case& c : cases) {
    const std::string interval = Interval(c.unit, c.amount, c.type);
    // 1 adds the interval and 0 subtracts it. Subtracting negates the amount or works downwards,
    // so an overflow has to be caught on both paths.
    for (int add : {1, 0}) {
      ValueCell result{};
      // DateParts takes day, month, year in that order.
      ASSERT_EQ(AddIntervalToDate(pool, DateParts{1, 1, 2020}, TextCell(interval.c_str()), result, add), kOk);
      EXPECT_EQ(result.type, ValueType::Null) << "DATE " << static_cast<int>(c.unit) << " " << c.amount << " " << add;
      ASSERT_EQ(AddIntervalToDateTime(pool, At("2020-01-01 00:00:00"), TextCell(interval.c_str()), result, add), kOk);
      EXPECT_EQ(result.type, ValueType::Null)
          << "DATETIME " << static_cast<int>(c.unit) << " " << c.amount << " " << add;
    }
  }
  // The years a DATE holds are still reached.
  const std::string years = Interval(IntervalUnit::Year, "7979", ValueType::Bigint);
  ValueCell result{};
  // 2020 + 7979 is 9999, so the range check must not cut in before the last four-digit year.
  ASSERT_EQ(AddIntervalToDate(pool, DateParts{1, 1, 2020}, TextCell(years.c_str()), result, 1), kOk);
  EXPECT_EQ(Text(result), "DATE 9999-01-01");
}

// One addition or subtraction with its expected text. The sign inside amount and the add flag
// combine, so a negative amount with add set to 1 moves backwards.
struct Added {
  const char* base;  // DATETIME text, or DATE/TIME cell below
  IntervalUnit unit;
  const char* amount;
  int add;
  const char* expected;
};

TEST(AddIntervalToDateTime, EveryUnitAndMonthEnds) {
  // When the target month is too short, the day is held at its last day: January 31 plus one month
  // is February 29 in 2024, and plus 13 months is February 28 in 2025. The same holds for
  // quarters, years and YearMonth. Units from weeks down are plain spans instead, so 25 hours
  // before January 1 is December 30 at 23:00.
  const Added cases[] = {
      {"2024-01-31 10:00:00", IntervalUnit::Month, "1", 1, "2024-02-29 10:00:00"},
      {"2024-01-31 10:00:00", IntervalUnit::Month, "13", 1, "2025-02-28 10:00:00"},
      {"2024-03-31 00:00:00", IntervalUnit::Month, "1", 0, "2024-02-29 00:00:00"},
      {"2024-01-15 00:00:00", IntervalUnit::Month, "-12", 1, "2023-01-15 00:00:00"},
      {"2024-11-30 00:00:00", IntervalUnit::Quarter, "1", 1, "2025-02-28 00:00:00"},
      {"2024-02-29 00:00:00", IntervalUnit::Year, "1", 1, "2025-02-28 00:00:00"},
      {"2024-01-31 00:00:00", IntervalUnit::YearMonth, "1-1", 1, "2025-02-28 00:00:00"},
      {"2024-01-01 00:00:00", IntervalUnit::Microsecond, "1500000", 1, "2024-01-01 00:00:01.500"},
      {"2024-01-01 00:00:00", IntervalUnit::Millisecond, "1500000", 1, "2024-01-01 00:00:01.500"},
      {"2024-01-01 00:00:00", IntervalUnit::Second, "90", 1, "2024-01-01 00:01:30"},
      {"2024-01-01 00:00:00", IntervalUnit::Minute, "90", 1, "2024-01-01 01:30:00"},
      {"2024-01-01 00:00:00", IntervalUnit::Hour, "25", 0, "2023-12-30 23:00:00"},
      {"2024-01-01 00:00:00", IntervalUnit::Day, "31", 1, "2024-02-01 00:00:00"},
      {"2024-01-01 00:00:00", IntervalUnit::Week, "1", 1, "2024-01-08 00:00:00"},
      {"2024-01-01 00:00:00", IntervalUnit::MinuteSecond, "1:30", 1, "2024-01-01 00:01:30"},
      {"2024-01-02 03:00:00", IntervalUnit::DayHour, "-1 2", 1, "2024-01-01 01:00:00"},
      {"2024-01-01 00:00:00", IntervalUnit::DaySecond, "1 1:1:1", 1, "2024-01-02 01:01:01"},
      {"2024-01-01 00:00:00", IntervalUnit::SecondMicrosecond, "1.5", 1, "2024-01-01 00:00:01.500"},
  };
  CTrelunBufferPool pool;
  for (const Added& c : cases) {
    const std::string interval = Interval(c.unit, c.amount);
    ValueCell result{};
    ASSERT_EQ(AddIntervalToDateTime(pool, At(c.base), TextCell(interval.c_str()), result, c.add), kOk);
    // The type is asserted first because result.Double() is read right after and has a meaning
    // here just for a DATETIME.
    ASSERT_EQ(result.type, ValueType::DateTime) << c.expected;
    EXPECT_EQ(Text(result.Double()), c.expected) << c.base << " " << static_cast<int>(c.unit) << " " << c.amount;
  }
}

TEST(AddIntervalToDateTime, NumbersAreDaysAndMalformedIntervalsAreNull) {
  CTrelunBufferPool pool;
  ValueCell result{};
  // An operand that is no encoded interval counts as whole days, so 2 moves the date and leaves
  // 06:00 alone. The text "3" below is treated likewise, since it lacks the \x01 byte.
  ASSERT_EQ(AddIntervalToDateTime(pool, At("2024-01-01 06:00:00"), IntCell(2), result, 1), kOk);
  EXPECT_EQ(Text(result), "DATETIME 2024-01-03 06:00:00");
  ASSERT_EQ(AddIntervalToDateTime(pool, At("2024-01-01 06:00:00"), TextCell("3"), result, 0), kOk);
  EXPECT_EQ(Text(result), "DATETIME 2023-12-29 06:00:00");
  const std::string bad = Interval(IntervalUnit::HourMinute, "1:2:3:4");
  // ParseIntervalText reports this value as kIntervalDoesNotFit, but here that becomes NULL with
  // kOk, so one bad interval does not fail the statement.
  ASSERT_EQ(AddIntervalToDateTime(pool, At("2024-01-01 06:00:00"), TextCell(bad.c_str()), result, 1), kOk);
  EXPECT_EQ(result.type, ValueType::Null);
  ASSERT_EQ(AddIntervalToDateTime(pool, At("2024-01-01 06:00:00"), TypeOnlyCell(ValueType::Json), result, 1), kOk);
  EXPECT_EQ(result.type, ValueType::Null);
  // Far beyond any calendar date: NULL, not a DATETIME nobody can read.
  const std::string huge = Interval(IntervalUnit::Day, "9223372036854775807", ValueType::Bigint);
  // The amount itself parses, being the largest 64-bit number of days; it is the resulting date
  // that is out of range. Both directions are tried.
  ASSERT_EQ(AddIntervalToDateTime(pool, At("2024-01-01 06:00:00"), TextCell(huge.c_str()), result, 1), kOk);
  EXPECT_EQ(result.type, ValueType::Null);
  ASSERT_EQ(AddIntervalToDateTime(pool, At("2024-01-01 06:00:00"), TextCell(huge.c_str()), result, 0), kOk);
  EXPECT_EQ(result.type, ValueType::Null);
}

TEST(AddIntervalToDate, DaysKeepADateOtherUnitsGiveADateTime) {
  CTrelunBufferPool pool;
  struct Case {
    IntervalUnit unit;
    const char* amount;
    int add;
    const char* expected;
  };
  // The result type follows the unit and not the amount. Day, Week, Month and YearMonth keep a
  // DATE; a unit with hours or minutes gives a DATETIME counted from midnight. So January 31 less
  // "1 0:30" is January 30 at 00:00 less 30 minutes, or January 29 at 23:30.
  const Case cases[] = {
      {IntervalUnit::Day, "1", 1, "DATE 2024-02-01"},
      {IntervalUnit::Week, "1", 0, "DATE 2024-01-24"},
      {IntervalUnit::Month, "1", 1, "DATE 2024-02-29"},
      {IntervalUnit::YearMonth, "-1-1", 1, "DATE 2022-12-31"},
      {IntervalUnit::Hour, "1", 1, "DATETIME 2024-01-31 01:00:00"},
      {IntervalUnit::DayMinute, "1 0:30", 0, "DATETIME 2024-01-29 23:30:00"},
  };
  for (const Case& c : cases) {
    const std::string interval = Interval(c.unit, c.amount);
    ValueCell result{};
    ASSERT_EQ(AddIntervalToDate(pool, DateParts{31, 1, 2024}, TextCell(interval.c_str()), result, c.add), kOk);
    EXPECT_EQ(Text(result), c.expected);
  }
  ValueCell result{};
  const std::string day = Interval(IntervalUnit::Day, "1");
  // A base date that does not exist is an error code here, not NULL. AddDateInterval, which takes
  // its dates as text, answers NULL for such a day.
  EXPECT_EQ(AddIntervalToDate(pool, DateParts{30, 2, 2024}, TextCell(day.c_str()), result, 1), kInvalidDateData);
}

TEST(AddIntervalToTime, SpansMoveCalendarUnitsGiveNull) {
  CTrelunBufferPool pool;
  ValueCell result{};
  const std::string hours = Interval(IntervalUnit::HourMinute, "2:30");
  // The third field of TimeParts is the hour, so this is 10:00:00 plus 2:30.
  ASSERT_EQ(AddIntervalToTime(pool, TimeParts{0, 0, 10, 0}, TextCell(hours.c_str()), result, 1), kOk);
  EXPECT_EQ(Text(result), "TIME 12:30:00");
  // A TIME is a signed span and not a time of day: 1:00 less 2:30 is -1:30, with no wrap to the
  // previous day.
  ASSERT_EQ(AddIntervalToTime(pool, TimeParts{0, 0, 1, 0}, TextCell(hours.c_str()), result, 0), kOk);
  EXPECT_EQ(Text(result), "TIME -01:30:00");
  const std::string days = Interval(IntervalUnit::Day, "100");
  // Days count as 24 hours each, so this is 1 + 2400 = 2401 hours. Unlike a DATE or DATETIME out
  // of range, which gives NULL, a TIME is clamped to its limit, and the subtraction below is
  // clamped at the negative end.
  ASSERT_EQ(AddIntervalToTime(pool, TimeParts{0, 0, 1, 0}, TextCell(days.c_str()), result, 1), kOk);
  EXPECT_EQ(Text(result), "TIME 838:59:59");  // held at the largest TIME
  ASSERT_EQ(AddIntervalToTime(pool, TimeParts{0, 0, 1, 0}, TextCell(days.c_str()), result, 0), kOk);
  EXPECT_EQ(Text(result), "TIME -838:59:59");
  const std::string month = Interval(IntervalUnit::Month, "1");
  // A month has no fixed number of hours, so it cannot be added to a span, and the answer is NULL
  // with kOk.
  ASSERT_EQ(AddIntervalToTime(pool, TimeParts{0, 0, 1, 0}, TextCell(month.c_str()), result, 1), kOk);
  EXPECT_EQ(result.type, ValueType::Null);
}

TEST(AddDateInterval, DateSidesAndOperandOrder) {
  CTrelunBufferPool pool;
  const std::string day = Interval(IntervalUnit::Day, "1");
  const ValueCell interval = TextCell(day.c_str());
  ValueCell result{};
  // The last two arguments are the add flag and the side of the date: 1 means the left operand is
  // the date and the right one the interval, 0 the reverse.
  ASSERT_EQ(AddDateInterval(pool, TextCell("2024-02-28"), interval, result, 1, 1), kOk);
  EXPECT_EQ(Text(result), "VARCHAR 2024-02-29");
  // Text that reads as a time is handled as a TIME span, so one day more gives 34 hours instead of
  // 10:00 on the next day.
  ASSERT_EQ(AddDateInterval(pool, TextCell("10:00:00"), interval, result, 1, 1), kOk);
  EXPECT_EQ(Text(result), "VARCHAR 34:00:00");
  ASSERT_EQ(AddDateInterval(pool, TextCell("2024-02-28 10:00"), interval, result, 0, 1), kOk);
  EXPECT_EQ(Text(result), "VARCHAR 2024-02-27 10:00:00");
  // With the interval on the left the last argument is 0. The date side is a DATETIME cell this
  // time, so the result keeps that type instead of becoming text.
  ASSERT_EQ(AddDateInterval(pool, interval, DoubleCell(At("2024-02-28 10:00:00"), ValueType::DateTime), result, 1, 0),
            kOk);
  EXPECT_EQ(Text(result), "DATETIME 2024-02-29 10:00:00");
  // Taking a date away from an interval has no meaning, so this order is refused with an error and
  // not answered with NULL.
  EXPECT_EQ(AddDateInterval(pool, interval, DateCell(2024, 1, 1), result, 0, 0), kFunctionError);
  // Date digits run together are dates too; a date side written as text
  // gives text.
  ASSERT_EQ(AddDateInterval(pool, TextCell("20240228"), interval, result, 1, 1), kOk);
  EXPECT_EQ(Text(result), "VARCHAR 2024-02-29");
  // Six digits are year, month and day with a two-digit year: 700101 is January 1, 1970, and one
  // day less crosses into 1969.
  ASSERT_EQ(AddDateInterval(pool, TextCell("700101"), interval, result, 0, 1), kOk);
  EXPECT_EQ(Text(result), "VARCHAR 1969-12-31");
  ASSERT_EQ(AddDateInterval(pool, TextCell("20240228100000"), interval, result, 1, 1), kOk);
  EXPECT_EQ(Text(result), "VARCHAR 2024-02-29 10:00:00");
  ASSERT_EQ(AddDateInterval(pool, TextCell("hello"), interval, result, 1, 1), kOk);
  EXPECT_EQ(result.type, ValueType::Null);
  // A day that does not exist is NULL, not a failed statement.
  for (const char* missing : {"2024-02-30", "2023-02-29", "2024-13-01", "2024-04-31"}) {
    // The return code is checked as well as the NULL, because AddIntervalToDate reports
    // kInvalidDateData for a day that does not exist and that code must not surface here.
    ASSERT_EQ(AddDateInterval(pool, TextCell(missing), interval, result, 1, 1), kOk) << missing;
    EXPECT_EQ(result.type, ValueType::Null) << missing;
  }
  // The flags are those of the refused subtraction above, yet a NULL operand gives NULL and kOk,
  // so NULL takes precedence over that error.
  ASSERT_EQ(AddDateInterval(pool, TypeOnlyCell(ValueType::Null), interval, result, 0, 0), kOk);
  EXPECT_EQ(result.type, ValueType::Null);
}

TEST(AddDateTimeParts, CarriesThroughTheCalendar) {
  DateTimeValue out = 0;
  // The six numbers after the base are years, months, days, hours, minutes and seconds.
  ASSERT_EQ(AddDateTimeParts(At("2024-01-31 10:00:00"), 0, 1, 0, 0, 0, 0, &out), kOk);
  EXPECT_EQ(Text(out), "2024-02-29 10:00:00");
  // From January 31, 29 days reach February 29 in this leap year and the other 11 reach March 11.
  ASSERT_EQ(AddDateTimeParts(At("2024-01-31 10:00:00"), 0, 0, 40, 0, 0, 0, &out), kOk);
  EXPECT_EQ(Text(out), "2024-03-11 10:00:00");
  ASSERT_EQ(AddDateTimeParts(At("2024-01-31 10:00:00"), 0, 0, 0, 26, 0, 0, &out), kOk);
  EXPECT_EQ(Text(out), "2024-02-01 12:00:00");
  // Fourteen months after December 2024 is February 2026, where day 31 is held at 28. The extra
  // second then carries through minute, hour and day into March 1.
  ASSERT_EQ(AddDateTimeParts(At("2024-12-31 23:59:59"), 1, 2, 0, 0, 0, 1, &out), kOk);
  EXPECT_EQ(Text(out), "2026-03-01 00:00:00");
  // Adding nothing must still keep the fraction of a second, which has no argument of its own.
  ASSERT_EQ(AddDateTimeParts(At("2024-01-01 00:00:00.25"), 0, 0, 0, 0, 0, 0, &out), kOk);
  EXPECT_EQ(Text(out), "2024-01-01 00:00:00.250");
  DateTimeValue untouched = 7;
  // Negative counts are refused, unlike the negative amounts an interval may carry, and the output
  // stays as it was.
  EXPECT_EQ(AddDateTimeParts(At("2024-01-01 00:00:00"), 0, -1, 0, 0, 0, 0, &untouched), kBadArgument);
  EXPECT_EQ(untouched, 7);
}

TEST(RoundAndTruncDate, ByUnit) {
  struct Case {
    const char* value;
    const char* unit;
    const char* rounded;
    const char* truncated;
  };
  // The rows sit around the points where rounding turns upward: year 51 of a century, July 1, the
  // 16th of a quarter's middle month, the 16th of a month, noon, and the half hour, half minute
  // and half second. January 15 at 08:00 still rounds down. WW weeks start on Sunday, so Saturday
  // 2022-01-01 truncates to 2021-12-26 but rounds to the next day. Unit names are matched without
  // regard to case, and a carry may run into the next year.
  const Case cases[] = {
      {"2050-06-01 00:00:00", "CC", "2001-01-01 00:00:00", "2001-01-01 00:00:00"},
      {"2051-06-01 00:00:00", "scc", "2101-01-01 00:00:00", "2001-01-01 00:00:00"},
      {"2024-07-01 00:00:00", "YYYY", "2025-01-01 00:00:00", "2024-01-01 00:00:00"},
      {"2024-06-30 23:00:00", "year", "2024-01-01 00:00:00", "2024-01-01 00:00:00"},
      {"2024-02-10 00:00:00", "Q", "2024-01-01 00:00:00", "2024-01-01 00:00:00"},
      {"2024-02-16 00:00:00", "q", "2024-04-01 00:00:00", "2024-01-01 00:00:00"},
      {"2024-12-01 00:00:00", "Q", "2025-01-01 00:00:00", "2024-10-01 00:00:00"},
      {"2024-01-16 00:00:00", "MONTH", "2024-02-01 00:00:00", "2024-01-01 00:00:00"},
      {"2024-12-16 00:00:00", "MM", "2025-01-01 00:00:00", "2024-12-01 00:00:00"},
      {"2024-01-15 08:00:00", "mon", "2024-01-01 00:00:00", "2024-01-01 00:00:00"},
      {"2022-01-01 00:00:00", "WW", "2022-01-02 00:00:00", "2021-12-26 00:00:00"},
      {"2022-01-04 00:00:00", "WW", "2022-01-02 00:00:00", "2022-01-02 00:00:00"},
      {"2023-12-31 12:00:00", "DD", "2024-01-01 00:00:00", "2023-12-31 00:00:00"},
      {"2023-12-31 11:59:59", "J", "2023-12-31 00:00:00", "2023-12-31 00:00:00"},
      {"2023-12-31 23:30:00", "HH24", "2024-01-01 00:00:00", "2023-12-31 23:00:00"},
      {"2023-12-31 23:59:30", "MI", "2024-01-01 00:00:00", "2023-12-31 23:59:00"},
      {"2023-12-31 23:59:59.5", "second", "2024-01-01 00:00:00", "2023-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    DateTimeValue rounded = 0, truncated = 0;
    ASSERT_EQ(RoundDate(At(c.value), c.unit, &rounded), kOk) << c.value << " " << c.unit;
    ASSERT_EQ(TruncDate(At(c.value), c.unit, &truncated), kOk) << c.value << " " << c.unit;
    EXPECT_EQ(Text(rounded), c.rounded) << c.value << " " << c.unit;
    EXPECT_EQ(Text(truncated), c.truncated) << c.value << " " << c.unit;
  }
  DateTimeValue out = 5;
  // IW weeks start on Monday: January 1, 2021 is a Friday, so its week began on December 28, 2020.
  ASSERT_EQ(TruncDate(At("2021-01-01 10:00:00"), "IW", &out), kOk);
  EXPECT_EQ(Text(out), "2020-12-28 00:00:00");
  // Sunday is the last day of such a week and goes back six days, whereas WW would start a new
  // week on it.
  ASSERT_EQ(TruncDate(At("2021-01-03 10:00:00"), "iw", &out), kOk);  // a Sunday
  EXPECT_EQ(Text(out), "2020-12-28 00:00:00");
  out = 5;
  EXPECT_EQ(RoundDate(At("2021-01-01 00:00:00"), "IW", &out), kUnderDevelopment);  // pending: rounding to the ISO week
  EXPECT_EQ(RoundDate(At("2021-01-01 00:00:00"), "XX", &out), kBadArgument);
  EXPECT_EQ(TruncDate(At("2021-01-01 00:00:00"), "XX", &out), kBadArgument);
  // A unit name must match in full; "MI" is accepted, but a longer word that begins with it is
  // not.
  EXPECT_EQ(TruncDate(At("2021-01-01 00:00:00"), "MINUTES", &out), kBadArgument);
  // Still 5 after the calls above, so a failed rounding or truncation leaves the output untouched.
  EXPECT_EQ(out, 5);
  EXPECT_EQ(ParseRoundUnit("hh12"), RoundUnit::Hour);
  EXPECT_EQ(ParseRoundUnit("Syyyy"), RoundUnit::Year);
  EXPECT_EQ(ParseRoundUnit(""), RoundUnit::Unknown);
}

TEST(DatePartOf, EveryKind) {
  CTrelunBufferPool pool;
  const DateTimeValue value = At("2021-01-03 04:05:06.007");  // a Sunday
  // Indexed by kind - 3, for kinds 3 to 15. The 53 is the ISO week: January 3, 2021 still belongs
  // to the last week of 2020. The final 7000 is the .007 second in microseconds.
  const int32_t expected[] = {1, 3, 3, 1, 2021, 1, 3, 6, 53, 4, 5, 6, 7000};
  for (int32_t kind = 3; kind <= 15; ++kind) {
    ValueCell result{};
    ASSERT_EQ(DatePartOf(pool, value, kind, result), kOk);
    ASSERT_EQ(result.type, ValueType::Int) << kind;
    EXPECT_EQ(result.Int(), expected[kind - 3]) << kind;
  }
  ValueCell untouched = IntCell(9);
  // A kind past the last one is no error: the call returns kOk and leaves the cell as it was, so a
  // caller cannot tell from the code that nothing was written.
  EXPECT_EQ(DatePartOf(pool, value, 16, untouched), kOk);
  EXPECT_EQ(untouched.Int(), 9);
  ValueCell week{};
  // The ISO week can also run ahead of the calendar year: Monday, December 30, 2024 opens week 1
  // of 2025.
  EXPECT_EQ(DatePartOf(pool, At("2024-12-30 00:00:00"), 11, week), kOk);
  EXPECT_EQ(week.Int(), 1);
  // Kind 4 is the day of the year, which reaches 366 because 2024 is a leap year.
  EXPECT_EQ(DatePartOf(pool, At("2024-12-31 00:00:00"), 4, week), kOk);
  EXPECT_EQ(week.Int(), 366);
}

TEST(ParseTimeZoneOffset, AcceptsSignedHoursAndMinutes) {
  double days = 0;
  ASSERT_EQ(ParseTimeZoneOffset("+05:30", &days), kOk);
  // Offsets come back as a fraction of a day, the unit of DateTimeValue, so 5 hours 30 minutes is
  // 5.5 / 24. The comparison allows for rounding in the last bits.
  EXPECT_DOUBLE_EQ(days, 5.5 / 24);
  ASSERT_EQ(ParseTimeZoneOffset("-12:00", &days), kOk);
  EXPECT_DOUBLE_EQ(days, -0.5);
  ASSERT_EQ(ParseTimeZoneOffset("+13:00", &days), kOk);
  EXPECT_DOUBLE_EQ(days, 13.0 / 24);
  // The bounds are not symmetric: +13:00 passes, but +13:30 and -13:00 do not. The other entries
  // show that the sign, the hour digits and a two-digit minute below 60 are all required.
  for (const char* bad : {"+13:30", "-13:00", "08:00", "+8", "+08:60", "+08:0x", "+:30", "+08:", "", "+123456:00"}) {
    // Set again for each text, so the check after the call shows that this failure wrote nothing.
    days = 7;
    EXPECT_EQ(ParseTimeZoneOffset(bad, &days), kFailed) << bad;
    EXPECT_EQ(days, 7);
  }
}

}  // namespace
}  // namespace trelun
