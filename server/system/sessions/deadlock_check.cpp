#include "server/system/sessions/deadlock_check.h"

#include <vector>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {
namespace {

constexpr const char* kLogName = "CheckDeadlock";

bool InExplicitTransaction(const SessionInfo& session) {
  return session.explicit_transaction_key.load(std::memory_order_acquire) != 0;
}

// True when `other` makes the better victim than `candidate`.
bool BetterVictim(const SessionInfo& other, const SessionInfo& candidate) {
  bool other_explicit = InExplicitTransaction(other);
  if (other_explicit != InExplicitTransaction(candidate)) return !other_explicit;
  return other.transaction.own_stamp.load(std::memory_order_acquire) >
         candidate.transaction.own_stamp.load(std::memory_order_acquire);
}

// The live session with that id. Inside a walk the table's lock is not
// taken: a release waits under it for the walk to end.
SessionInfo* FindInWalk(const SessionWalk& walk, uint32_t id) {
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    if (at->id() == id) return at;
  }
  return nullptr;
}

}  // namespace

SessionInfo* FindDeadlockVictim(CSessionManage& table, const SessionInfo& start) {
  SessionWalk walk(table);
  const SessionInfo* candidate = &start;
  const SessionInfo* current = &start;
  std::vector<uint32_t> met{start.id()};
  for (;;) {
    auto waited = static_cast<uint32_t>(current->transaction.waiting_for.load(std::memory_order_acquire));
    if (waited == 0) return nullptr;
    SessionInfo* next = FindInWalk(walk, waited);
    if (next == nullptr) return nullptr;
    for (uint32_t id : met) {
      if (id == waited && id != start.id()) return nullptr;
    }
    if (next != &start && BetterVictim(*next, *candidate)) candidate = next;
    if (next->activity.load(std::memory_order_acquire) == 0) return nullptr;
    auto next_waits = static_cast<uint32_t>(next->transaction.waiting_for.load(std::memory_order_acquire));
    if (next == &start || next_waits == start.id()) return const_cast<SessionInfo*>(candidate);
    met.push_back(waited);
    current = next;
  }
}

bool CheckDeadlock(SessionInfo& session, const LockWaitServices& services) {
  if (services.table == nullptr) return false;
  EpochGuard epoch;
  SessionInfo* victim = nullptr;
  for (int walk = 0; walk < kDeadlockWalks; ++walk) {
    if (walk > 0) services.Sleep(kDeadlockWalkGapMs);
    victim = FindDeadlockVictim(*services.table, session);
    if (victim == nullptr) return false;
  }
  uint8_t old = victim->kill_state.load(std::memory_order_relaxed);
  while (old < kKillDeadlockVictim &&
         !victim->kill_state.compare_exchange_weak(old, kKillDeadlockVictim, std::memory_order_acq_rel)) {
  }
  // Wakes the victim so that it sees its mark now rather than after its sleep.
  victim->transaction.wake_event.Set();
  StatementTextCopy text;
  if (InExplicitTransaction(*victim)) {
    Trace(kLogName, kLogDeadlockDetectedInDeadlockCheck, victim->id(), StatementTextOf(*victim, &text));
  } else {
    Trace(kLogName, kLogDeadlockDetected, victim->id(), StatementTextOf(*victim, &text));
  }
  return true;
}

}  // namespace trelun
