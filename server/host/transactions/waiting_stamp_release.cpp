/*
 * Lets a waiting statement's stamp count as reads-only and takes it back afterwards. The scope
 * sets the session's mark while a statement runs, MayLapse tests that mark with the session's
 * state, and Release acts only if it agrees. Retake must follow a successful Release before the
 * statement goes on, since it tells whether the stamp was passed meanwhile.
 */
#include "server/host/transactions/waiting_stamp_release.h"

#include "core/common/result_codes.h"
#include "server/host/transactions/transaction_control.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

StampLapseScope::StampLapseScope(SessionInfo& session, StatementClass statement_class, bool runs_again)
    : session_(session), outer_(session.stamp_may_lapse) {
  const bool own = !TransactionControl::InTransaction(session) && session.login.autocommit != 0;
  const bool changes_rows = statement_class == StatementClass::kUpdate || statement_class == StatementClass::kDelete;
  if (outer_ != kStampKept) {
    // Any mark but kStampKept means an enclosing scope is active, so even a nested UPDATE that
    // could run again gets kStampLapseHeldOff.
    session_.stamp_may_lapse = kStampLapseHeldOff;
  } else {
    session_.stamp_may_lapse = runs_again && own && changes_rows ? kStampMayLapse : kStampKept;
  }
}

StampLapseScope::~StampLapseScope() {
  // A mark lowered to kStampKept meanwhile stays lowered: restoring an outer kStampMayLapse would
  // allow a lapse although a row is now locked.
  if (session_.stamp_may_lapse != kStampKept) session_.stamp_may_lapse = outer_;
}

bool WaitingStampRelease::MayLapse(const SessionInfo& session, int64_t stamp) {
  return session.stamp_may_lapse == kStampMayLapse && !TransactionControl::InTransaction(session) && stamp != 0 &&
         session.transaction.own_stamp.load(std::memory_order_acquire) == stamp &&
         !TransactionControl::HasChanges(session) && !TransactionControl::WroteRedo(session, stamp);
}

bool WaitingStampRelease::Release(CExecuteContext& context) {
  if (context.session == nullptr) return false;
  const SessionInfo* session = SessionOf(context.session);
  if (session == nullptr || !MayLapse(*session, context.stamp)) return false;
  stamps_.MarkReadsOnly(context.session, context.stamp);
  return true;
}

int32_t WaitingStampRelease::Retake(CExecuteContext& context) {
  return stamps_.UnmarkReadsOnly(context.session, context.stamp) ? kOk : kStatementStampPassed;
}

bool WaitingStampRelease::Running(int64_t stamp) {
  return stamps_.IsTransactionFinished(nullptr, stamp, nullptr, nullptr, false) == 0;
}

}  // namespace trelun
