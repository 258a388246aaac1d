#include "server/system/sessions/index_lock.h"

#include <cstdio>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "server/system/session_transaction.h"

namespace trelun {
namespace {

// While the index is held exclusively a waiter retries only every this many passes.
constexpr uint32_t kExclusiveRetryPasses = 256;

CoreSessionContext* CoreOf(CExecuteContext& context) {
  return context.session == nullptr ? nullptr : context.session->core;
}

void NoteHeld(CExecuteContext& context, int32_t index_id) {
  if (context.session == nullptr) return;
  SessionInfo& session = *SessionOf(context.session);
  for (int32_t i = 0; i < session.held_index_count; ++i) {
    if (session.held_indexes[i] == index_id) return;
  }
  if (session.held_index_count < kHeldIndexLockLimit) session.held_indexes[session.held_index_count++] = index_id;
}

void ForgetHeld(CExecuteContext& context, int32_t index_id) {
  if (context.session == nullptr) return;
  SessionInfo& session = *SessionOf(context.session);
  for (int32_t i = 0; i < session.held_index_count; ++i) {
    if (session.held_indexes[i] == index_id) session.held_indexes[i] = 0;
  }
  while (session.held_index_count > 0 && session.held_indexes[session.held_index_count - 1] == 0) {
    --session.held_index_count;
  }
}

void TakeFree(IndexLockState& lock, uint8_t mode, int64_t stamp) {
  if (mode == kIndexLockShare) {
    lock.shared_count.fetch_add(1, std::memory_order_acq_rel);
    lock.newest_shared = stamp;
    lock.exclusive_holder = 0;
    lock.state = kIndexLockShare;
  } else {
    lock.exclusive_holder = stamp;
    lock.state = kIndexLockMutex;
  }
}

bool ClusterAllowsTakeOver(uint8_t node_state) { return node_state <= 2; }

bool TryLocked(CExecuteContext& context, IndexLockState& lock, uint8_t mode, IIndexLockStamps& stamps) {
  const int64_t stamp = context.stamp;
  switch (lock.state) {
    case kIndexLockFree:
      TakeFree(lock, mode, stamp);
      return true;
    case kIndexLockShare:
      if (mode == kIndexLockShare) {
        lock.shared_count.fetch_add(1, std::memory_order_acq_rel);
        if (stamp > lock.newest_shared) lock.newest_shared = stamp;
        return true;
      }
      if (lock.shared_count.load(std::memory_order_acquire) > 0 &&
          !(lock.newest_shared < stamps.VisibilityBound() && ClusterAllowsTakeOver(stamps.NodeState()))) {
        return false;
      }
      lock.state = kIndexLockMutex;
      lock.exclusive_holder = stamp;
      return true;
    default:
      if (lock.exclusive_holder == stamp) {
        // The holder asks again: a shared request downgrades its hold.
        if (mode == kIndexLockShare) {
          lock.shared_count.store(0, std::memory_order_release);
          TakeFree(lock, mode, stamp);
        }
        return true;
      }
      if (!ClusterAllowsTakeOver(stamps.NodeState())) return false;
      if (context.session != nullptr &&
          lock.exclusive_holder == context.session->own_stamp.load(std::memory_order_acquire)) {
        return false;
      }
      if (stamps.TransactionRunning(lock.exclusive_holder)) return false;
      lock.shared_count.store(0, std::memory_order_release);
      TakeFree(lock, mode, stamp);
      return true;
  }
}

bool HeldExclusively(IndexLockState& lock) {
  EnterLockPair(lock.guard);
  bool held = lock.state == kIndexLockMutex;
  LeaveLockPair(lock.guard);
  return held;
}

bool HeldAtAll(IndexLockState& lock) {
  EnterLockPair(lock.guard);
  bool held = lock.state == kIndexLockMutex || lock.shared_count.load(std::memory_order_acquire) > 0;
  LeaveLockPair(lock.guard);
  return held;
}

void WriteIndexTimeoutText(SessionTransaction& session, const IndexLockView& index, uint8_t mode) {
  std::snprintf(session.message, sizeof(session.message),
                "Indexlock timeout[table:%s, index:%s(%d), type:%s, sessionid:%d]",
                index.table_name != nullptr ? index.table_name : "unknown",
                index.index_name != nullptr ? index.index_name : "", index.index_id,
                mode == kIndexLockMutex ? "mutex" : "share", session.session_id);
}

uint64_t ElapsedNs(uint64_t start, uint64_t now) { return now > start ? now - start : 0; }

// Counts an exclusive request among the index's waiters while it waits.
class ExclusiveWaitNote {
 public:
  ExclusiveWaitNote(IndexLockState& lock, uint8_t mode) : lock_(mode == kIndexLockMutex ? &lock : nullptr) {
    if (lock_ != nullptr) lock_->exclusive_waiters.fetch_add(1, std::memory_order_acq_rel);
  }
  ~ExclusiveWaitNote() {
    if (lock_ != nullptr) lock_->exclusive_waiters.fetch_sub(1, std::memory_order_acq_rel);
  }
  ExclusiveWaitNote(const ExclusiveWaitNote&) = delete;
  ExclusiveWaitNote& operator=(const ExclusiveWaitNote&) = delete;

 private:
  IndexLockState* lock_;
};

}  // namespace

bool TryIndexLock(CExecuteContext& context, const IndexLockView& index, uint8_t mode, IIndexLockStamps& stamps) {
  if (index.lock == nullptr) return false;
  bool granted;
  {
    CSessionCriticalPtr guard(index.lock->guard, CoreOf(context));
    granted = TryLocked(context, *index.lock, mode, stamps);
  }
  if (granted) NoteHeld(context, index.index_id);
  return granted;
}

int32_t LockIndex(CExecuteContext& context, const IndexLockView& index, uint8_t mode, uint32_t timeout_ms,
                  bool share_join, IIndexLockStamps& stamps, const LockWaitServices& services) {
  if (index.lock == nullptr || context.session == nullptr || services.queues == nullptr) return kNullArgument;
  SessionTransaction& session = *context.session;
  CLockQueueManage& queues = *services.queues;
  if (mode == kIndexLockShare && !queues.IsTransactionLocked(kTableLockQueue, index.index_id, 0) &&
      TryIndexLock(context, index, mode, stamps)) {
    services.Count(LockFamily::kIndex, false, 0);
    return kOk;
  }

  // From here until it returns, an exclusive request is a waiter that long
  // scans give way to.
  const ExclusiveWaitNote note(*index.lock, mode);
  TransactionClock& clock = services.Clock();
  const uint64_t start = clock.MonotonicNs();
  const WaitDeadline deadline{start + static_cast<uint64_t>(timeout_ms) * 1'000'000ull, kLockWaitTimeout};
  const bool short_wait = mode == kIndexLockMutex && timeout_ms <= kIndexLockShortWaitMs;
  LockWaiter& waiter = WaiterOf(session, kTableLockQueue);
  waiter.mode = mode == kIndexLockShare ? kWaitShare : kWaitMutex;
  const int32_t priority = SessionOf(&session)->held_index_count;
  bool queued = false;
  auto enter = [&]() {
    session.lock_wait.wait_start.store(clock.FileTime(), std::memory_order_relaxed);
    session.lock_wait.waited_object_id.store(index.index_id, std::memory_order_relaxed);
    int32_t code = queues.EnterQueue(&session, kTableLockQueue, index.index_id, share_join, &waiter, priority, deadline);
    queued = code != kOutOfMemory;
    return code == kOutOfMemory ? kOk : code;
  };

  int32_t code = kOk;
  if (!short_wait && (mode == kIndexLockShare || HeldAtAll(*index.lock))) code = enter();
  bool granted = false;
  for (uint32_t pass = 0; code == kOk; ++pass) {
    if (pass % kExclusiveRetryPasses == 0 || !HeldExclusively(*index.lock)) {
      if (TryIndexLock(context, index, mode, stamps)) {
        granted = true;
        break;
      }
    }
    if (services.Stopping() && !WaitsThroughStop(&session)) {
      code = kSystemShutDown;
      break;
    }
    uint64_t now = clock.MonotonicNs();
    if (deadline.Passed(now)) {
      code = kLockWaitTimeout;
      break;
    }
    if (short_wait) {
      services.Sleep(1);
    } else if (!queued) {
      code = enter();
    } else {
      code = SessionStateCode(*SessionOf(&session), *services.stop);
      if (code == kOk) session.wake_event.Wait(deadline.RemainingMs(now, kLockWaitSliceMs));
    }
  }
  // A sharer lets the next waiter in with it; a mutex holder keeps it out.
  if (queued) queues.LeaveQueue(&session, kTableLockQueue, index.index_id, &waiter, !granted || mode == kIndexLockShare);
  if (code == kLockWaitTimeout && timeout_ms >= kIndexLockShortWaitMs) WriteIndexTimeoutText(session, index, mode);
  session.lock_wait.waited_object_id.store(0, std::memory_order_relaxed);
  uint64_t waited_ns = ElapsedNs(start, clock.MonotonicNs());
  services.Count(LockFamily::kIndex, true, waited_ns / 1'000'000);
  AddLockTime(*SessionOf(&session), LockTimeFamily::kIndex, waited_ns / 1000);
  return code;
}

void UnlockIndex(CExecuteContext& context, uint8_t mode, const IndexLockView& index, CLockQueueManage& queues) {
  if (index.lock == nullptr) return;
  IndexLockState& lock = *index.lock;
  if (mode == kIndexLockShare) {
    int32_t count = lock.shared_count.load(std::memory_order_acquire);
    while (count > 0 && !lock.shared_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
  } else {
    CSessionCriticalPtr guard(lock.guard, CoreOf(context));
    if (lock.state == kIndexLockMutex && lock.exclusive_holder == context.stamp) {
      lock.state = kIndexLockFree;
      lock.exclusive_holder = 0;
    }
  }
  queues.WakeQueue(kTableLockQueue, index.index_id);
  ForgetHeld(context, index.index_id);
}

void UnlockSessionObjects(SessionInfo& session, IIndexLockFinder& finder) {
  const int64_t own = session.transaction.own_stamp.load(std::memory_order_acquire);
  for (int32_t i = 0; i < session.held_index_count && i < kHeldIndexLockLimit; ++i) {
    IndexLockState* lock = session.held_indexes[i] != 0 ? finder.FindIndexLock(session.held_indexes[i]) : nullptr;
    if (lock == nullptr) continue;
    {
      CSessionCriticalPtr guard(lock->guard, &session.core);
      if (lock->state == kIndexLockShare) {
        int32_t count = lock->shared_count.load(std::memory_order_acquire);
        while (count > 0 && !lock->shared_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
        }
      } else if (lock->state == kIndexLockMutex && lock->exclusive_holder == own) {
        lock->state = kIndexLockFree;
        lock->exclusive_holder = 0;
      }
    }
    finder.LeaveIndexLock(session.held_indexes[i]);
  }
  for (int32_t& id : session.held_indexes) id = 0;
  session.held_index_count = 0;
}

}  // namespace trelun
