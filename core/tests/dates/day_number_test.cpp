/*
 * Checks how calendar fields and clock times turn into a day-number double and back, and how
 * packed decimal numbers split into dates and times. Day 0 is 1899-12-30, and the time of day is
 * the fraction. Landmarks pin the scale, sweeps over whole years show that neighbouring days have
 * neighbouring numbers, and further tests try the rounding where doubles lie far apart.
 */
#include "core/dates/day_number.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/common/result_codes.h"
#include "core/dates/date_number_forms.h"

namespace trelun {
namespace {

struct Landmark {
  int32_t year, month, day;
  double day_number;
};

TEST(DayNumberTest, LandmarksEncodeAndDecode) {
  // 1900-02-28 is 60 and 1900-03-01 is 61, so 1900 has no leap day. Year -1 ends at -693594, one
  // below 0001-01-01, so no year 0 lies between; its 365 days put its start at -693594 - 364 =
  // -693958.
  const Landmark cases[] = {
      {1, 1, 1, -693593},      {1899, 12, 29, -1}, {1899, 12, 30, 0},     {1899, 12, 31, 1},
      {1900, 1, 1, 2},         {1900, 2, 28, 60},  {1900, 3, 1, 61},      {1970, 1, 1, 25569},
      {2000, 2, 29, 36585},    {2017, 3, 20, 42814}, {2100, 1, 1, 73051}, {9999, 12, 31, 2958465},
      {-1, 12, 31, -693594},   {-1, 1, 1, -693958},
  };
  for (const Landmark& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    double v = -1;
    ASSERT_EQ(EncodeDateTime(&v, c.year, c.month, c.day, 0, 0, 0, 0), kOk);
    EXPECT_EQ(v, c.day_number);
    int32_t y, m, d;
    EXPECT_EQ(DecodeDate(c.day_number, &y, &m, &d), kOk);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

// Every day of years 1 to 9999 encodes to the next day number and decodes
// back to its fields, weekday and day of year.
TEST(DayNumberTest, EveryDayFromYear1To9999RoundTrips) {
  int64_t expected = kDayNumberOf0001_01_01;
  int weekday = 1;  // 0001-01-01 was a Monday in the proleptic calendar
  for (int32_t year = 1; year <= 9999; ++year) {
    int32_t day_of_year = 0;
    for (int32_t month = 1; month <= 12; ++month) {
      // The counters expected and day_of_year move with day, so they run on across months without
      // a gap; day_of_year is 0 on January 1.
      for (int32_t day = 1; day <= DaysInMonth(year, month); ++day, ++expected, ++day_of_year) {
        double v;
        ASSERT_EQ(EncodeDateTime(&v, year, month, day, 0, 0, 0, 0), kOk);
        ASSERT_EQ(v, static_cast<double>(expected)) << year << "-" << month << "-" << day;
        DecodedDateTime out;
        EXPECT_EQ(DecodeDateTimeFull(v, &out), kOk);
        ASSERT_TRUE(out.year == year && out.month == month && out.day == day) << expected;
        ASSERT_EQ(out.weekday, weekday) << expected;
        ASSERT_EQ(out.day_of_year, day_of_year) << expected;
        weekday = (weekday + 1) % 7;
      }
    }
  }
  // The loop steps once past the last day, hence the minus one. DaysInMonth drives the loop, so
  // this also confirms the total of its month lengths.
  EXPECT_EQ(expected - 1, kDayNumberOf9999_12_31);
}

// Before year 1 the years run -1, -2, ... without a year 0 and the leap rule
// applies to the year as written.
TEST(DayNumberTest, YearsBeforeOneAreContiguousWithoutYearZero) {
  int64_t next_start = kDayNumberOf0001_01_01;
  for (int32_t year = -1; year >= -801; --year) {
    // The sweep goes backwards: next_start is the first day of the following year, so this year
    // starts length days earlier and ends one day before it. For -1 that is -693593 - 365 =
    // -693958.
    const int32_t length = IsLeapYear(year) ? 366 : 365;
    double start;
    ASSERT_EQ(EncodeDateTime(&start, year, 1, 1, 0, 0, 0, 0), kOk);
    ASSERT_EQ(start, static_cast<double>(next_start - length)) << year;
    double last;
    ASSERT_EQ(EncodeDayOfYear(&last, year, length - 1, 0, 0, 0, 0), kOk);
    ASSERT_EQ(last, static_cast<double>(next_start - 1)) << year;
    int32_t y, m, d;
    EXPECT_EQ(DecodeDate(last, &y, &m, &d), kOk);
    ASSERT_TRUE(y == year && m == 12 && d == 31) << year;
    next_start -= length;
  }
  EXPECT_TRUE(IsLeapYear(-4));
  EXPECT_TRUE(IsLeapYear(-400));
  EXPECT_FALSE(IsLeapYear(-1));
  EXPECT_FALSE(IsLeapYear(-100));
}

TEST(DayNumberTest, FieldsOutOfRangeGive49AndZero) {
  struct Fields {
    int32_t year, month, day, hour, minute, second, micro;
  };
  const Fields bad[] = {
      {1900, 2, 29, 0, 0, 0, 0}, {2100, 2, 29, 0, 0, 0, 0}, {2024, 2, 30, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0},     {2024, 13, 1, 0, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 61, 0}, {2024, 1, 1, 0, 0, 0, 1000000},
      {2024, 1, 1, -1, 0, 0, 0}, {2024, 1, 1, 0, 0, 0, -1},
      // Years whose day number leaves the 32-bit range would decode as another date.
      {22402240, 2, 29, 0, 0, 0, 0}, {-22402240, 1, 1, 0, 0, 0, 0},
  };
  for (const Fields& f : bad) {
    // A refused call must not leave this value behind: the zero expected below has to be written
    // by EncodeDateTime itself.
    double v = 123;
    EXPECT_EQ(EncodeDateTime(&v, f.year, f.month, f.day, f.hour, f.minute, f.second, f.micro), kInvalidDateData)
        << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute << ":" << f.second;
    EXPECT_EQ(v, 0.0);
  }
  double v;
  EXPECT_EQ(EncodeDateTime(&v, 2000, 2, 29, 0, 0, 0, 0), kOk);
  EXPECT_EQ(EncodeDateTime(&v, 2024, 6, 30, 23, 59, 60, 999999), kOk);  // a leap second encodes
  // Days of the year count from 0, so 365 is the 366th day, which 2023 lacks and 2024 has as
  // December 31.
  EXPECT_EQ(EncodeDayOfYear(&v, 2023, 365, 0, 0, 0, 0), kInvalidDateData);
  EXPECT_EQ(EncodeDayOfYear(&v, 2024, 365, 0, 0, 0, 0), kOk);
  EXPECT_EQ(v, 45657.0);  // 2024-12-31
  EXPECT_EQ(EncodeDayOfYear(&v, 2024, -1, 0, 0, 0, 0), kInvalidDateData);
  EXPECT_EQ(EncodeDayOfYear(&v, 22402240, 1, 0, 0, 0, 0), kInvalidDateData);
}

TEST(DayNumberTest, TimeOfDayIsTheFractionCountingForwardAlsoBeforeTheEpoch) {
  double v;
  ASSERT_EQ(EncodeDateTime(&v, 2020, 1, 1, 12, 0, 0, 0), kOk);
  EXPECT_EQ(v, 43831.5);
  ASSERT_EQ(EncodeDateTime(&v, 1899, 12, 29, 6, 0, 0, 0), kOk);
  EXPECT_EQ(v, -1.25);

  struct Decoded {
    double value;
    int32_t year, month, day, hour, minute, second, micro;
  };
  // -0.75 has a whole part of 0, so it stays on 1899-12-30 and reads 18:00. Doubles near 45001 lie
  // about 7.3e-12 days, or 0.63 microseconds, apart: taking 1e-12 away changes nothing, while
  // 1e-11 lands one step lower, at 23:59:59.99999937, which must read as 999999 and not be carried
  // into the next day.
  const Decoded cases[] = {
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {-0.75, 1899, 12, 30, 18, 0, 0, 0},
      {43831.5, 2020, 1, 1, 12, 0, 0, 0},
      {45000.0 + (13 * 3600 + 14 * 60 + 15 + 0.123456) / 86400.0, 2023, 3, 15, 13, 14, 15, 123456},
      {45001.0 - 1e-12, 2023, 3, 16, 0, 0, 0, 0},  // rounds to midnight of the next day
      {45001.0 - 1e-11, 2023, 3, 15, 23, 59, 59, 999999},
  };
  for (const Decoded& c : cases) {
    int32_t y, m, d, h, mi, s, us;
    ASSERT_EQ(DecodeDateTime(c.value, &y, &m, &d, &h, &mi, &s, &us), kOk);
    EXPECT_TRUE(y == c.year && m == c.month && d == c.day && h == c.hour && mi == c.minute && s == c.second &&
                us == c.micro)
        << c.value << " gave " << y << "-" << m << "-" << d << " " << h << ":" << mi << ":" << s << "." << us;
  }
}

TEST(DayNumberTest, MicrosecondsRoundTripThroughTheDouble) {
  const int32_t micros[] = {0, 1, 499999, 500000, 999999};
  for (int32_t us : micros) {
    double v;
    ASSERT_EQ(EncodeDateTime(&v, 2026, 3, 5, 23, 59, 59, us), kOk);
    int32_t y, m, d, h, mi, s, out;
    EXPECT_EQ(DecodeDateTime(v, &y, &m, &d, &h, &mi, &s, &out), kOk);
    EXPECT_EQ(out, us);
    // With 999999 microseconds a rounding up would carry into the next minute and day, so second
    // and day are checked too.
    EXPECT_EQ(s, 59);
    EXPECT_EQ(d, 5);
  }
}

// Far from 1899 the doubles are microseconds apart: a whole second still
// decodes as that second, never as the microseconds just before it.
TEST(DayNumberTest, WholeSecondsDecodeExactlyInEveryYear) {
  // Doubles step by about 10 microseconds in year 1 and 40 in 9999, so the decoder has to absorb
  // errors of that size. In 1720, June 1 is day -65590 and December 31 is -65377, on either side
  // of -65536, where the step doubles.
  for (int32_t year : {1, 2, 100, 1000, 1720, 2078, 2100, 5000, 9999}) {
    for (int32_t second : {0, 1, 58, 59}) {
      double v;
      ASSERT_EQ(EncodeDateTime(&v, year, 12, 31, 23, 59, second, 0), kOk);
      int32_t y, m, d, h, mi, s, us;
      ASSERT_EQ(DecodeDateTime(v, &y, &m, &d, &h, &mi, &s, &us), kOk);
      EXPECT_EQ(s, second) << year;
      EXPECT_EQ(us, 0) << year;
      EXPECT_EQ(y, year);
    }
    double v;
    ASSERT_EQ(EncodeDateTime(&v, year, 6, 1, 12, 0, 0, 500000), kOk);
    int32_t y, m, d, h, mi, s, us;
    ASSERT_EQ(DecodeDateTime(v, &y, &m, &d, &h, &mi, &s, &us), kOk);
    EXPECT_EQ(us, 500000) << year;
  }
}

// Whatever a value decodes to encodes to that value again, also where the
// doubles lie microseconds apart and the time read back is not the one
// written (22-04-05 06:41:05.120556 holds no exact microsecond).
TEST(DayNumberTest, DecodedFieldsEncodeTheSameValue) {
  struct Case {
    int32_t year;
    int32_t us;
  };
  for (const Case& c : {Case{22, 120556}, Case{1, 999999}, Case{9999, 1}, Case{5000, 123457}, Case{2026, 7}}) {
    double v;
    ASSERT_EQ(EncodeDateTime(&v, c.year, 4, 5, 6, 41, 5, c.us), kOk);
    int32_t y, m, d, h, mi, s, us;
    ASSERT_EQ(DecodeDateTime(v, &y, &m, &d, &h, &mi, &s, &us), kOk);
    double again;
    ASSERT_EQ(EncodeDateTime(&again, y, m, d, h, mi, s, us), kOk);
    // The microsecond read is not compared with the one written: in 9999, steps of 40 microseconds
    // cannot hold a 1. Only the double has to come back exactly.
    EXPECT_EQ(again, v) << c.year << " " << c.us << " read as " << us;
  }
}

TEST(DayNumberTest, WeekdayCountsFromSundayForNegativeDayNumbersToo) {
  // Day 1 is Sunday 1899-12-31 and gives 0. In C++ a remainder keeps the sign of the dividend, so
  // a plain (n + 6) % 7 gives -1 for -7, where 6 is needed.
  EXPECT_EQ(WeekdayOfDayNumber(1), 0);
  EXPECT_EQ(WeekdayOfDayNumber(0), 6);
  EXPECT_EQ(WeekdayOfDayNumber(-6), 0);
  EXPECT_EQ(WeekdayOfDayNumber(-7), 6);
}

TEST(DayNumberTest, DayNumberOutOf32BitsGives49WithClampedFields) {
  // Beyond the range the fields are still set: to the last moment of 9999 above it and to zeros
  // below. NaN compares false with any bound, so a range test has to be written to refuse it as
  // well. 2147483647 itself still decodes.
  int32_t y, m, d, h, mi, s, us;
  EXPECT_EQ(DecodeDateTime(3e9, &y, &m, &d, &h, &mi, &s, &us), kInvalidDateData);
  EXPECT_TRUE(y == 9999 && m == 12 && d == 31 && h == 23 && mi == 59 && s == 59 && us == 999999);
  EXPECT_EQ(DecodeDateTime(-3e9, &y, &m, &d, &h, &mi, &s, &us), kInvalidDateData);
  EXPECT_TRUE(y == 0 && m == 0 && d == 0 && h == 0 && mi == 0 && s == 0 && us == 0);
  EXPECT_EQ(DecodeDateTime(std::numeric_limits<double>::quiet_NaN(), &y, &m, &d, &h, &mi, &s, &us),
            kInvalidDateData);
  DecodedDateTime full;
  EXPECT_EQ(DecodeDateTimeFull(-1e12, &full), kInvalidDateData);
  EXPECT_EQ(full.month, 0);
  EXPECT_EQ(DecodeDateTimeFull(3e9, &full), kInvalidDateData);
  EXPECT_EQ(full.month, 12);
  EXPECT_EQ(DecodeDateTimeFull(2147483647.0, &full), kOk);
}

TEST(DayNumberTest, DatePartsConvert) {
  double v;
  EXPECT_EQ(DateToDouble(&v, DateParts{29, 2, 2024}), kOk);
  EXPECT_EQ(v, 45351.0);
  DateParts back{};
  // The time of day, 0.75 or 18:00, is dropped, not rounded up to the next day.
  EXPECT_EQ(DoubleToDate(v + 0.75, &back), kOk);
  EXPECT_TRUE(back.day == 29 && back.month == 2 && back.year == 2024);
  EXPECT_EQ(DateToDouble(&v, DateParts{29, 2, 2023}), kInvalidDateData);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(DateToDouble(&v, DateParts{1, 1, 0}), kInvalidDateData);
  EXPECT_EQ(DateToDouble(&v, DateParts{1, 13, 2024}), kInvalidDateData);
}

TEST(DayNumberTest, TimePartsConvertAsSignedSpans) {
  struct Span {
    double days;
    TimeParts parts;
  };
  // Spans count away from zero, unlike datetimes: -1.5 is minus 36 hours here, while a datetime of
  // -1.5 is noon of day -1.
  const Span cases[] = {
      {-0.25, {0, 0, 6, kNegativeUnderOneDay}},
      {1.5, {0, 0, 12, 1}},
      {-1.5, {0, 0, 12, -1}},
      {(10 * 3600 + 5 * 60 + 3) / 86400.0, {3, 5, 10, 0}},
      {34 + 22 / 24.0 + 59 / 1440.0 + 59 / 86400.0, {59, 59, 22, 34}},
  };
  for (const Span& c : cases) {
    TimeParts t{};
    EXPECT_EQ(DoubleToTime(c.days, &t), kOk);
    EXPECT_TRUE(t.second == c.parts.second && t.minute == c.parts.minute && t.hour == c.parts.hour &&
                t.days == c.parts.days)
        << c.days;
    double back;
    EXPECT_EQ(TimeToDouble(&back, c.parts), kOk);
    // Sums such as 22/24 + 59/1440 are not exact in binary, so the way back is compared with a
    // tolerance.
    EXPECT_NEAR(back, c.days, 1e-12);
  }
  // The difference of two day numbers a whole hour apart may fall a little
  // short of the hour; it still reads as the hour.
  TimeParts t{};
  EXPECT_EQ(DoubleToTime((45000.0 + 10 / 24.0) - (45000.0 + 9 / 24.0), &t), kOk);
  EXPECT_TRUE(t.hour == 1 && t.minute == 0 && t.second == 0 && t.days == 0);
  // Spans beyond what a TIME holds stop at 838:59:59.
  EXPECT_EQ(DoubleToTime(1e9, &t), kOk);
  EXPECT_TRUE(t.days == 34 && t.hour == 22 && t.minute == 59 && t.second == 59);
}

TEST(DateNumberFormsTest, SplitDateAndTimeNumbers) {
  struct Case {
    int64_t number;
    int valid_date;
    int valid_time;
  };
  // Both splitters see every number. 101 is the date 000101 and the time 00:01:01, while 100 has
  // day 00 and is a time only. 950501 would be hour 95, hence a date only. With date and time
  // together one bad half spoils both: 20240229240000 fails as a date for its hour 24. 101000000
  // is midnight of 2000-01-01.
  const Case cases[] = {
      {20240229, 1, 0},       {20230229, 0, 0},       {20241301, 0, 0},       {2024022, 0, 0},
      {20240229235959, 1, 1}, {20240229000000, 1, 1}, {20240229240000, 0, 0}, {20230229120000, 0, 0},
      {235959, 0, 1},         {0, 0, 0},              {240000, 0, 0},         {6000, 0, 0},
      {99991231, 1, 0},       {9999123, 0, 0},
      // Two-digit years: 70-99 the 1900s, 00-69 the 2000s.
      {950501, 1, 0},         {101, 1, 1},            {100, 0, 1},            {691231, 1, 0},
      {700101, 1, 0},         {991232, 0, 0},         {950501103000, 1, 1},   {691231235959, 1, 1},
      {101000000, 1, 1},      {100999999, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t a, b, d;
    EXPECT_EQ(SplitDateNumber(c.number, &a, &b, &d), c.valid_date) << c.number;
    EXPECT_EQ(SplitTimeNumber(c.number, &a, &b, &d), c.valid_time) << c.number;
  }
  int32_t y, m, d;
  ASSERT_EQ(SplitDateNumber(20240229123000, &y, &m, &d), 1);
  EXPECT_TRUE(y == 2024 && m == 2 && d == 29);
  ASSERT_EQ(SplitDateNumber(950501, &y, &m, &d), 1);
  EXPECT_TRUE(y == 1995 && m == 5 && d == 1);
  ASSERT_EQ(SplitDateNumber(101, &y, &m, &d), 1);
  EXPECT_TRUE(y == 2000 && m == 1 && d == 1);
  // A two-digit year is widened in front, 99 to 1999, with the digits after it untouched; a
  // four-digit year passes unchanged.
  EXPECT_EQ(NumberWithFourDigitYear(991231235959), 19991231235959);
  EXPECT_EQ(NumberWithFourDigitYear(20240229), 20240229);
  int32_t h, mi, s;
  ASSERT_EQ(SplitTimeNumber(20240229123456, &h, &mi, &s), 1);
  EXPECT_TRUE(h == 12 && mi == 34 && s == 56);
}

TEST(TwoDigitTableTest, HoldsEveryPairInOrder) {
  for (int n = 0; n < 100; ++n) {
    // The pair for n starts at 2n: 47 puts 4 at index 94 and 7 at index 95.
    EXPECT_EQ(kTwoDigitTable[2 * n], '0' + n / 10);
    EXPECT_EQ(kTwoDigitTable[2 * n + 1], '0' + n % 10);
  }
}

}  // namespace
}  // namespace trelun
