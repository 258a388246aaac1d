// The clock functions at a statement's instant, in the host zone of that
// instant; SYSDATE reads the clock.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "platform/clock.h"
#include "platform/tests/support/time_zone_scope.h"
#include "server/sql/functions/call_function.h"
#include "server/sql/functions/clock_functions.h"
#include "core/parse/function_codes.h"
#include "server/sql/tests/functions/fake_session.h"
#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {


// FILETIME ticks of a UTC moment with microseconds.
int64_t Instant(int64_t unix_seconds, int64_t microseconds) {
  return static_cast<int64_t>(platform::FileTimeFromUnix(unix_seconds)) + microseconds * 10;
}

constexpr int64_t k2024_01_15_10_30 = 1705314600;  // 2024-01-15 10:30:00 UTC

// The oracle's "text:TYPE" form of a value.
struct Shown : testing::FunctionOracle {
  using FunctionOracle::ShowValue;
};

class ClockFunctions : public ::testing::Test {
 protected:
  std::string Call(uint8_t code, uint8_t sub_code = 0, const ValueCell* arg = nullptr) {
    ValueCell out{};
    const uint8_t count = arg != nullptr ? 1 : 0;
    const int32_t result = CallFunction(pool_, &session_, code, FunctionArgList{count, sub_code, 0, 0}, arg, out);
    if (result != kOk) return "error " + std::to_string(result);
    return Shown::ShowValue(out);
  }
  testing::FakeSession session_;
  CTrelunBufferPool pool_;
};

TEST_F(ClockFunctions, OneInstantPerStatement) {
  trelun::testing::TimeZoneScope utc("UTC");
  namespace fc = function_code;
  session_.statement_instant = Instant(k2024_01_15_10_30, 123456);
  const ValueCell three = IntCell(3);
  const ValueCell six = IntCell(6);
  const ValueCell seven = IntCell(7);
  struct Case {
    uint8_t code;
    uint8_t sub_code;
    const ValueCell* arg;
    const char* shown;
  };
  const Case cases[] = {
      {fc::kNow, 0, nullptr, "2024-01-15 10:30:00:DATETIME"},
      {fc::kNow, 0, &three, "2024-01-15 10:30:00.123:DATETIME"},
      {fc::kNow, 0, &six, "2024-01-15 10:30:00.123456:DATETIME"},
      {fc::kCurrentDate, 0, nullptr, "2024-01-15:DATE"},
      {fc::kCurrentTime, 0, nullptr, "10:30:00:TIME"},
      {fc::kUtcTimestamp, 0, nullptr, "2024-01-15 10:30:00:DATETIME"},
      {fc::kUtcDate, 0, nullptr, "2024-01-15:DATE"},
      {fc::kUtcTime, 0, nullptr, "10:30:00:TIME"},
      {fc::kUtcTimestamp, 0, &three, "2024-01-15 10:30:00.123:DATETIME"},
      {fc::kUtcTimestamp, 0, &six, "2024-01-15 10:30:00.123456:DATETIME"},
      // A TIME keeps whole seconds.
      {fc::kCurrentTime, 0, &three, "10:30:00:TIME"},
      {fc::kUtcTime, 0, &six, "10:30:00:TIME"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.code, c.sub_code, c.arg), c.shown) << int(c.code);
  for (const uint8_t code : {fc::kNow, fc::kUtcTimestamp, fc::kCurrentTime, fc::kUtcTime}) {
    EXPECT_EQ(Call(code, 0, &seven), "error " + std::to_string(kTooBigPrecision)) << int(code);
  }
  // The same statement reads the same instant however often it asks;
  // SYSDATE reads the clock, which is years past the instant.
  EXPECT_EQ(Call(fc::kNow), Call(fc::kNow));
  EXPECT_NE(Call(fc::kNow, kSysdateSubCode), Call(fc::kNow));
}

TEST_F(ClockFunctions, LocalTimeIsTheZonesAtTheInstant) {
  trelun::testing::TimeZoneScope berlin("Europe/Berlin");
  namespace fc = function_code;
  // Summer time begins at 2024-03-31 01:00:00 UTC.
  constexpr int64_t kChange = 1711846800;
  session_.statement_instant = Instant(kChange - 1, 0);
  EXPECT_EQ(Call(fc::kNow), "2024-03-31 01:59:59:DATETIME");
  session_.statement_instant = Instant(kChange, 0);
  EXPECT_EQ(Call(fc::kNow), "2024-03-31 03:00:00:DATETIME");
  EXPECT_EQ(Call(fc::kUtcTimestamp), "2024-03-31 01:00:00:DATETIME");
  trelun::testing::TimeZoneScope kolkata("Asia/Kolkata");
  session_.statement_instant = Instant(k2024_01_15_10_30, 0);
  EXPECT_EQ(Call(fc::kNow), "2024-01-15 16:00:00:DATETIME");
  // CURDATE is the date of NOW on either side of local midnight.
  constexpr int64_t kLocalMidnight = 1705343400;  // 2024-01-16 00:00:00 in Kolkata
  session_.statement_instant = Instant(kLocalMidnight - 1, 0);
  EXPECT_EQ(Call(fc::kNow), "2024-01-15 23:59:59:DATETIME");
  EXPECT_EQ(Call(fc::kCurrentDate), "2024-01-15:DATE");
  session_.statement_instant = Instant(kLocalMidnight, 0);
  EXPECT_EQ(Call(fc::kNow), "2024-01-16 00:00:00:DATETIME");
  EXPECT_EQ(Call(fc::kCurrentDate), "2024-01-16:DATE");
}

}  // namespace
}  // namespace trelun
