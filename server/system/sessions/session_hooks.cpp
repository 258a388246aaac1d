/*
 * Answers what lower layers ask about sessions by looking them up in the session table and
 * translating the result. A wait check turns a kill mark or a stop flag into a result code, while
 * the core lock guards reach the table through one process-wide pointer that InstallSessionTable
 * sets.
 */
#include "server/system/sessions/session_hooks.h"

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {
namespace {

std::atomic<CSessionManage*> installed_table{nullptr};

CoreSessionContext* FindThreadCore(uint32_t thread_id) {
  CSessionManage* table = installed_table.load(std::memory_order_acquire);
  if (table == nullptr) return nullptr;
  SessionInfo* session = table->FindThreadSession(static_cast<int32_t>(thread_id));
  return session == nullptr ? nullptr : &session->core;
}

}  // namespace

int32_t SessionStateCode(const SessionInfo& session, const ServiceStopFlags& stop) {
  // The mark is read once and outranks the stop flags: a deadlock victim gets kDeadlock even while
  // the service is stopping.
  uint8_t kill = session.kill_state.load(std::memory_order_acquire);
  if (kill == kKillDeadlockVictim) return kDeadlock;
  if (kill == kKillStatement) return kStatementInterrupted;
  if (EndsSession(kill)) return kSocketInterrupt;
  if (stop.Any()) return kSocketInterrupt;
  return kOk;
}

int32_t CSessionHooks::CheckSessionState(SessionTransaction* session) {
  if (session == nullptr) return stop_.Any() ? kSocketInterrupt : kOk;
  return SessionStateCode(*SessionOf(session), stop_);
}

SessionTransaction* CSessionHooks::FindSession(int32_t session_id) {
  EpochGuard epoch;
  SessionInfo* session = table_.FindSession(static_cast<uint32_t>(session_id));
  return session == nullptr ? nullptr : &session->transaction;
}

int64_t CSessionHooks::OldestNeededStamp(int64_t oldest_open) {
  uint8_t role = cluster_ != nullptr ? cluster_->NodeState() : 0;
  return table_.GetOldestTimestamp(oldest_open, role);
}

void InstallSessionTable(CSessionManage* table) {
  // The pointer is stored before the finder is installed, so a finder call that follows the
  // installation already sees the table.
  installed_table.store(table, std::memory_order_release);
  InstallThreadSessionFinder(table != nullptr ? FindThreadCore : nullptr);
}

}  // namespace trelun
