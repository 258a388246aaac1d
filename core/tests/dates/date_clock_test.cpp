#include "core/dates/date_clock.h"

#include <gtest/gtest.h>

#include <string>

#include "core/dates/time_zone.h"
#include "platform/tests/support/time_zone_scope.h"
#include "platform/clock.h"

namespace trelun {
namespace {

constexpr int64_t kFileTimeOf1970 = 116444736000000000LL;
// 2024-07-01 00:00:00 UTC.
constexpr int64_t kFileTimeOfJuly2024 = kFileTimeOf1970 + 1719792000LL * 10000000LL;

// Runs a test in a POSIX time zone and restores the process's zone after it.
class ZoneTest : public ::testing::Test {
 protected:
  static void UseZone(const char* zone) { trelun::testing::TimeZoneScope::Use(zone); }

 private:
  trelun::testing::TimeZoneScope zone_;
};

TEST_F(ZoneTest, UnixEpochIsDay25569PlusTheZoneOffset) {
  UseZone("UTC-8");  // POSIX signs: eight hours east of UTC
  EXPECT_EQ(FileTimeToDateTime(kFileTimeOf1970), 25569 + 8 / 24.0);
  UseZone("UTC0");
  EXPECT_EQ(FileTimeToDateTime(kFileTimeOf1970), 25569.0);
  // 12:34:56.123456 and 7 ticks: the ticks below a microsecond are dropped.
  const int64_t ticks = ((12 * 3600 + 34 * 60 + 56) * 1000000LL + 123456) * 10 + 7;
  int32_t y, m, d, h, mi, s, us;
  EXPECT_EQ(DecodeDateTime(FileTimeToDateTime(kFileTimeOf1970 + ticks), &y, &m, &d, &h, &mi, &s, &us), kOk);
  EXPECT_TRUE(y == 1970 && m == 1 && d == 1 && h == 12 && mi == 34 && s == 56 && us == 123456);
}

TEST_F(ZoneTest, OffsetIsTheRealOneAtTheInstant) {
  UseZone("IST-5:30");
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kFileTimeOf1970), 25569 + 5.5 / 24);
  UseZone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kFileTimeOf1970), 25569 - 5 / 24.0);      // January: standard time
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kFileTimeOfJuly2024), 45474 - 4 / 24.0);  // July: daylight saving
  EXPECT_EQ(LocalOffsetSecondsAt(1719792000), -4 * 3600);
}

// A whole-second instant stays a whole second in a part-hour zone: the local
// time must never decode a microsecond short of it (which a minute count
// between UTC and local time would then cut to 329 instead of 330).
TEST_F(ZoneTest, PartHourZoneKeepsWholeSecondsWhole) {
  UseZone("IST-5:30");
  int short_seconds = 0;
  for (int64_t second = 0; second < 200000; ++second) {
    const int64_t file_time = kFileTimeOfJuly2024 + second * 10000000LL;
    int32_t y, m, d, h, mi, s, us;
    ASSERT_EQ(DecodeDateTime(FileTimeToDateTime(file_time), &y, &m, &d, &h, &mi, &s, &us), kOk);
    const int64_t local_second = (second + 19800) % 86400;
    if (us != 0 || h * 3600 + mi * 60 + s != local_second) ++short_seconds;
  }
  EXPECT_EQ(short_seconds, 0);
}

TEST_F(ZoneTest, WholeHourFigureIsTheStandardTimeOffset) {
  UseZone("UTC-8");
  EXPECT_EQ(ComputeTimeZoneHours(), 8);
  UseZone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(ComputeTimeZoneHours(), -5);
  UseZone("AEST-10AEDT,M10.1.0,M4.1.0/3");  // January is summer time here
  EXPECT_EQ(ComputeTimeZoneHours(), 10);
  UseZone("IST-5:30");
  EXPECT_EQ(ComputeTimeZoneHours(), 5);
}

TEST(DateClockTest, CurrentTimeAndCentury) {
  const double before = FileTimeToDateTime(static_cast<int64_t>(platform::FileTimeNow()));
  const double now = GetCurrentDateTime();
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 1.0 / 24);
  int32_t year, month, day;
  EXPECT_EQ(DecodeDate(now, &year, &month, &day), kOk);
  const int32_t base = CurrentCenturyBase();
  // The local and UTC years differ at most around New Year.
  EXPECT_GE(year, 100 * base);
  EXPECT_LE(year, 100 * base + 101);
}

}  // namespace
}  // namespace trelun
