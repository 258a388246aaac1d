#pragma once
// Sessions for the tests of the session table, lock waits and named locks:
// a table on a hand-moved clock, parameters from a small table, and
// services that wait on the real clock unless a test moves it.
#include <map>
#include <memory>
#include <vector>

#include "server/system/sessions/lock_wait_services.h"
#include "server/system/sessions/session_create.h"
#include "server/system/sessions/session_table.h"
#include "server/system/tests/support/transaction_fakes.h"

namespace trelun::testing {

inline std::map<int32_t, uint32_t>& TestParameters() {
  static std::map<int32_t, uint32_t> parameters;
  return parameters;
}

inline uint32_t ReadTestParameter(int32_t n) {
  auto it = TestParameters().find(n);
  return it == TestParameters().end() ? 0 : it->second;
}

// File time of 2026-01-01, a plausible "now".
inline constexpr uint64_t kTestNow = 134116128000000000ull;
inline constexpr uint64_t kTicksPerSecond = 10'000'000ull;

struct SessionTableFixture {
  ManualClock clock;
  std::unique_ptr<CSessionManage> table;
  ServiceStopFlags stop;
  CSessionHooks hooks;
  CLockQueueManage queues;
  LockStatistics statistics;
  LockWaitServices services;

  SessionTableFixture() : table(MakeTable(clock)), hooks(*table, stop), queues(nullptr, &hooks) {
    services.queues = &queues;
    services.table = table.get();
    services.stop = &stop;
    services.statistics = &statistics;
  }

  static std::unique_ptr<CSessionManage> MakeTable(ManualClock& clock) {
    clock.file_time = kTestNow;
    return std::make_unique<CSessionManage>(&clock);
  }

  // A registered session of the given kind.
  SessionInfo* Add(uint8_t kind = kSessionMySql) {
    NewSession request;
    request.kind = kind;
    SessionInfo* session = nullptr;
    if (CreateSession(*table, ReadTestParameter, request, &session) != 0) return nullptr;
    return session;
  }
};

}  // namespace trelun::testing
