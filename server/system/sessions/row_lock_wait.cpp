#include "server/system/sessions/row_lock_wait.h"

#include <cstdio>

#include "core/common/result_codes.h"
#include "server/system/sessions/deadlock_check.h"

namespace trelun {
namespace {

constexpr uint8_t kRowWaitMode = 3;

// A session's wait in a transaction's end queue: entered at most once at a
// time, left exactly once. Leaving lets the next waiter through: once the
// transaction has ended every waiter may go on, and one whose transaction
// is still running finds it again and sleeps again.
class QueueStay {
 public:
  QueueStay(const LockWaitServices& services, SessionTransaction& session)
      : services_(services), session_(session) {}
  ~QueueStay() { Leave(); }
  QueueStay(const QueueStay&) = delete;
  QueueStay& operator=(const QueueStay&) = delete;

  bool queued() const { return queued_; }
  int64_t stamp() const { return stamp_; }

  // The queue's code; kOk means the session stands at its head.
  int32_t Enter(int64_t stamp, const WaitDeadline& deadline) {
    LockWaiter& waiter = WaiterOf(session_, kTransactionEndQueue);
    waiter.mode = kWaitPlain;
    int32_t priority = session_.blocked_session.load(std::memory_order_acquire);
    stamp_ = stamp;
    int32_t code =
        services_.queues->EnterQueue(&session_, kTransactionEndQueue, stamp_, false, &waiter, priority, deadline);
    queued_ = code != kOutOfMemory;
    return code;
  }
  void Leave() {
    if (!queued_) return;
    services_.queues->LeaveQueue(&session_, kTransactionEndQueue, stamp_, &WaiterOf(session_, kTransactionEndQueue),
                                 true);
    queued_ = false;
  }

 private:
  const LockWaitServices& services_;
  SessionTransaction& session_;
  int64_t stamp_ = 0;
  bool queued_ = false;
};

void ClearWaitNotes(SessionTransaction& session) {
  session.lock_wait.waited_lock_id.store(0, std::memory_order_relaxed);
  session.lock_wait.lock_kind.store(0, std::memory_order_relaxed);
  session.lock_wait.lock_mode.store(0, std::memory_order_relaxed);
  session.lock_wait.blocking_stamp.store(0, std::memory_order_relaxed);
  session.lock_wait.waited_object_id.store(0, std::memory_order_relaxed);
  session.waiting_for.store(0, std::memory_order_release);
}

bool WaitedOnWhileWaiting(const SessionTransaction& session) {
  return session.blocked_session.load(std::memory_order_acquire) != 0 &&
         session.waiting_for.load(std::memory_order_acquire) != 0;
}

// A waiter that others wait for looks for a cycle as soon as it starts to
// wait: a deadlock found then costs the check's own walks, not half a
// second of every session in it. Two waits that begin at the same moment
// may each look before the other's notes stand; the later checks, once
// the wait has lasted half a second, find such a cycle.
bool DeadlockCheckDue(const SessionTransaction& session, bool checked, uint64_t waited_ns) {
  return WaitedOnWhileWaiting(session) && (!checked || waited_ns > kDeadlockCheckAfterNs);
}

void WriteRowTimeoutText(SessionTransaction& session, const RowWaitRequest& request, int64_t holder) {
  std::snprintf(session.message, sizeof(session.message),
                "Rowlock timeout[ROWID:%lld, Wait(sessionid:%d,timestamp:%lld), tablename:%s, sessionid:%d]",
                static_cast<long long>(request.row_id), session.waiting_for.load(std::memory_order_relaxed),
                static_cast<long long>(holder), request.table_name != nullptr ? request.table_name : "unknown",
                session.session_id);
}

// One sleep of a queued waiter: the session check, then its wake event.
int32_t SleepInQueue(SessionTransaction& session, const LockWaitServices& services, const WaitDeadline& deadline) {
  int32_t code = SessionStateCode(*SessionOf(&session), *services.stop);
  if (code != kOk) return code;
  session.wake_event.Wait(deadline.RemainingMs(services.Clock().MonotonicNs(), kLockWaitSliceMs));
  return kOk;
}

uint64_t ElapsedNs(uint64_t start, uint64_t now) { return now > start ? now - start : 0; }

// A row wait's hold on its statement's stamp (waiting_stamp.h): let go for
// each sleep when the statement allows it, taken back before the row is
// tried, which would lock it under the stamp.
class WaitingStampHold {
 public:
  WaitingStampHold(IWaitingStamp* stamp, CExecuteContext& context) : stamp_(stamp), context_(context) {}

  void Release() {
    if (stamp_ != nullptr && !released_) released_ = stamp_->Release(context_);
  }
  // 0, or kStatementStampPassed: the stamp may carry nothing any more.
  int32_t Retake() {
    if (!released_) return kOk;
    released_ = false;
    return stamp_->Retake(context_);
  }
  // Trying the row again is of no use while its holder runs; a stamp let
  // go stays so until then.
  bool RowStillTaken(int64_t holder) const { return released_ && holder != 0 && stamp_->Running(holder); }

 private:
  IWaitingStamp* stamp_;
  CExecuteContext& context_;
  bool released_ = false;
};

// A row locked is held under the statement's stamp (the stamp written
// into the row): from then on none of its waits may let the stamp go.
void KeepStampForTheRow(SessionInfo& session) { session.stamp_may_lapse = kStampKept; }

}  // namespace

int32_t WaitRowLock(CExecuteContext& context, IRowLockTest& test, const RowWaitRequest& request,
                    int64_t* holder_stamp, const LockWaitServices& services) {
  if (context.session == nullptr || services.queues == nullptr || services.stop == nullptr) return kNullArgument;
  SessionTransaction& session = *context.session;
  SessionInfo& info = *SessionOf(&session);
  int64_t holder = 0;
  if (request.timeout_ms == 0) {
    bool granted = test.TestRow(&holder);
    if (granted) KeepStampForTheRow(info);
    if (holder_stamp != nullptr) *holder_stamp = holder;
    session.waiting_for.store(0, std::memory_order_release);
    return granted ? kOk : kNowaitLockUnavailable;
  }

  TransactionClock& clock = services.Clock();
  const uint64_t start = clock.MonotonicNs();
  const WaitDeadline deadline{start + static_cast<uint64_t>(request.timeout_ms) * 1'000'000ull, kLockWaitTimeout};
  // The row is waited for in its holder's end queue, which the holder's
  // commit or rollback wakes; a row that changed hands meanwhile moves the
  // wait to the new holder's queue.
  QueueStay stay(services, session);
  WaitingStampHold own_stamp(services.waiting_stamp, context);
  bool first_pass = true;
  bool checked = false;
  int32_t code = kOk;
  for (;;) {
    if (!own_stamp.RowStillTaken(holder)) {
      code = own_stamp.Retake();
      if (code != kOk) break;
      if (test.TestRow(&holder)) {
        KeepStampForTheRow(info);
        break;
      }
    }
    if (services.Stopping()) {
      code = kSystemShutDown;
      break;
    }
    uint64_t now = clock.MonotonicNs();
    if (deadline.Passed(now)) {
      code = kLockWaitTimeout;
      break;
    }
    if (DeadlockCheckDue(session, checked, ElapsedNs(start, now))) {
      checked = true;
      CheckDeadlock(info, services);
    }
    session.lock_wait.blocking_stamp.store(holder, std::memory_order_relaxed);
    if (first_pass) {
      session.lock_wait.wait_start.store(clock.FileTime(), std::memory_order_relaxed);
      session.lock_wait.lock_kind.store(kRowLockWaitKind, std::memory_order_relaxed);
      session.lock_wait.lock_mode.store(kRowWaitMode, std::memory_order_relaxed);
      session.lock_wait.waited_lock_id.store(request.row_id, std::memory_order_relaxed);
      first_pass = false;
    }
    if (stay.queued() && stay.stamp() != holder) stay.Leave();
    if (holder == 0) {
      // Another session is saving the row's image this moment: no
      // transaction to wait for, and the save takes microseconds.
      code = SessionStateCode(info, *services.stop);
      if (code != kOk) break;
      services.Sleep(1);
      continue;
    }
    own_stamp.Release();
    code = stay.queued() ? SleepInQueue(session, services, deadline) : stay.Enter(holder, deadline);
    if (code != kOk) break;
  }
  // A wait that ends without the row keeps its own answer; the stamp is
  // taken back where it still can be.
  (void)own_stamp.Retake();
  stay.Leave();
  if (code == kLockWaitTimeout) WriteRowTimeoutText(session, request, holder);
  if (holder_stamp != nullptr) *holder_stamp = holder;
  uint64_t waited_ns = ElapsedNs(start, clock.MonotonicNs());
  services.Count(LockFamily::kRowWait, true, waited_ns / 1'000'000);
  AddLockTime(info, LockTimeFamily::kRowWait, waited_ns / 1000);
  ClearWaitNotes(session);
  return code;
}

int32_t WaitTransactionEnd(CExecuteContext& context, int64_t stamp, ITransactionEndTest& test,
                           const LockWaitServices& services) {
  if (context.session == nullptr || services.queues == nullptr || services.stop == nullptr) return kNullArgument;
  if (stamp == context.stamp) {
    services.Sleep(1);
    return kOk;
  }
  SessionTransaction& session = *context.session;
  if (session.own_stamp.load(std::memory_order_acquire) != stamp && test.Finished(stamp)) return kOk;
  TransactionClock& clock = services.Clock();
  const uint64_t start = clock.MonotonicNs();
  const WaitDeadline no_limit{};
  QueueStay stay(services, session);
  bool checked = false;
  // The wait shows as a row-lock wait on the transaction it waits for: the
  // process list names it, and the deadlock check follows it.
  session.lock_wait.wait_start.store(clock.FileTime(), std::memory_order_relaxed);
  session.lock_wait.blocking_stamp.store(stamp, std::memory_order_relaxed);
  session.lock_wait.lock_kind.store(kRowLockWaitKind, std::memory_order_relaxed);
  session.lock_wait.lock_mode.store(kRowWaitMode, std::memory_order_relaxed);
  session.lock_wait.waited_lock_id.store(stamp, std::memory_order_relaxed);
  int32_t code = stay.Enter(stamp, no_limit);
  while (code == kOk && !test.Finished(stamp)) {
    if (services.Stopping()) {
      code = kSystemShutDown;
      break;
    }
    if (DeadlockCheckDue(session, checked, ElapsedNs(start, clock.MonotonicNs()))) {
      checked = true;
      CheckDeadlock(*SessionOf(&session), services);
    }
    code = SleepInQueue(session, services, no_limit);
  }
  if (code == kOutOfMemory) {
    // Without a queue entry the wait polls.
    code = kOk;
    while (!test.Finished(stamp)) {
      code = services.Stopping() ? kSystemShutDown : SessionStateCode(*SessionOf(&session), *services.stop);
      if (code != kOk) break;
      services.Sleep(1);
    }
  }
  stay.Leave();
  ClearWaitNotes(session);
  return code;
}

namespace {

int32_t FinishRowLock(SessionTransaction& session, const LockWaitServices& services, LockFamily family,
                      uint64_t start, uint8_t waited, int32_t code) {
  session.lock_wait.waited_object_id.store(0, std::memory_order_relaxed);
  uint64_t elapsed = ElapsedNs(start, services.Clock().MonotonicNs());
  services.Count(family, waited != 0, elapsed / 1'000'000);
  AddLockTime(*SessionOf(&session), LockTimeFamily::kMemoryRow, elapsed / 1000);
  return code;
}

}  // namespace

int32_t LockMemoryRow(CExecuteContext& context, const RowLockTarget& target, BlockHeader* block,
                      int64_t exclusive_holder, const LockWaitServices& services) {
  if (exclusive_holder != 0 && exclusive_holder == context.stamp) return kOk;
  if (context.session == nullptr || target.manager == nullptr || services.stop == nullptr) return kNullArgument;
  SessionTransaction& session = *context.session;
  session.lock_wait.waited_object_id.store(target.object_id, std::memory_order_relaxed);
  uint64_t start = services.Clock().MonotonicNs();
  uint8_t waited = 0;
  int32_t code = target.manager->LockObjectBlock(&context, target.list, block, target.wait_ms, services.queues,
                                                 &services.stop->stopping, target.mode, &session.waiters[0], &waited);
  return FinishRowLock(session, services, LockFamily::kMemoryRow, start, waited, code);
}

int32_t LockCacheRow(CExecuteContext& context, const RowLockTarget& target, int64_t block_number,
                     const LockWaitServices& services) {
  if (context.session == nullptr || target.manager == nullptr || services.stop == nullptr) return kNullArgument;
  SessionTransaction& session = *context.session;
  session.lock_wait.waited_object_id.store(target.object_id, std::memory_order_relaxed);
  uint64_t start = services.Clock().MonotonicNs();
  uint8_t waited = 0;
  int32_t code = target.manager->LockBlock(&context, target.list, block_number, target.wait_ms, services.queues,
                                           &services.stop->stopping, target.mode, &session.waiters[0], &waited);
  return FinishRowLock(session, services, LockFamily::kCacheRow, start, waited, code);
}

void WakeRowLockWaiters(CLockQueueManage& queues, const int64_t* row_ids, size_t count, int64_t stamp) {
  for (size_t i = 0; i < count; ++i) queues.WakeQueue(kRowLockQueue, row_ids[i]);
  queues.WakeQueue(kTransactionEndQueue, stamp);
}

}  // namespace trelun
