#pragma once
// The session table's answers to what the stamps and lock queues ask of
// sessions: the state check every wait loop makes, sessions by id and the
// oldest stamp a session still needs. The two stop flags stand for the
// service's until the server host provides them.
#include <atomic>
#include <cstdint>

#include "server/system/sessions/session_table.h"
#include "server/system/timestamps/transaction_hooks.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

// The service's stop flags: `stopping` while the service goes down,
// `stop_final` once it must end now.
struct ServiceStopFlags {
  StopFlag stopping{0};
  StopFlag stop_final{0};

  bool Any() const {
    return stopping.load(std::memory_order_acquire) != 0 || stop_final.load(std::memory_order_acquire) != 0;
  }
};

// The code a wait ends with for the session's kill mark and the stop
// flags: 0 to go on, kSocketInterrupt when killed or stopping, kDeadlock
// for a deadlock victim.
[[nodiscard]] int32_t SessionStateCode(const SessionInfo& session, const ServiceStopFlags& stop);

class CSessionHooks final : public ISessionHooks {
 public:
  CSessionHooks(CSessionManage& table, const ServiceStopFlags& stop, IClusterHooks* cluster = nullptr)
      : table_(table), stop_(stop), cluster_(cluster) {}

  [[nodiscard]] int32_t CheckSessionState(SessionTransaction* session) override;
  // The record outlives the call: released records stay 1800 s at least.
  SessionTransaction* FindSession(int32_t session_id) override;
  int64_t OldestNeededStamp(int64_t oldest_open) override;

 private:
  CSessionManage& table_;
  const ServiceStopFlags& stop_;
  IClusterHooks* cluster_;
};

// Makes the table the one that core's lock guards ask for a thread's
// session (null: none).
void InstallSessionTable(CSessionManage* table);

}  // namespace trelun
