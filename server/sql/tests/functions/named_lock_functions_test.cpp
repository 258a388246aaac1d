// GET_LOCK and its neighbours called as a statement calls them: through the
// dispatch, with the session's view handing over the named-lock table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/named_lock_functions.h"
#include "server/sql/tests/functions/fake_session.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun {
namespace {

// A session whose view hands over the lock table (kept apart from the view,
// which points at it).
struct LockSession {
  NamedLockAccess access;
  testing::FakeSession view;
  uint32_t connection_id = 0;
};

class NamedLockFunctions : public ::testing::Test, public testing::SessionTableFixture {
 protected:
  // Sessions live as long as the test: views point at their access.
  LockSession* Session() {
    auto& s = sessions_.emplace_back(std::make_unique<LockSession>());
    s->access.table = &locks_;
    s->access.caller.session = Add();
    s->access.services = &services;
    s->view.named_locks = &s->access;
    s->view.connection_id = s->connection_id = s->access.caller.session->id();
    return s.get();
  }

  // The answer as MySQL shows it: "1", "0", "NULL", or "error N".
  std::string Call(SessionView* session, uint8_t code, const char* name, const ValueCell* seconds = nullptr) {
    ValueCell args[2] = {BytesCell(ValueType::Varchar, name, static_cast<uint32_t>(std::strlen(name) + 1)),
                         seconds != nullptr ? *seconds : IntCell(0)};
    const uint8_t count = code == function_code::kGetLock ? 2 : 1;
    ValueCell out{};
    const int32_t result = CallFunction(pool_, session, code, FunctionArgList{count, 0, 0, 0}, args, out);
    if (result != kOk) return "error " + std::to_string(result);
    return out.type == ValueType::Null ? "NULL" : std::to_string(out.Int());
  }

  std::string ReleaseAll(SessionView* session) {
    ValueCell out{};
    const int32_t result =
        CallFunction(pool_, session, function_code::kReleaseAllLocks, FunctionArgList{0, 0, 0, 0}, nullptr, out);
    return result != kOk ? "error " + std::to_string(result) : std::to_string(out.Int());
  }

  CUserLockTable locks_;
  CTrelunBufferPool pool_;
  std::vector<std::unique_ptr<LockSession>> sessions_;
};

TEST_F(NamedLockFunctions, AnswerAsMysqlDoes) {
  namespace fc = function_code;
  SessionView* a = &Session()->view;
  SessionView* b = &Session()->view;
  EXPECT_EQ(Call(a, fc::kIsFreeLock, "job"), "1");
  EXPECT_EQ(Call(a, fc::kIsUsedLock, "job"), "NULL");
  EXPECT_EQ(Call(a, fc::kGetLock, "job"), "1");
  EXPECT_EQ(Call(b, fc::kGetLock, "JOB"), "0");  // held elsewhere, no wait
  EXPECT_EQ(Call(b, fc::kIsFreeLock, "job"), "0");
  EXPECT_EQ(Call(b, fc::kIsUsedLock, "job"), std::to_string(a->ConnectionId()));
  EXPECT_EQ(Call(b, fc::kReleaseLock, "job"), "0");  // not the owner
  EXPECT_EQ(Call(a, fc::kReleaseLock, "job"), "1");
  EXPECT_EQ(Call(a, fc::kReleaseLock, "job"), "NULL");  // no such lock any more
  const ValueCell null_seconds = NullCell();
  EXPECT_EQ(Call(b, fc::kGetLock, "job", &null_seconds), "1");
  EXPECT_EQ(Call(b, fc::kGetLock, "other"), "1");
  EXPECT_EQ(ReleaseAll(b), "2");
  EXPECT_EQ(ReleaseAll(b), "0");
  EXPECT_EQ(Call(a, fc::kIsFreeLock, "other"), "1");
}

TEST_F(NamedLockFunctions, RefuseBadNamesAndCallsWithoutSession) {
  namespace fc = function_code;
  SessionView* a = &Session()->view;
  const std::string longest(64, 'n');
  const std::string too_long(65, 'n');
  const std::string wide = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xC3\xA9";  // 64 characters, 128 bytes
    return s;
  }();
  EXPECT_EQ(Call(a, fc::kGetLock, longest.c_str()), "1");
  EXPECT_EQ(Call(a, fc::kGetLock, wide.c_str()), "1");
  EXPECT_EQ(Call(a, fc::kGetLock, too_long.c_str()), "error " + std::to_string(kUserLockOverlongName));
  EXPECT_EQ(Call(a, fc::kIsFreeLock, ""), "error " + std::to_string(kUserLockWrongName));
  // A NULL name is refused as an empty one is, by every function with a name.
  for (const uint8_t code : {fc::kGetLock, fc::kReleaseLock, fc::kIsFreeLock, fc::kIsUsedLock}) {
    ValueCell args[2] = {NullCell(), IntCell(0)};
    ValueCell out{};
    EXPECT_EQ(CallFunction(pool_, a, code, FunctionArgList{static_cast<uint8_t>(code == fc::kGetLock ? 2 : 1), 0, 0, 0},
                           args, out),
              kUserLockWrongName);
  }
  testing::FakeSession no_locks;
  EXPECT_EQ(Call(&no_locks, fc::kGetLock, "job"), "error " + std::to_string(kNullArgument));
  EXPECT_EQ(Call(nullptr, fc::kIsUsedLock, "job"), "error " + std::to_string(kNullArgument));
  EXPECT_EQ(ReleaseAll(nullptr), "error " + std::to_string(kNullArgument));
}

}  // namespace
}  // namespace trelun
