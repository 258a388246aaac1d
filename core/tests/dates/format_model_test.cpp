/*
 * Checks the format models that write datetimes and time spans as text and read datetimes from
 * text. NextFormatElement cuts one element at a time off a model. The writers put their text into
 * a ValueCell with memory from a pool, so the fixture supplies the pool and turns cells into
 * strings. Reading has two levels: ParseByFormat only collects fields, and ToDateByFormat also
 * demands a usable date or time and encodes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/dates/date_clock.h"
#include "core/dates/date_names.h"
#include "core/dates/format_element.h"
#include "core/dates/format_read.h"
#include "core/dates/format_write.h"
#include "core/memory/arena_pool.h"
#include "core/tests/dates/date_test_support.h"

namespace trelun {
namespace {

using Code = FormatElementCode;

using date_test::Encode;

// Thursday 2026-03-05 14:07:09.123456, day 64 of its year.
const double kSample = Encode(2026, 3, 5, 14, 7, 9, 123456);

class FormatModelTest : public testing::Test {
 protected:
  // The cell length counts the terminator, hence strlen plus one. The text is copied into the
  // returned string while the pool still exists.
  std::string ToChar(double value, const char* format) {
    ValueCell cell{};
    EXPECT_EQ(ToCharByFormat(pool_, value, format, cell), kOk) << format;
    EXPECT_EQ(cell.type, ValueType::Varchar);
    EXPECT_EQ(cell.owner, 0);
    EXPECT_EQ(cell.length, std::strlen(cell.Text()) + 1);
    return cell.Text();
  }
  // The text, "NULL", or "error N".
  std::string TimeFormat(TimeParts t, const char* format) {
    // The code is checked before the type, since errors and NULL are separate outcomes: some
    // elements fail the call, others turn the result into NULL.
    ValueCell cell{};
    const int32_t rc = FormatTimeValue(pool_, t, format, cell);
    if (rc != kOk) return "error " + std::to_string(rc);
    if (cell.type == ValueType::Null) return "NULL";
    return cell.Text();
  }

  // Supplies the memory for the cell texts; gtest builds a new fixture, and so a new pool, for
  // each test.
  CTrelunBufferPool pool_{4096};
};

TEST(FormatElementTest, SpellingsMapToCodes) {
  struct Case {
    const char* format;
    Code code;
    int consumed;
  };
  // The longest spelling wins: SSSSS is not read as SS, nor DDD as DD. A spelling that breaks off
  // does not fall back on a shorter one: DAX gives None though D is an element. Letter elements
  // ignore case, but after % case matters: %v and %V are different weeks.
  const Case cases[] = {
      {"YYYY", Code::Year, 4},        {"iyyy", Code::Year, 4},         {"%Y", Code::Year, 2},
      {"Y,YYY", Code::YearWithComma, 5}, {"YYY", Code::YearThreeDigits, 3}, {"YY", Code::YearTwoDigits, 2},
      {"Y-", Code::YearLastDigit, 1}, {"IW", Code::WeekIw, 2},         {"IYY", Code::YearThreeDigits, 3},
      {"IY", Code::YearTwoDigits, 2}, {"I", Code::YearLastDigit, 1},   {"A.D.", Code::EraDotted, 4},
      {"a.m.", Code::Meridian, 4},    {"AD", Code::Era, 2},            {"am", Code::Meridian, 2},
      {"B.C.", Code::EraDotted, 4},   {"bc", Code::Era, 2},            {"CC", Code::Century, 2},
      {"DAY", Code::WeekdayName, 3},  {"DAX", Code::None, 0},          {"DDD", Code::DayOfYear, 3},
      {"DD", Code::Day, 2},           {"DW", Code::WeekdayFromMonday0, 2}, {"Dy", Code::WeekdayAbbreviation, 2},
      {"D", Code::WeekdayFromSunday1, 1}, {"FF6", Code::Microsecond, 3}, {"FF3", Code::Millisecond, 3},
      {"FF", Code::Millisecond, 2},   {"F", Code::None, 0},            {"HH24", Code::Hour24, 4},
      {"HH12", Code::Hour12, 4},      {"HH", Code::Hour12, 2},         {"Hx", Code::Hour12, 2},
      {"H", Code::None, 0},           {"J", Code::JulianDay, 1},       {"MI", Code::Minute, 2},
      {"MM", Code::Month, 2},         {"Month", Code::MonthName, 5},   {"MON", Code::MonthAbbreviation, 3},
      {"M", Code::None, 0},           {"P.M.", Code::Meridian, 4},     {"PM", Code::Meridian, 2},
      {"Q", Code::Quarter, 1},        {"RM", Code::MonthRoman, 2},     {"RRRR", Code::YearRRRR, 4},
      {"RRR1", Code::None, 0},        {"RR", Code::YearRR, 2},         {"SCC", Code::Century, 3},
      {"SSSSS", Code::SecondsOfDay, 5}, {"SS", Code::Second, 2},       {"TS", Code::Time12, 2},
      {"T", Code::None, 0},           {"WW", Code::WeekOfYear, 2},     {"W", Code::WeekOfMonth, 1},
      {"%%", Code::Percent, 2},       {"%q", Code::None, 0},           {"%", Code::None, 0},
      {"%y", Code::YearPivot69, 2},   {"%v", Code::WeekIso, 2},        {"%V", Code::WeekSunday1, 2},
      {"x", Code::None, 0},           {"", Code::None, 0},
  };
  for (const Case& c : cases) {
    // NextFormatElement takes the cursor by reference and moves it past what it recognised; on
    // None it stays, so a caller has to step over the character itself.
    const char* cursor = c.format;
    EXPECT_EQ(NextFormatElement(cursor), c.code) << c.format;
    EXPECT_EQ(cursor - c.format, c.consumed) << c.format;
  }
}

TEST_F(FormatModelTest, ToCharWritesEveryElement) {
  struct Case {
    const char* format;
    const char* text;
  };
  // Thursday is 4 from Sunday as 0 (%w), 5 from Sunday as 1 (D) and 3 from Monday as 0 (DW). SSSSS
  // is 14 * 3600 + 7 * 60 + 9 = 50829. Quotes enclose literal text beside letter elements; beside
  // % elements they are copied and the text between is still read, so the y of year turns into 6.
  // In %q the % is copied and q is the quarter, 1.
  const Case cases[] = {
      {"YYYY", "2026"},   {"IYYY", "2026"},   {"%Y", "2026"},     {"%c", "3"},         {"MM", "03"},
      {"%m", "03"},       {"%e", "5"},       {"DD", "05"},       {"%d", "05"},         {"%k", "14"},       {"%k %l", "14 2"},
      {"HH24", "14"},     {"%H", "14"},       {"MI", "07"},       {"%i", "07"},         {"SS", "09"},
      {"%S", "09"},       {"%s", "09"},       {"FF6", "123456"},  {"%f", "123456"},     {"FF3", "123"},
      {"FF", "123"},      {"%y", "26"},       {"RR", "26"},       {"RRRR", "2026"},     {"HH", "02"},
      {"HH12", "02"},     {"%I", "02"},       {"%h", "02"},       {"%l", "2"},         {"DDD", "064"},
      {"%j", "064"},      {"AM", "PM"},       {"P.M.", "PM"},     {"%p", "PM"},         {"MON", "Mar"},
      {"%b", "Mar"},      {"MONTH", "March"}, {"%M", "March"},    {"RM", "\xE2\x85\xA2"}, {"TS", "02:07:09 PM"},
      {"%r", "02:07:09 PM"}, {"%T", "14:07:09"}, {"%D", "5th"},   {"SSSSS", "50829"},   {"DY", "Thu"},
      {"%a", "Thu"},      {"DAY", "Thursday"}, {"%W", "Thursday"}, {"%w", "4"},         {"D", "5"},
      {"%U", "09"},       {"%u", "10"},       {"%V", "09"},       {"%v", "10"},         {"WW", "10"},
      {"W", "1"},         {"%X", "2026"},     {"%x", "2026"},     {"CC", "21"},         {"SCC", "21"},
      {"Y", "6"},         {"I", "6"},         {"YY", "26"},       {"IY", "26"},         {"YYY", "026"},
      {"IYY", "026"},     {"Y,YYY", "2,026"}, {"J", "2461105"},   {"Q", "1"},           {"DW", "3"},
      {"IW", "10"},       {"AD", "AD"},       {"BC", "AD"},       {"A.D.", "A.D."},     {"%%", "%"},
      {"%q", "%1"},       {"%z", "%z"},       {"", ""},
      {"YYYY-MM-DD HH24:MI:SS.FF6", "2026-03-05 14:07:09.123456"},
      {"Dy, DD Mon YYYY", "Thu, 05 Mar 2026"},
      {"%W %D %M %Y", "Thursday 5th March 2026"},
      {"yyyy\" year \"mm", "2026 year 03"},
      {"%Y\" year \"%m", "2026\" 6ear \"03"},
      {"\"xx\"", "\"xx\""},  // no elements: the quotes are ordinary characters
  };
  for (const Case& c : cases) EXPECT_EQ(ToChar(kSample, c.format), c.text) << c.format;
}

TEST_F(FormatModelTest, ToCharHoursMonthsAndYearsAtTheirEdges) {
  // Hours 0 and 12 are both 12 on the short clock; only the meridian tells them apart.
  EXPECT_EQ(ToChar(Encode(2026, 1, 1, 0, 0, 0), "HH AM"), "12 AM");
  EXPECT_EQ(ToChar(Encode(2026, 1, 1, 12, 0, 0), "HH AM"), "12 PM");
  EXPECT_EQ(ToChar(Encode(2026, 1, 1, 13, 0, 0), "HH AM"), "01 PM");
  // Roman months are the single characters from U+2160 on, so October is U+2169 and its last UTF-8
  // byte is 0xA0 + 9.
  EXPECT_EQ(ToChar(Encode(2026, 10, 1), "RM"), "\xE2\x85\xA9");
  EXPECT_EQ(ToChar(Encode(2026, 12, 1), "RM"), "\xE2\x85\xAB");
  EXPECT_EQ(ToChar(Encode(2026, 3, 1), "%D %D"), "1st 1st");
  EXPECT_EQ(ToChar(Encode(2026, 3, 22), "%D"), "22nd");
  EXPECT_EQ(ToChar(Encode(2026, 3, 23), "%D"), "23rd");
  EXPECT_EQ(ToChar(Encode(2026, 3, 11), "%D"), "11th");
  EXPECT_EQ(ToChar(Encode(2026, 3, 7), "W"), "2");
  EXPECT_EQ(ToChar(Encode(2026, 12, 31), "DDD Q WW"), "365 4 53");
  // Years outside four digits are written in full, where DateTimeToText clamps them to 0000 and
  // 9999.
  EXPECT_EQ(ToChar(Encode(12026, 1, 1), "YYYY"), "12026");
  EXPECT_EQ(ToChar(Encode(-44, 3, 15), "YYYY"), "-44");
  // The fraction is cut, not rounded, so three digits cannot overflow to 1000.
  EXPECT_EQ(ToChar(Encode(2026, 1, 1, 0, 0, 0, 999999), "FF3"), "999");
  // The Julian day is the day number plus 2415019: 36526 gives 2451545.
  EXPECT_EQ(ToChar(Encode(2000, 1, 1), "J"), "2451545");
}

// A value without a calendar date gives NULL; the largest day numbers that
// still decode write their fields.
TEST_F(FormatModelTest, ToCharOfAValueBeyondTheDayRangeIsNull) {
  // -2147483649.0, one day below the range, is the zero date (zero_date.h):
  // the first value below it stands for the values beyond the range.
  const double no_date[] = {-1e12, 1e12, 2147483648.0, -2147483650.0, std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (double v : no_date) {
    // Names are looked up at month - 1, and a value below the range decodes to month 0, which
    // would read in front of the table. NULL has to be settled before an element is written, even
    // for an empty format.
    for (const char* format : {"%M", "%b", "%W %a", "MONTH MON RM", "YYYY-MM-DD", ""}) {
      ValueCell cell{};
      ASSERT_EQ(ToCharByFormat(pool_, v, format, cell), kOk) << v << " " << format;
      EXPECT_EQ(cell.type, ValueType::Null) << v << " " << format;
    }
  }
  // The fraction does not count towards the range: the whole parts are 2147483647 and -2147483648,
  // the outermost 32-bit values.
  for (double v : {2147483647.5, -2147483648.5}) {
    int32_t year, month, day;
    EXPECT_EQ(DecodeDate(v, &year, &month, &day), kOk);
    EXPECT_EQ(ToChar(v, "%M"), kMonthNames[month - 1]) << v;
  }
}

TEST_F(FormatModelTest, ToCharStopsAfterTheElementThatPasses256Bytes) {
  // MONTH stands at 254, so the text is 254 bytes before it and 259 after. The element is written
  // whole, then writing stops and the 41 remaining x are dropped.
  std::string format(300, 'x');
  format.replace(254, 5, "MONTH");
  const std::string text = ToChar(kSample, format.c_str());
  EXPECT_EQ(text, std::string(254, 'x') + "March");
}

TEST_F(FormatModelTest, ToCharReportsAnExhaustedPool) {
  // Refuses each request, so both writers meet a null from Alloc and must report it instead of
  // writing through it.
  class EmptyPool : public CTrelunBufferPool {
   public:
    void* Alloc(uint32_t) override { return nullptr; }
  } empty;
  ValueCell cell{};
  EXPECT_EQ(ToCharByFormat(empty, kSample, "YYYY", cell), kOutOfMemory);
  TimeParts t{1, 2, 3, 0};
  EXPECT_EQ(FormatTimeValue(empty, t, "%H", cell), kOutOfMemory);
}

TEST_F(FormatModelTest, TimeFormatWritesSpans) {
  const TimeParts long_span{7, 5, 4, 4};  // 100:05:07
  const TimeParts short_negative{0, 30, 0, kNegativeUnderOneDay};
  const TimeParts negative{9, 8, 2, -1};  // -26:08:09
  struct Case {
    TimeParts time;
    const char* format;
    const char* text;
  };
  // long_span is 4 * 24 + 4 = 100 hours. %H, %k and HH24 write them all; the 12-hour elements, %r
  // and %T use just the hour of the day, 4. TimeParts has no fraction, so %f and FF write zeros.
  // short_negative has no hours to bear a sign, yet %H writes -00.
  const Case cases[] = {
      {long_span, "%H:%i:%s", "100:05:07"},
      {long_span, "%k|HH24|MI|SS|%S", "100|100|05|07|07"},
      {long_span, "%h %I %l HH HH12 %k", "04 04 4 04 04 100"},
      {long_span, "%r", "04:05:07 AM"},
      {long_span, "TS", "04:05:07 AM"},
      {TimeParts{7, 5, 16, 0}, "%r", "04:05:07 PM"},
      {TimeParts{0, 0, 12, 0}, "%h", "12"},
      // The meridian of the hour of the day the span ends in.
      {TimeParts{9, 5, 13, 0}, "%h:%i %p", "01:05 PM"},
      {long_span, "%l %p AM", "4 AM AM"},
      {TimeParts{0, 0, 12, 0}, "%p", "PM"},
      {long_span, "%T", "04:05:07"},
      {long_span, "%f FF6 FF3 FF", "000000 000000 000 000"},
      {long_span, "%% x", "% x"},
      {short_negative, "%H:%i", "-00:30"},
      {negative, "%H:%i:%s", "-26:08:09"},
      {TimeParts{0, 0, 0, 0}, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeFormat(c.time, c.format), c.text) << c.format;
  // A span has no calendar date, so these elements turn the result into NULL while the call itself
  // succeeds.
  const char* null_formats[] = {"%Y", "YYYY", "%c", "%e", "%y", "RR", "RRRR", "DDD", "MM", "DD",
                                "MON", "MONTH", "RM", "%D", "DY", "DAY", "%w", "D", "%U", "%u", "%V", "%v",
                                "WW", "W", "%X", "%x", "CC", "Y", "YY", "YYY", "Y,YYY", "J", "Q", "DW"};
  for (const char* f : null_formats) EXPECT_EQ(TimeFormat(long_span, f), "NULL") << f;
  // These four fail the call with an error instead of giving NULL, so a caller must be ready for
  // both.
  const char* error_formats[] = {"SSSSS", "IW", "AD", "A.D."};
  for (const char* f : error_formats) EXPECT_EQ(TimeFormat(long_span, f), "error 1504") << f;
}

struct ReadCase {
  const char* text;
  const char* format;
  int32_t rc;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micro = 0;
};

TEST(FormatReadTest, ToDateReadsByTheModel) {
  // YY takes its century from CurrentCenturyBase, so the expected years are built from c instead
  // of being written out: with c = 20, 24 is 2024.
  const int32_t c = CurrentCenturyBase();
  // A time alone lands on 2017-03-20. DDD counts from 1: day 60 of 2024 is 31 + 29, February 29.
  // The meridian in the text decides, not the one in the model, so 12:00:00 AM by PM is hour 0;
  // beside a meridian hours 13 and 0 are refused. FF reads its digits as milliseconds, so 5 is
  // 5000 microseconds, while %f reads a fraction, so 5 is 500000. A null or empty model falls back
  // on reading without one.
  const ReadCase cases[] = {
      {"2024-05-06 17:30:00", "YYYY-MM-DD HH24:MI:SS", kOk, 2024, 5, 6, 17, 30, 0},
      {"2024-05-06 17:30:00", "YYYY-MM-DD HH24", kInvalidDateFormat},
      {"10:30:00", "HH24:MI:SS", kOk, 2017, 3, 20, 10, 30, 0},
      {"2024 060", "YYYY DDD", kOk, 2024, 2, 29},
      {"2024 366 23:59:59", "YYYY DDD HH24:MI:SS", kOk, 2024, 12, 31, 23, 59, 59},
      {"2023 366", "YYYY DDD", kInvalidDateData},
      {"05-Mar-24", "DD-MON-YY", kOk, 100 * c + 24, 3, 5},
      {"5-mar-24", "DD-Mon-YY", kOk, 100 * c + 24, 3, 5},
      {"xyz 2024-03-06", "MON YYYY-MM-DD", kOk, 2024, 3, 6},
      {"March 6, 2024", "MONTH DD, YYYY", kOk, 2024, 3, 6},
      {"JUNE 2024 15", "month yyyy dd", kOk, 2024, 6, 15},
      {"06/05/2024 17:30:45.5", "%d/%m/%Y %H:%i:%s.%f", kOk, 2024, 5, 6, 17, 30, 45, 500000},
      {"2024-05-06 17:30:45.5", "YYYY-MM-DD HH24:MI:SS.FF", kOk, 2024, 5, 6, 17, 30, 45, 5000},
      {"2024-05-06 17:30:45.123456", "YYYY-MM-DD HH24:MI:SS.FF6", kOk, 2024, 5, 6, 17, 30, 45, 123456},
      {"12:00:00 PM", "HH:MI:SS PM", kOk, 2017, 3, 20, 12, 0, 0},
      {"12:00:00 AM", "HH:MI:SS PM", kOk, 2017, 3, 20, 0, 0, 0},
      {"13:00:00 PM", "HH:MI:SS PM", kInvalidDateFormat},
      {"00:00:00 AM", "HH:MI:SS AM", kInvalidDateFormat},
      {"2024-05-06 02:30:00 pm", "YYYY-MM-DD HH12:MI:SS A.M.", kOk, 2024, 5, 6, 14, 30, 0},
      {"2024-05-06 10:30:00", "YYYY-MM-DD HH:MI:SS", kOk, 2024, 5, 6, 10, 30, 0},
      {"02:07:09 PM 2026-03-05", "TS YYYY-MM-DD", kOk, 2026, 3, 5, 14, 7, 9},
      {"02 : 07 :09 PM 2026-03-05", "%r YYYY-MM-DD", kOk, 2026, 3, 5, 14, 7, 9},
      {"14:07:09 2026-03-05", "%T YYYY-MM-DD", kOk, 2026, 3, 5, 14, 7, 9},
      {"Wednesday 2024-03-06", "DAY YYYY-MM-DD", kOk, 2024, 3, 6},
      {"Someday 2024-03-06", "DAY YYYY-MM-DD", kInvalidDateFormat},
      {"Thu 2026-03-05 4 5 10 10 2 1 3 09 10 2026 2026 21 6 026 2461105",
       "DY YYYY-MM-DD %w D %u %v W Q DW %U WW %X %x CC Y YYY J", kOk, 2026, 3, 5},
      {"1 2024-03-06 10", "%e YYYY-MM-DD %k", kInvalidDateFormat},  // hour without minute and second
      {"-0044-03-15", "YYYY-MM-DD", kOk, -44, 3, 15},
      {"2,024-03-06", "Y,YYY-MM-DD", kOk, 2024, 3, 6},
      {"99-03-06", "%y-%m-%d", kOk, 1999, 3, 6},
      {"69-03-06", "%y-%m-%d", kOk, 2069, 3, 6},
      {"2024-03-06", "YYYY-MM-DD RM", kOk, 2024, 3, 6},  // the text ends first
      {"2024-03-06 III", "YYYY-MM-DD RM", kInvalidDateFormat},
      {"5th", "%D", kInvalidDateFormat},
      {"50829", "SSSSS", kInvalidDateFormat},
      {"10", "IW", kInvalidDateFormat},
      {"AD", "AD", kInvalidDateFormat},
      {"2024-03-06", "YYYY-MM-DD%%", kOk, 2024, 3, 6},
      {"x2024-03-06", "YYYY-MM-DD", kInvalidDateFormat},
      {"2024-02-30", "YYYY-MM-DD", kInvalidDateData},
      {"2024", "YYYY", kInvalidDateFormat},
      {"", "YYYY", kInvalidDateFormat},
      {"2024-05-06 10:30:00", "", kOk, 2024, 5, 6, 10, 30, 0},
      {"2024-05-06", nullptr, 0, 2024, 5, 6},
      {"20240506", nullptr, 0, 2024, 5, 6},
      {"700506103045.5", "", kOk, 1970, 5, 6, 10, 30, 45, 500000},
      {"10:30:00.25", nullptr, 0, 2017, 3, 20, 10, 30, 0, 250000},
      {"10:30", nullptr, kInvalidDateFormat},
  };
  for (const ReadCase& k : cases) {
    double v = 1;
    ASSERT_EQ(ToDateByFormat(&v, k.text, k.format), k.rc) << k.text << " by " << (k.format ? k.format : "null");
    if (k.rc != 0) continue;
    EXPECT_EQ(v, Encode(k.year, k.month, k.day, k.hour, k.minute, k.second, k.micro))
        << k.text << " by " << (k.format ? k.format : "null");
  }
}

TEST(FormatReadTest, CenturyRulesOfTwoDigitYears) {
  const int32_t c = CurrentCenturyBase();
  struct Case {
    const char* text;
    const char* format;
    int32_t rc;
    int32_t year = 0;
  };
  // With c = 20, RR turns 49 into 2049 but 50 into 1950, since 50 and up belong to the century
  // before. RR refuses the four digits of 2024, while RRRR takes them as written and puts 24 in
  // the current century.
  const Case cases[] = {
      {"75", "RR", kOk, 100 * (c - 1) + 75}, {"25", "RR", kOk, 100 * c + 25},   {"49", "RR", kOk, 100 * c + 49},
      {"50", "RR", kOk, 100 * (c - 1) + 50}, {"2024", "RR", kInvalidDateFormat}, {"2024", "RRRR", kOk, 2024},
      {"24", "RRRR", kOk, 100 * c + 24},     {"2,024", "Y,YYY", kOk, 2024},     {"24", "YY", kOk, 100 * c + 24},
      {"7", "YY", kOk, 100 * c + 7},         {"x", "YY", kInvalidDateFormat},
  };
  for (const Case& k : cases) {
    DateTimeFields f{};
    ASSERT_EQ(ParseByFormat(&f, k.text, k.format), k.rc) << k.text << " by " << k.format;
    if (k.rc == kOk) {
      EXPECT_EQ(f.year, k.year) << k.text << " by " << k.format;
    }
  }
  // An empty text is no error at this level: year stays 0, and hour, minute and second are -1 for
  // unset. f starts zeroed, so the -1 must come from ParseByFormat. ToDateByFormat refuses the
  // same text and model.
  DateTimeFields f{};
  ASSERT_EQ(ParseByFormat(&f, "", "YYYY"), kOk);
  EXPECT_TRUE(f.year == 0 && f.hour == -1 && f.minute == -1 && f.second == -1 && f.day_of_year == 0);
}

}  // namespace
}  // namespace trelun
