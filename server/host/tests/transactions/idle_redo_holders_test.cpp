#include "server/host/transactions/idle_redo_holders.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

constexpr int32_t kGroupSize = 256 * 1024;

// Which open transactions hold redo old enough to be in the group the log
// needs next: only a client session's (MySQL or native, whose command loop
// holds its guard for each command), whose redo began a whole group or
// more before the ring's end.
TEST(IdleRedoHoldersTest, OnlyAClientTransactionWhoseRedoReachesBackAGroupHoldsTheLog) {
  constexpr uint64_t kEnd = 10ull * kGroupSize;
  struct Case {
    const char* what;
    uint8_t kind;
    bool guarded;         // its command loop holds the command guard
    int64_t open;         // the open transaction's stamp
    int64_t span_stamp;   // whose redo the span counts
    bool started;
    uint64_t start;
    int32_t group_size;
    bool holds;
  };
  const Case cases[] = {
      {"a group back", kSessionMySql, true, 5, 5, true, kEnd - kGroupSize, kGroupSize, true},
      {"further back", kSessionMySql, true, 5, 5, true, 0, kGroupSize, true},
      {"just under a group back", kSessionMySql, true, 5, 5, true, kEnd - kGroupSize + 1, kGroupSize, false},
      {"no transaction", kSessionMySql, true, 0, 5, true, 0, kGroupSize, false},
      {"no redo written yet", kSessionMySql, true, 5, 5, false, 0, kGroupSize, false},
      {"the span of an earlier transaction", kSessionMySql, true, 6, 5, true, 0, kGroupSize, false},
      {"a log without bound", kSessionMySql, true, 5, 5, true, 0, 0, false},
      {"a native client session", kSessionNative, true, 5, 5, true, 0, kGroupSize, true},
      {"a worker's native session", kSessionNative, false, 5, 5, true, 0, kGroupSize, false},
      {"a system session", kSessionSystem, false, 5, 5, true, 0, kGroupSize, false},
      {"a MySQL session served by no command loop", kSessionMySql, false, 5, 5, true, 0, kGroupSize, false},
  };
  for (const Case& c : cases) {
    SessionInfo session;
    session.kind = c.kind;
    session.commands_guarded = c.guarded ? 1 : 0;
    session.open_transaction = c.open;
    session.redo_span.stamp = c.span_stamp;
    session.redo_span.started = c.started;
    session.redo_span.start = c.start;
    session.redo_span.group_count = 3;
    session.redo_span.group_size = c.group_size;
    EXPECT_EQ(IdleRedoHolders::HoldsOldRedo(session, kEnd), c.holds) << c.what;
  }
}

}  // namespace
}  // namespace trelun
