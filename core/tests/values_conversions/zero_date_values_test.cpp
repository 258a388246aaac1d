// The zero date through the value layer: which texts read as it, how it
// shows, orders and converts, and what the date fields of it are.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/dates/date_text.h"
#include "core/dates/date_text_parse.h"
#include "core/dates/format_write.h"
#include "core/dates/zero_date.h"
#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/conversions/conversion_dates.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/operators/date_fields.h"

namespace trelun {
namespace {

using namespace testing;

ValueCell ZeroDate() { return DateCell(DateParts{0, 0, 0}); }
ValueCell ZeroDateTime() { return DoubleCell(kZeroDateTime, ValueType::DateTime); }

// What each text reads as, as a DATETIME and as a DATE cell: "zero", NULL,
// or the value's default text.
std::string Read(const char* text, ValueType target) {
  ValueCell cell{};
  ParseDateTextValue(text, static_cast<uint32_t>(std::char_traits<char>::length(text)), target, cell);
  if (cell.type == ValueType::Null) return "NULL";
  if (HoldsZeroDate(cell)) return "zero";
  char buffer[kDateTimeTextSize];
  if (cell.type == ValueType::Date) {
    DateToText(DatePartsOf(cell), buffer);
  } else {
    DateTimeToText(cell.Double(), buffer, 0);
  }
  return buffer;
}

TEST(ZeroDateValues, TextsOfZerosReadAsTheZeroDateAndOthersDoNot) {
  const struct {
    const char* text;
    const char* as_datetime;
    const char* as_date;
  } cases[] = {
      {"0000-00-00", "zero", "zero"},
      {"0000-00-00 00:00:00", "zero", "zero"},
      {"0000-00-00 00:00:00.000000", "zero", "zero"},
      {"00000000", "zero", "zero"},
      {"00000000000000", "zero", "zero"},
      {"0", "zero", "zero"},  // the number 0 stored into a date column comes as this text
      {"0000-00-00T00:00:00", "zero", "zero"},
      // A time of day alone stands on its own date, never the zero date.
      {"00:00:00", "2017-03-20 00:00:00", "NULL"},
      {" 00:00:00", "2017-03-20 00:00:00", "NULL"},
      {"  0000-00-00", "zero", "zero"},
      {"0000-00-01", "NULL", "0000-00-01"},
      {"0000-00-00 00:00:01", "NULL", "zero"},  // a DATE does not read the time
      {"", "NULL", "NULL"},
      {"2020-01-02", "2020-01-02 00:00:00", "2020-01-02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Read(c.text, ValueType::DateTime), c.as_datetime);
    EXPECT_EQ(Read(c.text, ValueType::Date), c.as_date);
  }
  EXPECT_TRUE(IsZeroDateText(std::string_view("0000-00-00\0garbage", 18))) << "text ends at a NUL";
  EXPECT_FALSE(IsZeroDateText("00:00"));
}

TEST(ZeroDateValues, ShowsAsZerosAndSitsBelowEveryDay) {
  char buffer[kDateTimeTextSize];
  DateTimeToText(kZeroDateTime, buffer, 6);
  EXPECT_STREQ(buffer, "0000-00-00 00:00:00.000000");
  DateToText(DateParts{0, 0, 0}, buffer);
  EXPECT_STREQ(buffer, "0000-00-00");
  // The day numbers the decoders read all lie above it, so keys and
  // comparisons of DATETIME doubles put it first.
  double lowest = 0;
  ASSERT_EQ(EncodeDateTime(&lowest, -9999, 1, 1, 0, 0, 0, 0), 0);
  EXPECT_LT(kZeroDateTime, lowest);
  EXPECT_LT(kZeroDateTime, -2147483648.0);
  double back = 0;
  ASSERT_EQ(DateToDouble(&back, DateParts{0, 0, 0}), 0);
  EXPECT_EQ(back, kZeroDateTime);
  DateParts date{1, 1, 1};
  ASSERT_TRUE(DayNumberToDate(kZeroDateTime, &date));
  EXPECT_TRUE(IsZeroDate(date));
}

constexpr const char* kBelow = "<";
constexpr const char* kAbove = ">";
constexpr const char* kEqual = "=";

std::string Order(const ValueCell& a, const ValueCell& b) {
  std::string holds;
  if (CompareLess(a, b) == 1) holds += "<";
  if (CompareEqual(a, b) == 1) holds += "=";
  if (CompareGreater(a, b) == 1) holds += ">";
  return holds;
}

TEST(ZeroDateValues, ComparesBelowEveryRealDateWhateverItsForm) {
  const struct {
    ValueCell a;
    ValueCell b;
    const char* holds;
  } pairs[] = {
      {ZeroDate(), ZeroDateTime(), kEqual},
      {ZeroDate(), TextCell("0000-00-00"), kEqual},
      {ZeroDateTime(), TextCell("0000-00-00 00:00:00"), kEqual},
      {ZeroDateTime(), TextCell("0000-00-00"), kEqual},
      {ZeroDate(), DateCell(1000, 1, 1), kBelow},
      {ZeroDate(), DateTimeCell(1000, 1, 1), kBelow},
      {ZeroDateTime(), DateTimeCell(1000, 1, 1), kBelow},
      {ZeroDateTime(), TextCell("1500-01-01"), kBelow},
      {ZeroDate(), TextCell("1500-01-01"), kBelow},
      {DateTimeCell(2020, 1, 1), ZeroDate(), kAbove},
      {ZeroDateTime(), IntCell(0), kEqual},  // a date against a number compares its digits
      {ZeroDate(), IntCell(0), kEqual},
      // Text that is no date stands for the zero date: below 1500 too (it
      // stood for 1899-12-30 and compared above every earlier day).
      {DateCell(1500, 1, 1), TextCell("tomorrow"), kAbove},
      {DateTimeCell(1500, 1, 1), TextCell("tomorrow"), kAbove},
      {ZeroDate(), TextCell("tomorrow"), kEqual},
  };
  for (size_t i = 0; i < std::size(pairs); ++i) {
    EXPECT_EQ(Order(pairs[i].a, pairs[i].b), pairs[i].holds)
        << "pair " << i << ": " << Show(pairs[i].a) << " against " << Show(pairs[i].b);
  }
}

TEST(ZeroDateValues, ConvertsToZeroAndItsFieldsAreZeroButItHasNoWeekday) {
  int64_t number = -1;
  ASSERT_TRUE(TemporalNumber(ZeroDateTime(), number));
  EXPECT_EQ(number, 0);
  ASSERT_TRUE(TemporalNumber(ZeroDate(), number));
  EXPECT_EQ(number, 0);

  CTrelunBufferPool pool;
  ValueCell as_date{};
  ASSERT_EQ(ConvertValueTo(ZeroDateTime(), &pool, ValueType::Date, as_date, false), 0);
  EXPECT_TRUE(HoldsZeroDate(as_date)) << Show(as_date);
  ValueCell as_datetime{};
  ASSERT_EQ(ConvertValueTo(ZeroDate(), &pool, ValueType::DateTime, as_datetime, false), 0);
  EXPECT_TRUE(HoldsZeroDate(as_datetime)) << Show(as_datetime);

  const struct {
    DatePartKind kind;
    bool null;
  } parts[] = {
      {DatePartKind::Year, false},      {DatePartKind::Month, false},   {DatePartKind::Day, false},
      {DatePartKind::Quarter, false},   {DatePartKind::Hour, false},    {DatePartKind::Microsecond, false},
      {DatePartKind::DayOfWeek, true},  {DatePartKind::Weekday, true},  {DatePartKind::DayOfYear, true},
      {DatePartKind::IsoWeek, true},
  };
  for (const auto& p : parts) {
    SCOPED_TRACE(static_cast<int>(p.kind));
    ValueCell result{};
    ASSERT_EQ(DatePartOf(pool, kZeroDateTime, static_cast<int32_t>(p.kind), result), 0);
    if (p.null) {
      EXPECT_EQ(result.type, ValueType::Null);
    } else {
      ASSERT_EQ(result.type, ValueType::Int);
      EXPECT_EQ(result.Int(), 0);
    }
  }
}

// DATE_FORMAT shows the zero date's fields as zeros; an element it has no
// value for (a name, a weekday, a week) makes the whole result NULL.
TEST(ZeroDateValues, FormatsShowZerosOrNothing) {
  CTrelunBufferPool pool;
  const struct {
    const char* format;
    const char* shown;  // null: NULL
  } cases[] = {
      {"%Y-%m-%d %H:%i:%s.%f", "0000-00-00 00:00:00.000000"},
      {"%y/%c/%e %T %%", "00/0/0 00:00:00 %"},
      {"%Y %W", nullptr},
      {"%a", nullptr},
      {"%M", nullptr},
      {"%U", nullptr},
      {"%j", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ValueCell result{};
    ASSERT_EQ(ToCharByFormat(pool, kZeroDateTime, c.format, result, FormatModel::kPercentOnly), 0);
    if (c.shown == nullptr) {
      EXPECT_EQ(result.type, ValueType::Null);
    } else {
      ASSERT_EQ(result.type, ValueType::Varchar);
      EXPECT_EQ(std::string(result.Text(), std::strlen(result.Text())), c.shown);
    }
    result.ReleaseBuffer();
  }
}

}  // namespace
}  // namespace trelun
