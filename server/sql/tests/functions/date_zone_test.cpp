// FROM_UNIXTIME and UNIX_TIMESTAMP in the host zone, each test under a zone
// of its own (POSIX rules, so that no zone files are needed), the process's
// zone restored after it.
#include <gtest/gtest.h>

#include <string>

#include "core/dates/day_number.h"
#include "core/dates/time_zone.h"
#include "platform/tests/support/time_zone_scope.h"
#include "server/sql/tests/functions/date_calls.h"

namespace trelun {
namespace {

using testing::DecimalCell;
using testing::TextCell;
namespace fc = function_code;

constexpr const char* kUtc = "UTC0";
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kKolkata = "IST-5:30";
constexpr int64_t kStartOf2024 = 1704067200;           // 2024-01-01 00:00:00 UTC
constexpr int64_t kBerlinSpringForward = 1711846800;   // 2024-03-31 01:00:00 UTC
constexpr int64_t kTicksOf1970 = 116444736000000000LL;  // FILETIME of 1970-01-01

class ZoneCalls : public testing::DateCalls {
 protected:
  static void UseZone(const char* zone) { trelun::testing::TimeZoneScope::Use(zone); }

 private:
  trelun::testing::TimeZoneScope zone_;
};

TEST_F(ZoneCalls, UtcShowsMysqlsFiguresAndTheRangeEnds) {
  UseZone(kUtc);
  EXPECT_EQ(Shown(fc::kFromUnixtime, {DecimalCell("1.9")}), "1970-01-01 00:00:01.9:DATETIME");
  EXPECT_EQ(Shown(fc::kFromUnixtime, {IntCell(86399)}), "1970-01-01 23:59:59:DATETIME");
  EXPECT_EQ(Shown(fc::kFromUnixtime, {IntCell(86399), TextCell("%Y %H:%i")}), "1970 23:59:VARCHAR");
  EXPECT_EQ(Shown(fc::kFromUnixtime, {IntCell(-1)}), "NULL");
  // Text and numbers with a fraction give a DECIMAL of the fraction digits
  // they hold (at most six), whole moments an INT.
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TextCell("2038-01-19 03:14:07")}), "2147483647:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TextCell("2038-01-19 03:14:08")}), "0:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TextCell("1969-12-31 23:59:59")}), "0:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TextCell("abc")}), "NULL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TextCell("2020-01-01 00:00:00.5")}), "1577836800.5:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TextCell("2020-01-01 00:00:01.250")}), "1577836801.250:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TextCell("2038-01-19 03:14:08.5")}), "0.0:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {DecimalCell("20200101000000.25")}), "1577836800.25:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {DecimalCell("20200101000000")}), "1577836800:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {DoubleCell(20200101000000.5, ValueType::Double)}), "1577836800.500000:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {BigintCell(20200101000000)}), "1577836800:INT");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {IntCell(20200101)}), "1577836800:INT");
  session_.statement_instant = kTicksOf1970 + 1234567 * 10000000LL;
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TypeOnlyCell(ValueType::AbsentOperand)}), "1234567:INT");
}

// A DATETIME argument gives the fraction digits its type declares, which
// the binder puts in the call's sub-code (a DATETIME(3) column: 3).
TEST_F(ZoneCalls, UnixTimestampOfADatetimeShowsItsDeclaredDigits) {
  UseZone(kUtc);
  const auto moment = [](int year, int second, int microsecond) {
    DateTimeValue value = 0;
    EXPECT_EQ(EncodeDateTime(&value, year, 1, 1, 0, 0, second, microsecond), kOk);
    return trelun::DoubleCell(value, ValueType::DateTime);
  };
  struct Case {
    ValueCell moment;
    uint8_t digits;
    const char* shown;
  } const cases[] = {
      {moment(2020, 0, 123000), 0, "1577836800:INT"},
      {moment(2020, 0, 123000), 3, "1577836800.123:DECIMAL"},
      {moment(2020, 0, 123000), 6, "1577836800.123000:DECIMAL"},
      {moment(2020, 1, 0), 1, "1577836801.0:DECIMAL"},
      {moment(2020, 59, 999999), 6, "1577836859.999999:DECIMAL"},
      {moment(1969, 0, 500000), 2, "0.00:DECIMAL"},  // before 1970: 0, still with its digits
      {moment(2040, 0, 250000), 3, "0.000:DECIMAL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(fc::kUnixTimestamp, {c.moment}, c.digits), c.shown) << int(c.digits);
  }
}

// CONVERT_TZ takes SYSTEM for the host zone at the instant, as a MySQL
// without zone tables does; a named zone is NULL there as here.
TEST_F(ZoneCalls, ConvertTzReadsTheSystemZoneAtTheInstant) {
  UseZone(kBerlin);
  const auto convert = [this](const char* moment, const char* from, const char* to) {
    return Shown(fc::kConvertTz, {TextCell(moment), TextCell(from), TextCell(to)});
  };
  EXPECT_EQ(convert("2024-03-31 03:00:00", "SYSTEM", "+00:00"), "2024-03-31 01:00:00:DATETIME");
  EXPECT_EQ(convert("2024-03-31 01:59:59", "system", "+00:00"), "2024-03-31 00:59:59:DATETIME");
  EXPECT_EQ(convert("2024-07-01 12:00:00", "+00:00", "SYSTEM"), "2024-07-01 14:00:00:DATETIME");
  EXPECT_EQ(convert("2024-01-01 12:00:00", "+05:30", "SYSTEM"), "2024-01-01 07:30:00:DATETIME");
  EXPECT_EQ(convert("2024-07-01 12:00:00", "SYSTEM", "SYSTEM"), "2024-07-01 12:00:00:DATETIME");
  // Outside the TIMESTAMP range the value stays as it is.
  EXPECT_EQ(convert("1960-01-01 00:00:00", "SYSTEM", "+00:00"), "1960-01-01 00:00:00:DATETIME");
  EXPECT_EQ(convert("2024-07-01 12:00:00", "Europe/Berlin", "+00:00"), "NULL");
  EXPECT_EQ(convert("2024-07-01 12:00:00", "+00:00", "+01:00"), "2024-07-01 13:00:00:DATETIME");
}

TEST_F(ZoneCalls, BerlinSkipsTheSpringHourAndRoundTripsEveryOtherHourOf2024) {
  UseZone(kBerlin);
  EXPECT_EQ(Shown(fc::kFromUnixtime, {BigintCell(kBerlinSpringForward - 1)}), "2024-03-31 01:59:59:DATETIME");
  EXPECT_EQ(Shown(fc::kFromUnixtime, {BigintCell(kBerlinSpringForward)}), "2024-03-31 03:00:00:DATETIME");
  int changed = 0;
  for (int64_t instant = kStartOf2024; instant < kStartOf2024 + 366 * 86400; instant += 3600) {
    const int32_t offset = LocalOffsetSecondsAt(instant);
    if (LocalOffsetSecondsAt(instant - 3600) != offset || LocalOffsetSecondsAt(instant + 3600) != offset) {
      ++changed;  // next to a change the local hour is skipped or repeated
      continue;
    }
    std::vector<ValueCell> args{BigintCell(instant)};
    ValueCell local{};
    ASSERT_EQ(Call(fc::kFromUnixtime, args, local), kOk);
    ASSERT_EQ(local.type, ValueType::DateTime);
    std::vector<ValueCell> back{local};
    ValueCell seconds{};
    ASSERT_EQ(Call(fc::kUnixTimestamp, back, seconds), kOk);
    ASSERT_EQ(seconds.Int(), instant) << instant;
  }
  EXPECT_EQ(changed, 4);  // two hours on each side of the two changes
}

TEST_F(ZoneCalls, KolkataHasItsHalfHourOffset) {
  UseZone(kKolkata);
  EXPECT_EQ(Shown(fc::kFromUnixtime, {IntCell(0)}), "1970-01-01 05:30:00:DATETIME");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TextCell("1970-01-01 05:30:00")}), "0:DECIMAL");
  EXPECT_EQ(Shown(fc::kUnixTimestamp, {TextCell("2024-06-01 12:00:00")}), "1717223400:DECIMAL");
}

}  // namespace
}  // namespace trelun
