// SLEEP through the dispatch: what it answers, and that a kill of the
// session ends a long wait. Every wait here ends by state (the kill mark),
// never by how long it took.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "platform/tests/support/wait_until.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"
#include "server/sql/tests/functions/fake_session.h"

namespace trelun {
namespace {

class Sleep : public ::testing::Test {
 protected:
  // The answer, or -1 when the call failed.
  int64_t Call(ValueCell seconds, SessionView* session) {
    ValueCell out = IntCell(-99);
    if (CallFunction(pool_, session, function_code::kSleep, FunctionArgList{1, 0, 0, 0}, &seconds, out) != kOk) {
      return -1;
    }
    return out.type == ValueType::Null ? -2 : out.Int();
  }
  int64_t Call(ValueCell seconds) { return Call(seconds, &session_); }

  CTrelunBufferPool pool_;
  testing::FakeSession session_;
};

ValueCell Text(const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s) + 1)); }

TEST_F(Sleep, NoWaitAnswersZeroAtOnceEvenWhenKilled) {
  session_.kill_requested = true;
  const struct {
    const char* name;
    ValueCell seconds;
  } cases[] = {{"NULL", NullCell()},
               {"zero", IntCell(0)},
               {"negative", IntCell(-5)},
               {"negative fraction", DoubleCell(-0.5, ValueType::Double)},
               {"text no number", Text("abc")},
               {"negative text", Text("-3")}};
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.seconds), 0) << c.name;
  }
  EXPECT_EQ(session_.kill_looks.load(), 0) << "no wait, so no look at the kill mark";
}

TEST_F(Sleep, AShortWaitEndsWithZeroAndNoSessionIsRefused) {
  EXPECT_EQ(Call(DoubleCell(0.002, ValueType::Double)), 0);
  EXPECT_GE(session_.kill_looks.load(), 1);
  // Nothing could end a wait without a session (a long one would hang).
  EXPECT_EQ(Call(IntCell(3600), nullptr), -1);
}

TEST_F(Sleep, AKillBeforeTheWaitAnswersOne) {
  session_.kill_requested = true;
  EXPECT_EQ(Call(IntCell(60)), 1);
  // A time beyond any deadline the clock can hold is cut, not overflowed.
  EXPECT_EQ(Call(DoubleCell(1e300, ValueType::Double)), 1);
  EXPECT_EQ(Call(Text("3600.5")), 1);
}

TEST_F(Sleep, AKillDuringTheWaitEndsItWithOne) {
  std::thread killer([this] {
    // Once the wait has looked at the mark twice it has slept a slice.
    ASSERT_TRUE(platform::testing::WaitUntil([this] { return session_.kill_looks.load() >= 2; }));
    session_.kill_requested = true;
  });
  EXPECT_EQ(Call(IntCell(60)), 1);
  killer.join();
}

}  // namespace
}  // namespace trelun
