#include "platform/timed_path.h"

#include <gtest/gtest.h>
#include <ctime>
#include <string>

#include "platform/calendar.h"

namespace trelun::platform {
namespace {

TEST(TimedPath, FillsTheNumberFieldsInOrder) {
  LocalDateTime t;
  t.year = 2024, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 1;
  struct Case { const char* pattern; const char* name; };
  const Case cases[] = {
      {"/x/Log/TrelunService%04d%02d%02d%02d%02d%02d.dmp", "/x/Log/TrelunService20240307090501.dmp"},
      {"a%d-%d_100%%", "a2024-3_100%"},
      {"%6d|%2d", "  2024| 3"},
      {"no fields", "no fields"},
  };
  for (const Case& c : cases) {
    char out[128];
    ASSERT_TRUE(FormatTimedPath(c.pattern, t, out, sizeof out)) << c.pattern;
    EXPECT_STREQ(out, c.name);
  }
}

TEST(TimedPath, RefusesOtherConversionsAndShortBuffers) {
  LocalDateTime t;
  char out[64];
  for (const char* bad : {"%s.dmp", "%d%d%d%d%d%d%d", "%x", "end%", "%-4d"}) {
    EXPECT_FALSE(FormatTimedPath(bad, t, out, sizeof out)) << bad;
  }
  char small[8];
  EXPECT_FALSE(FormatTimedPath("12345678", t, small, sizeof small));
  EXPECT_TRUE(FormatTimedPath("1234567", t, small, sizeof small));
}

TEST(Calendar, AgreesWithTheCLibraryAcrossCenturies) {
  // From 1601 to 2400 in steps that visit every month, weekday and time of day.
  for (int64_t seconds = -11644473600; seconds < 13569465600; seconds += 86400 * 7 + 3607 * 3 + 1) {
    time_t as_time = static_cast<time_t>(seconds);
    tm expected{};
    gmtime_r(&as_time, &expected);
    LocalDateTime t = DateTimeFromUnix(seconds, 0);
    ASSERT_EQ(t.year, expected.tm_year + 1900) << seconds;
    ASSERT_EQ(t.month, expected.tm_mon + 1) << seconds;
    ASSERT_EQ(t.day, expected.tm_mday) << seconds;
    ASSERT_EQ(t.hour, expected.tm_hour) << seconds;
    ASSERT_EQ(t.minute, expected.tm_min) << seconds;
    ASSERT_EQ(t.second, expected.tm_sec) << seconds;
    ASSERT_EQ(t.day_of_week, expected.tm_wday) << seconds;
  }
  LocalDateTime leap = DateTimeFromUnix(951782400, 5);  // 2000-02-29
  EXPECT_EQ(leap.month, 2);
  EXPECT_EQ(leap.day, 29);
  EXPECT_EQ(leap.millisecond, 5);
}

}  // namespace
}  // namespace trelun::platform
