#include "core/dates/week_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dates/day_number.h"
#include "core/dates/format_write.h"
#include "core/memory/arena_pool.h"

namespace trelun {
namespace {

// Every day of the years in week_numbers.txt (computed by week_numbers.py from
// MySQL's documented WEEK() modes and Python's ISO calendar) formats to the
// expected "%U %u %V %X %v %x".
TEST(WeekNumberTest, FormatModelsMatchTheReferenceTable) {
  std::ifstream table(TRELUN_TEST_DATA_DIR "/week_numbers.txt");
  ASSERT_TRUE(table.is_open());
  CTrelunBufferPool pool(1 << 16);
  std::string line;
  int days = 0;
  while (std::getline(table, line)) {
    int32_t year, month, day;
    ASSERT_EQ(std::sscanf(line.c_str(), "%4d%2d%2d", &year, &month, &day), 3) << line;
    double value;
    ASSERT_EQ(EncodeDateTime(&value, year, month, day, 0, 0, 0, 0), kOk) << line;
    ValueCell cell{};
    ASSERT_EQ(ToCharByFormat(pool, value, "%U %u %V %X %v %x", cell), kOk);
    ASSERT_EQ(std::string(cell.Text()), line.substr(9)) << line;
    pool.Reset();
    ++days;
  }
  EXPECT_GT(days, 13000);
}

TEST(WeekNumberTest, IwPutsTheFirstDaysOfJanuaryInWeekOne) {
  // 2021-01-01 is a Friday: ISO puts it in week 53 of 2020, IW in week 1.
  EXPECT_EQ(IwWeek(2021, 0, 5), 1);
  EXPECT_EQ(IwWeek(2021, 3, 1), 2);  // Monday 2021-01-04
  // Monday 2025-12-29 begins a week that ends in the next year: week 1.
  EXPECT_EQ(IwWeek(2025, 362, 1), 1);
  EXPECT_EQ(IwWeek(2025, 361, 0), 52);
}

TEST(WeekNumberTest, WeeksBeforeTheFirstYearStepOverYearZero) {
  // 0001-01-01 was a Monday: its Sunday-first week belongs to year -1.
  EXPECT_EQ(WeekFromSunday1(1, 0, 1).year, -1);
  EXPECT_EQ(IsoWeek(1, 0, 1).year, 1);
  EXPECT_EQ(IsoWeek(-1, 364, 0).year, -1);
}

TEST(WeekNumberTest, JulianDayNumbers) {
  EXPECT_EQ(JulianDayNumber(2000, 1, 1), 2451545);
  EXPECT_EQ(JulianDayNumber(1858, 11, 17), 2400001);
  EXPECT_EQ(JulianDayNumber(1899, 12, 30) + 46086, JulianDayNumber(2026, 3, 5));
}

}  // namespace
}  // namespace trelun
