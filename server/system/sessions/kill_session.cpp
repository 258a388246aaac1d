#include "server/system/sessions/kill_session.h"

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"

namespace trelun {

int32_t KillClientSession(CSessionManage& sessions, uint32_t id, uint32_t caller_user, bool caller_super,
                          uint8_t mark) {
  EpochGuard epoch;
  const SessionInfo* target = sessions.FindSession(id);
  if (target == nullptr || target->kind == kSessionSystem) return kUnknownThreadId;
  const uint32_t owner = target->login_user_id.load(std::memory_order_acquire);
  if (owner != caller_user && !caller_super) return kNotThreadOwner;
  sessions.KillSession(id, mark == kKillStatement ? 2 : 1);
  return kOk;
}

}  // namespace trelun
