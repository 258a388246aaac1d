#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace trelun::platform {
namespace {

TEST(Clock, KnownDatesGiveTheirFileTimes) {
  struct Case { int64_t unix_seconds; uint32_t nanoseconds; uint64_t file_time; };
  const Case cases[] = {
      {0, 0, 116444736000000000ull},                // 1970-01-01
      {946684800, 0, 125911584000000000ull},        // 2000-01-01
      {946684800, 123456789, 125911584001234567ull},  // sub-tick nanoseconds are dropped
      {-11644473600, 0, 0},                         // 1601-01-01, the origin
      {-11644473601, 0, 0},                         // before the origin clamps
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileTimeFromUnix(c.unix_seconds, c.nanoseconds), c.file_time) << c.unix_seconds;
}

TEST(Clock, FileTimeNowAgreesWithTheSystemClock) {
  const auto before = std::chrono::system_clock::now();
  const uint64_t file_time = FileTimeNow();
  const auto after = std::chrono::system_clock::now();
  auto as_file_time = [](std::chrono::system_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return kFileTimeOfUnixEpoch + static_cast<uint64_t>(ns / 100);
  };
  EXPECT_LE(as_file_time(before), file_time);
  EXPECT_GE(as_file_time(after), file_time);
}

// Runs a check with TZ set, then restores the process's time zone.
template <typename Check>
void WithTimeZone(const char* zone, Check check) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", zone, 1);
  tzset();
  check();
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(Clock, LocalDateTimeFollowsTheTimeZoneAndKeepsMilliseconds) {
  // 2024-02-29 23:59:58.789 UTC, a Thursday.
  const uint64_t file_time = FileTimeFromUnix(1709251198, 789000000);
  WithTimeZone("UTC", [&] {
    LocalDateTime t = LocalDateTimeOf(file_time);
    EXPECT_EQ(t.year, 2024); EXPECT_EQ(t.month, 2); EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 23); EXPECT_EQ(t.minute, 59); EXPECT_EQ(t.second, 58);
    EXPECT_EQ(t.millisecond, 789); EXPECT_EQ(t.day_of_week, 4);
  });
  WithTimeZone("CST-8", [&] {  // UTC+8: already the next day, a Friday
    LocalDateTime t = LocalDateTimeOf(file_time);
    EXPECT_EQ(t.month, 3); EXPECT_EQ(t.day, 1); EXPECT_EQ(t.hour, 7);
    EXPECT_EQ(t.millisecond, 789); EXPECT_EQ(t.day_of_week, 5);
  });
}

TEST(Clock, MonotonicClocksAdvanceAcrossASleep) {
  const uint64_t ns = MonotonicNs();
  const uint64_t ms = MonotonicMs();
  SleepMs(20);
  EXPECT_GE(MonotonicNs() - ns, 20u * 1000000u);
  EXPECT_GE(MonotonicMs() - ms, 19u);  // the two reads round separately
}

// A coarse read is the same clock as the precise one: never ahead of a
// precise read taken after it, and behind one taken before it by no more
// than a tick (a loaded machine may stretch a tick, never to a second).
TEST(Clock, TheCoarseClocksAreThePreciseOnesToWithinATick) {
  for (int round = 0; round < 100; ++round) {
    const uint64_t before = MonotonicNs();
    const uint64_t coarse = CoarseMonotonicNs();
    const uint64_t after = MonotonicNs();
    EXPECT_LE(coarse, after);
    EXPECT_LT(before - std::min(before, coarse), 1'000'000'000u);
    const uint64_t file_before = FileTimeNow();
    const uint64_t file_coarse = CoarseFileTimeNow();
    const uint64_t file_after = FileTimeNow();
    EXPECT_LE(file_coarse, file_after);
    EXPECT_LT(file_before - std::min(file_before, file_coarse), kFileTimeTicksPerSecond);
  }
  const uint64_t start = CoarseMonotonicNs();
  SleepMs(30);
  EXPECT_GT(CoarseMonotonicNs(), start);
}

}  // namespace
}  // namespace trelun::platform
