/*
 * Walks the sessions while the redo reader waits for a group, and rolls back the open transactions
 * of idle sessions whose redo reaches back at least one group. Each session is judged and rolled
 * back under its own command guard, and marked before the guard is let go.
 */
#include "server/host/transactions/idle_redo_holders.h"

#include <mutex>

#include "core/common/result_codes.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/host/transactions/transaction_control.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"
#include "server/system/system_manage.h"

namespace trelun {

bool IdleRedoHolders::HoldsOldRedo(const SessionInfo& session, uint64_t written_end) {
  const RedoSpan& span = session.redo_span;
  if (session.commands_guarded == 0 || session.open_transaction == 0) return false;
  // A span can be left over from an earlier transaction; its stamp then differs from the open one
  // and it must not count against it.
  if (!span.started || span.stamp != session.open_transaction || span.group_size <= 0) return false;
  // With a group size of 1000 and a span starting at 5000, a written end of 6000 counts as old and
  // 5999 does not.
  return written_end - span.start >= static_cast<uint64_t>(span.group_size);
}

int IdleRedoHolders::Step() {
  CSystemManage* manage = manage_();
  if (manage == nullptr || !manage->RedoWaitsForGroup()) return 0;
  const uint64_t written_end = manage->RedoWrittenEnd();
  int rolled_back = 0;
  SessionWalk walk(sessions_);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    if (at->kind == kSessionSystem) continue;
    // A session running a command holds its guard: it is not idle.
    std::unique_lock<std::mutex> guard(at->command_guard, std::try_to_lock);
    // The guard comes before HoldsOldRedo, which reads fields the session's commands may change.
    if (!guard.owns_lock() || !HoldsOldRedo(*at, written_end)) continue;
    // Kept before Rollback ends the transaction, so the trace can still name it.
    const auto stamp = static_cast<long long>(at->open_transaction);
    const int32_t code = transactions_.Rollback(*at, 0);
    at->rolled_back_while_idle = 1;
    ++rolled_back;
    Trace("TxRollback", kLogTransactionSessionStayedOpenBetweenStatements, stamp, at->id(), static_cast<int>(code));
  }
  return rolled_back;
}

}  // namespace trelun
