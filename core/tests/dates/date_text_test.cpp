/*
 * Checks the conversions between text and date, time and datetime values in both directions.
 * Helpers wrap the writers and check the length they report; tables of text, result code and
 * fields drive the readers. Each reader takes a DateTextParts as working storage, and
 * TimeTextMicroseconds later reads the fraction back from it. Expected datetimes are built with
 * Encode, so the tests rely on the field encoder.
 */
#include "core/dates/date_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/dates/date_text_parse.h"
#include "core/tests/dates/date_test_support.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

using date_test::Encode;

// The reported length must equal strlen, so the text is terminated and the count leaves the
// terminator out.
std::string DateTimeText(double v, int8_t precision) {
  char buffer[kDateTimeTextSize];
  const int n = DateTimeToText(v, buffer, precision);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
  return buffer;
}

std::string TimeText(TimeParts t) {
  char buffer[kTimeTextSize];
  const int n = TimeToText(t, buffer);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
  return buffer;
}

// Ten characters hold a four-digit year, so DateToText has to clamp years past 9999 to keep the
// length.
std::string DateText(DateParts d) {
  char buffer[kDateTextSize];
  EXPECT_EQ(DateToText(d, buffer), 10);
  return buffer;
}

TEST(DateTextTest, DateTimePrecisions) {
  const double noon = 43831.5;
  const double with_micro = Encode(2020, 1, 1, 12, 0, 0, 123456);
  struct Case {
    double value;
    int8_t precision;
    const char* text;
  };
  // Precision -1 leaves the fraction out for noon but shows three digits for 123456 microseconds;
  // -2 shows none and 9 is cut to six. Digits are rounded, so four of 123456 are .1235. For -1.25
  // the whole part -1 is 1899-12-29 and the fraction still counts forward, giving 06:00.
  const Case cases[] = {
      {noon, 0, "2020-01-01 12:00:00"},
      {noon, -1, "2020-01-01 12:00:00"},
      {noon, 3, "2020-01-01 12:00:00.000"},
      {with_micro, -1, "2020-01-01 12:00:00.123"},
      {with_micro, 0, "2020-01-01 12:00:00"},
      {with_micro, -2, "2020-01-01 12:00:00"},
      {with_micro, 1, "2020-01-01 12:00:00.1"},
      {with_micro, 2, "2020-01-01 12:00:00.12"},
      {with_micro, 3, "2020-01-01 12:00:00.123"},
      {with_micro, 4, "2020-01-01 12:00:00.1235"},
      {with_micro, 5, "2020-01-01 12:00:00.12346"},
      {with_micro, 6, "2020-01-01 12:00:00.123456"},
      {with_micro, 9, "2020-01-01 12:00:00.123456"},
      // A fraction that would round to the next second keeps its largest digits.
      {Encode(2020, 1, 1, 23, 59, 59, 999999), 3, "2020-01-01 23:59:59.999"},
      {Encode(10000, 1, 1), 0, "9999-01-01 00:00:00"},
      {Encode(-5, 3, 1), 0, "0000-03-01 00:00:00"},
      {-1.25, 0, "1899-12-29 06:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeText(c.value, c.precision), c.text) << int{c.precision};
}

TEST(DateTextTest, DateAndTimeForms) {
  EXPECT_EQ(DateText(DateParts{6, 5, 2024}), "2024-05-06");
  EXPECT_EQ(DateText(DateParts{6, 5, 12000}), "9999-05-06");
  EXPECT_EQ(TimeText(TimeParts{3, 5, 10, 0}), "10:05:03");
  // Days fold into the hours: one day and 10 hours are 34.
  EXPECT_EQ(TimeText(TimeParts{0, 0, 10, 1}), "34:00:00");
  // Zero days cannot carry a minus sign, so kNegativeUnderOneDay marks a negative span shorter
  // than a day. With -1 the hours add to the size of the day: -(24 + 2) is -26.
  EXPECT_EQ(TimeText(TimeParts{0, 30, 0, kNegativeUnderOneDay}), "-00:30:00");
  EXPECT_EQ(TimeText(TimeParts{0, 0, 6, kNegativeUnderOneDay}), "-06:00:00");
  EXPECT_EQ(TimeText(TimeParts{0, 0, 2, -1}), "-26:00:00");
  EXPECT_EQ(TimeText(TimeParts{59, 59, 22, 34}), "838:59:59");
}

// Rows that expect an error leave the fields at zero, and they are not compared. In
// ParseDateTimeFields rows an hour of -1 means that the text gave no time.
struct DateTimeCase {
  const char* text;
  int32_t rc;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micro = 0;
};

TEST(DateTextTest, TextToDateTime) {
  // A time alone lands on the fixed date 2017-03-20 and needs all three fields. After a date and a
  // space the hour needs a minute; after T it may stand alone. Fractions scale by their digits, so
  // .05 is 50000 microseconds. Undelimited digits are split by length: 6 or 8 for a date, 12 or 14
  // for a date and time; 7, 10, 13 and 15 are refused.
  const DateTimeCase cases[] = {
      {"2024-05-06", kOk, 2024, 5, 6, 0, 0, 0, 0},
      {"24-5-6", kOk, 2024, 5, 6, 0, 0, 0, 0},
      {"2024/05/06", kOk, 2024, 5, 6, 0, 0, 0, 0},
      // Any punctuation parts a date.
      {"2024^05^06", kOk, 2024, 5, 6, 0, 0, 0, 0},
      {"2024@05@06 10:30:00", kOk, 2024, 5, 6, 10, 30, 0, 0},
      {"2024_05_06T10:30:00", kOk, 2024, 5, 6, 10, 30, 0, 0},
      {"2024-05-06x", kInvalidDateFormat},
      {"\"2024-05-06\"", kOk, 2024, 5, 6, 0, 0, 0, 0},
      {"'2024-05-06\"", kOk, 2024, 5, 6, 0, 0, 0, 0},
      {" \"2024-05-06\"", kInvalidDateFormat},
      {"2024-05\"-06", kInvalidDateFormat},
      {"070-01-01", kOk, 70, 1, 1, 0, 0, 0, 0},
      {"2024-02-30", kInvalidDateData},
      {"2023-02-29", kInvalidDateData},
      {"2024-13-01", kInvalidDateData},
      {"0000-01-01", kInvalidDateData},
      {"10:30:00", kOk, 2017, 3, 20, 10, 30, 0, 0},
      {"10:30:00.25", kOk, 2017, 3, 20, 10, 30, 0, 250000},
      {"10:30", kInvalidDateFormat},
      {"2024-05-06T10:30:45Z", kOk, 2024, 5, 6, 10, 30, 45, 0},
      {"2024-05-06t10:30:45zignored!", kOk, 2024, 5, 6, 10, 30, 45, 0},
      {"2024-05-06 10", kInvalidDateFormat},
      {"2024-05-06T10", kOk, 2024, 5, 6, 10, 0, 0, 0},
      {"2024-05-06 10:30", kOk, 2024, 5, 6, 10, 30, 0, 0},
      {"2024-05-06 10:30:45.5", kOk, 2024, 5, 6, 10, 30, 45, 500000},
      {"2024-05-06 10:30:45.05", kOk, 2024, 5, 6, 10, 30, 45, 50000},
      {"2024-05-06 10:30:45.123456", kOk, 2024, 5, 6, 10, 30, 45, 123456},
      {"2024-05-06 10:30:45.1234567", kInvalidDateData},
      {"2024-05-06 24:00:00", kInvalidDateData},
      {"2024-05-06 10:60:00", kInvalidDateData},
      {"2024-05-06 10:30:60", kInvalidDateData},
      {"-2024-05-06", kInvalidDateFormat},
      {"123456789", kInvalidDateFormat},
      // Date digits run together.
      {"20240506", kOk, 2024, 5, 6, 0, 0, 0, 0},
      {"240506", kOk, 2024, 5, 6, 0, 0, 0, 0},
      {" 20240506 ", kOk, 2024, 5, 6, 0, 0, 0, 0},
      {"20240506103045", kOk, 2024, 5, 6, 10, 30, 45, 0},
      {"240506103045", kOk, 2024, 5, 6, 10, 30, 45, 0},
      {"20240506103045.5", kOk, 2024, 5, 6, 10, 30, 45, 500000},
      {"240506103045.000123", kOk, 2024, 5, 6, 10, 30, 45, 123},
      {" 20240506103045. ", kOk, 2024, 5, 6, 10, 30, 45, 0},
      {"20240506103045.1234567", kInvalidDateData},
      {"20240506103045.123456789", kInvalidDateFormat},
      {"20240230", kInvalidDateData},
      {"20241306103045", kInvalidDateData},
      {"20240506243045", kInvalidDateData},
      {"240506103060", kInvalidDateData},
      {"00000101", kInvalidDateData},
      {"2024050", kInvalidDateFormat},
      {"2024050610", kInvalidDateFormat},
      {"2024050610304", kInvalidDateFormat},
      {"202405061030451", kInvalidDateFormat},
      {"20240506103045x", kInvalidDateFormat},
      {"20240506.5", kInvalidDateFormat},
      {"-20240506103045", kInvalidDateFormat},
      {"1-2-3-4-5-6-7-8", kInvalidDateFormat},
      {"2024-05", kInvalidDateFormat},
      {"2024x05-06", kInvalidDateFormat},
      {"", kInvalidDateFormat},
  };
  for (const DateTimeCase& c : cases) {
    DateTextParts work;
    // Starts at a value that no row expects, so a reader that returned kOk without storing would
    // be caught.
    double v = 1;
    ASSERT_EQ(TextToDateTime(work, &v, c.text), c.rc) << c.text;
    if (c.rc != kOk) continue;
    EXPECT_EQ(v, Encode(c.year, c.month, c.day, c.hour, c.minute, c.second, c.micro)) << c.text;
  }
}

// Years of one or two digits: 0-69 are 2000-2069, 70-99 are 1970-1999, in
// every form a reader takes; three digits or more are the year as written.
TEST(DateTextTest, TwoDigitYears) {
  struct Case {
    const char* text;
    int32_t year;
  };
  // The count of digits written decides, not the number: 70 is 1970 but 070 is year 70.
  const Case cases[] = {
      {"00-01-01", 2000},         {"69-01-01", 2069},       {"70-01-01", 1970},      {"99-01-01", 1999},
      {"7-01-01", 2007},          {"070-01-01", 70},        {"0069-01-01", 69},      {"000101", 2000},
      {"690101", 2069},           {"700101", 1970},         {"991231", 1999},        {"690101000000", 2069},
      {"700101000000", 1970},     {"99-12-31 23:59:59", 1999},
  };
  for (const Case& c : cases) {
    // One working storage serves all three readers in turn, so each must get its answer despite
    // what the one before left in it.
    DateTextParts work;
    double v = 0;
    ASSERT_EQ(TextToDateTime(work, &v, c.text), kOk) << c.text;
    int32_t year, month, day;
    EXPECT_EQ(DecodeDate(v, &year, &month, &day), kOk);
    EXPECT_EQ(year, c.year) << c.text;
    DateParts d{};
    ASSERT_EQ(TextToDate(work, &d, c.text), kOk) << c.text;
    EXPECT_EQ(d.year, c.year) << c.text;
    DateTimeFields f{};
    ASSERT_EQ(ParseDateTimeFields(work, &f, c.text), kOk) << c.text;
    EXPECT_EQ(f.year, c.year) << c.text;
  }
}

TEST(DateTextTest, TextToDateChecksOnlyTheShapeAndTheDayBelow32) {
  struct Case {
    const char* text;
    int32_t rc;
    int day = 0, month = 0, year = 0;
  };
  // The calendar is not checked: 2024-02-30 passes and 2024-05-32 does not. Cut to eight bits,
  // month 257 would be 1, and cut to sixteen, year 40000 would be -25536, so such fields are
  // refused before they are stored.
  const Case cases[] = {
      {"2024-05-06", kOk, 6, 5, 2024},
      {"240506", kOk, 6, 5, 2024},
      {"20240506", kOk, 6, 5, 2024},
      {" 710506", kOk, 6, 5, 1971},
      {"2024-02-30", kOk, 30, 2, 2024},  // the value is refused later, when used as a date
      {"2024-05-06 10:30:00", kOk, 6, 5, 2024},
      // A date and time run together keeps its date, as the delimited form does.
      {"20240506103045", kOk, 6, 5, 2024},
      {"240506103045", kOk, 6, 5, 2024},
      {"20240506103045.25", kOk, 6, 5, 2024},
      {"2024-05-32", kInvalidDateFormat},
      {"20240532", kInvalidDateFormat},
      {"2024056", kInvalidDateFormat},
      {"2024050610", kInvalidDateFormat},
      {"20240506103045x", kInvalidDateFormat},
      {"-20240506", kInvalidDateFormat},
      // Year 0 is read as the delimited form reads it; DateToDouble refuses it.
      {"00000506", kOk, 6, 5, 0},
      {"0000-05-06", kOk, 6, 5, 0},
      {"10:30:00", kInvalidDateFormat},
      {"-2024-05-06", kInvalidDateFormat},
      {"2024-05", kInvalidDateFormat},
      // Fields the payload cannot hold would wrap into another date.
      {"2024-257-01", kInvalidDateFormat},
      {"40000-01-01", kInvalidDateFormat},
  };
  for (const Case& c : cases) {
    DateTextParts work;
    DateParts d{};
    ASSERT_EQ(TextToDate(work, &d, c.text), c.rc) << c.text;
    if (c.rc != kOk) continue;
    EXPECT_TRUE(d.day == c.day && d.month == c.month && d.year == c.year) << c.text;
  }
  DateParts d{};
  DateTextParts work;
  ASSERT_EQ(TextToDate(work, &d, "2024-02-30"), kOk);
  double v;
  EXPECT_EQ(DateToDouble(&v, d), kInvalidDateData);
}

TEST(DateTextTest, TextToTime) {
  struct Case {
    const char* text;
    int32_t rc;
    TimeParts t{};
  };
  const int8_t kNeg = kNegativeUnderOneDay;
  // Digits without colons are read from the right as hhmmss: 123 is 1:23, and 1003000 is
  // 100:30:00, stored as 4 days and 4 hours. Spans past 838:59:59 are clamped with kOk, but
  // minutes and seconds are checked first, so 99995959 is clamped and 99999999 refused. With a day
  // count 25 hours are refused; after a calendar date 30 hours become one day and 6. That date is
  // dropped, yet 2024-02-30 still fails.
  const Case cases[] = {
      {"10:30:00", kOk, {0, 30, 10, 0}},
      {"10:30", kOk, {0, 30, 10, 0}},
      {"10:30:00.999999", kOk, {0, 30, 10, 0}},
      {"-10:00:00", kOk, {0, 0, 10, kNeg}},
      {"-30:00:00", kOk, {0, 0, 6, -1}},
      {"839:00:00", kOk, {59, 59, 22, 34}},
      {"838:59:59", kOk, {59, 59, 22, 34}},
      {"25:00:00", kOk, {0, 0, 1, 1}},
      {"3 10:30:00", kOk, {0, 30, 10, 3}},
      {"-1 02:00:00", kOk, {0, 0, 2, -1}},
      {"40 00:00:00", kOk, {59, 59, 22, 34}},
      {"1 25:00:00", kInvalidDateData},
      {"1 10:60:00", kInvalidDateData},
      {"5", kOk, {5, 0, 0, 0}},
      {"123", kOk, {23, 1, 0, 0}},
      {"1003000", kOk, {0, 30, 4, 4}},
      {"99995959", kOk, {59, 59, 22, 34}},
      {"99999999", kInvalidDateData},
      {"1060", kInvalidDateData},
      {"16000", kInvalidDateData},
      {"10:60:00", kInvalidDateData},
      {"10:30:60", kInvalidDateData},
      {"10:30:00.1234567", kInvalidDateData},
      {"10:30:00:00:00", kInvalidDateFormat},
      {"2024-05-06 10:30:45", kOk, {45, 30, 10, 0}},
      {"2024-05-06 30:00:00", kOk, {0, 0, 6, 1}},
      {"2024-02-30 10:00:00", kInvalidDateData},
      {"2024-05-06 10:30", kOk, {0, 30, 10, 0}},
      {"2024-05-06 10:75", kInvalidDateData},
      {"2024-05-06T", kOk, {0, 0, 0, 0}},
      // A date and time run together gives its time; shorter digit runs are hhmmss.
      {"20240506103045", kOk, {45, 30, 10, 0}},
      {"240506103045.5", kOk, {45, 30, 10, 0}},
      {"20240230103045", kInvalidDateData},
      {"240506", kOk, {6, 5, 0, 1}},
      {"\"10\"", kInvalidDateFormat},
      {"abc", kInvalidDateFormat},
  };
  for (const Case& c : cases) {
    DateTextParts work;
    TimeParts t{};
    ASSERT_EQ(TextToTime(work, &t, c.text), c.rc) << c.text;
    if (c.rc != kOk) continue;
    // The days are compared along with the clock fields because they carry the sign: -10:00:00 and
    // 10:00:00 differ in nothing else.
    EXPECT_TRUE(t.second == c.t.second && t.minute == c.t.minute && t.hour == c.t.hour && t.days == c.t.days)
        << c.text << " gave days " << int{t.days} << " " << int{t.hour} << ":" << int{t.minute} << ":"
        << int{t.second};
  }
}

TEST(DateTextTest, TimeTextMicrosecondsReadsTheFractionOfEveryShape) {
  struct Case {
    const char* text;
    int32_t microseconds;
  };
  // The fraction comes back without a sign: -00:00:00.25 gives 250000. At the limit of 838:59:59
  // it is 0, whether the span was clamped, as 900:00:00.5 is, or written so.
  const Case cases[] = {
      {"10:30:00.5", 500000},       {"10:30:00.000002", 2},          {"-00:00:00.25", 250000},
      {"1 02:03:04.125", 125000},   {"2024-01-01 10:00:00.75", 750000}, {"10:30:00", 0},
      {"103000", 0},                {"838:59:59.5", 0},              {"900:00:00.5", 0},
      {"-838:59:59.5", 0},          {"240506103045.5", 500000},
  };
  for (const Case& c : cases) {
    DateTextParts work;
    TimeParts t{};
    ASSERT_EQ(TextToTime(work, &t, c.text), kOk) << c.text;
    // Must follow TextToTime on the same work: TimeParts has no field for a fraction, so t alone
    // could not supply it.
    EXPECT_EQ(TimeTextMicroseconds(work, t), c.microseconds) << c.text;
  }
}

TEST(DateTextTest, ParseDateTimeFields) {
  // This reader leaves gaps visible: a date alone has -1 for the time fields, and a time alone has
  // 0 for the date. A date whose time lacks a minute or second gives only the time. Digits after
  // the seconds of a long run are ignored: 7105061030459 is 1971-05-06 10:30:45 without the 9. An
  // hour of 99 passes in a time alone, while 25 after a date is refused.
  const DateTimeCase cases[] = {
      {"2024-05-06", kOk, 2024, 5, 6, -1, -1, -1, 0},
      {"2024-05-06T10", kOk, 0, 0, 0, 10, 0, 0, 0},
      {"2024-05-06 10:30", kOk, 0, 0, 0, 10, 30, 0, 0},
      {"2024-05-06 10:30:45", kOk, 2024, 5, 6, 10, 30, 45, 0},
      {"2024-05-06 10:30:45.25", kOk, 2024, 5, 6, 10, 30, 45, 250000},
      {"10:30:00.5", kOk, 0, 0, 0, 10, 30, 0, 500000},
      {"99:30:00", kOk, 0, 0, 0, 99, 30, 0, 0},  // not checked here
      {"240506103045", kOk, 2024, 5, 6, 10, 30, 45, 0},
      {"7105061030459", kOk, 1971, 5, 6, 10, 30, 45, 0},
      {"20240506103045", kOk, 2024, 5, 6, 10, 30, 45, 0},
      {" 20240506103045999", kOk, 2024, 5, 6, 10, 30, 45, 0},
      {"2024050610", kInvalidDateFormat},
      {"20240506", kOk, 2024, 5, 6, -1, -1, -1, 0},
      {"700506", kOk, 1970, 5, 6, -1, -1, -1, 0},
      {"240506103045.25", kOk, 2024, 5, 6, 10, 30, 45, 250000},
      {"20241306103045", kInvalidDateData},
      {"2024-13-06", kInvalidDateData},
      {"2024-05-06 25:00:00", kInvalidDateData},
      {"10:30", kInvalidDateFormat},
      {"-2024-05-06", kInvalidDateFormat},
  };
  for (const DateTimeCase& c : cases) {
    DateTextParts work;
    DateTimeFields f{};
    ASSERT_EQ(ParseDateTimeFields(work, &f, c.text), c.rc) << c.text;
    if (c.rc != kOk) continue;
    EXPECT_TRUE(f.year == c.year && f.month == c.month && f.day == c.day && f.hour == c.hour &&
                f.minute == c.minute && f.second == c.second && f.microsecond == c.micro)
        << c.text << " gave " << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute
        << ":" << f.second << "." << f.microsecond;
  }
}

TEST(DateTextTest, SplitRecordsPartsAndTimeIndex) {
  DateTextParts parts;
  ASSERT_EQ(SplitDateText(parts, "2024-05-06 10:30:45.000123"), kOk);
  EXPECT_EQ(parts.count, 7);
  EXPECT_EQ(parts.time_index, 3);
  EXPECT_STREQ(parts.parts[6], "000123");
  // The part keeps its leading zeros as text because the number alone loses the scale: 123 could
  // be .123 or .000123.
  EXPECT_EQ(DatePartValue(parts, 6), 123);
  // The length is given because the literal holds a zero byte: 5 characters, the zero and 7 more
  // make 13. Splitting ends at the zero, so only 10 and 30 are parts.
  ASSERT_EQ(SplitDateText(parts, std::string_view("10:30\0garbage", 13)), kOk);
  EXPECT_EQ(parts.count, 2);
  EXPECT_EQ(parts.time_index, 0);
  // An empty text splits without error; it is TextToDateTime that refuses it. The reused parts
  // must be reset, as the count was 2.
  ASSERT_EQ(SplitDateText(parts, ""), kOk);
  EXPECT_EQ(parts.count, 0);
  EXPECT_EQ(parts.time_index, -1);
  EXPECT_EQ(ValidateDayOfMonth(2, 29, true), kOk);
  EXPECT_EQ(ValidateDayOfMonth(2, 29, false), kInvalidDateData);
  // Month 13 is let through even with day 40, so this check does not replace one of the month.
  EXPECT_EQ(ValidateDayOfMonth(13, 40, false), kOk);
}

}  // namespace
}  // namespace trelun
