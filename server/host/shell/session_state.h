#pragma once
// The check every wait loop of the server makes on its session: whether it
// was killed, chosen as a deadlock victim, or must end because the service
// stops for good; and, for a session with a client, whether the client is
// still there (probed at most every second, every ten seconds for native
// sessions).
#include <cstdint>

#include "server/system/sessions/session_hooks.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

// Probe intervals in 100-ns units.
inline constexpr uint64_t kMySqlProbeInterval = 10'000'000;    // 1 s
inline constexpr uint64_t kNativeProbeInterval = 100'000'000;  // 10 s

// 0 to go on; kSocketInterrupt (39) for kill marks 1 and 2, after the final
// stop, or a client that is gone; kDeadlock (97) for a deadlock victim; the
// probe's code otherwise. `now` is the file time.
[[nodiscard]] int32_t CheckSessionState(SessionInfo* session, const ServiceStopFlags& stop, uint64_t now);

// What the stamps, lock queues and the cache ask of sessions, answered with
// the check above and the session table.
class HostSessionHooks final : public ISessionHooks {
 public:
  HostSessionHooks(CSessionManage& table, const ServiceStopFlags& stop) : stop_(stop), table_hooks_(table, stop) {}

  [[nodiscard]] int32_t CheckSessionState(SessionTransaction* session) override;
  SessionTransaction* FindSession(int32_t session_id) override { return table_hooks_.FindSession(session_id); }
  int64_t OldestNeededStamp(int64_t oldest_open) override { return table_hooks_.OldestNeededStamp(oldest_open); }

 private:
  const ServiceStopFlags& stop_;
  CSessionHooks table_hooks_;
};

}  // namespace trelun
