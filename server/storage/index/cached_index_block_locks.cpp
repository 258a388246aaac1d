// The block locks of a cached index file as a key operation waits for
// them: a try with the block pinned, then the block's wait queue.
#include <chrono>
#include <cstdio>

#include "platform/clock.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun {
namespace {

// Longest single sleep of a queued waiter between two tries.
constexpr uint32_t kBlockWaitSliceMs = 512;

void WriteBlockTimeoutText(SessionTransaction& session, uint32_t index_id, uint32_t block, uint8_t mode) {
  std::snprintf(session.message, sizeof(session.message),
                "Indexblocklock timeout[table:%s, index:%s(%d), type:%s, sessionid:%d, blockno:%d]", "unknown", "",
                static_cast<int32_t>(index_id), mode == kBlockLockExclusive ? "mutex" : "share", session.session_id,
                static_cast<int32_t>(block));
}

}  // namespace

int32_t CachedIndexBlockLocks::TryOnce(CIndexBlock* object, uint32_t block, uint8_t mode, bool* granted) {
  // The lock lives in the block head: the block stays pinned while it is
  // tried.
  CacheBlockGuard guard(file_.cache());
  *granted = false;
  if (file_.ConvertBlockNotoAddr(context_, &guard, block, kLoadModeBySize) == nullptr) {
    (void)guard.Release(context_.session);  // always 0
    return kPinCachedBlockFailed;
  }
  *granted = object->TryLock(file_.lock_services(), file_.block_lock_pairs(), context_.session, context_.stamp, mode);
  (void)guard.Release(context_.session);  // always 0
  return kOk;
}

int32_t CachedIndexBlockLocks::StopCode() const {
  CBufferCacheManage* cache = file_.cache();
  if (WaitsThroughStop(context_.session)) return kOk;
  if (cache != nullptr && cache->Stopping()) return kSystemShutDown;
  ISessionHooks* sessions = cache != nullptr ? cache->settings().sessions : nullptr;
  if (sessions != nullptr && context_.session != nullptr) return sessions->CheckSessionState(context_.session);
  return kOk;
}

int32_t CachedIndexBlockLocks::LockBlock(uint32_t index_id, uint32_t block, uint8_t mode, uint32_t wait_ms) {
  CIndexBlock* object = file_.GetBlockObject(block);
  if (object == nullptr) return kBtreeNodeNumberInvalid;
  CBufferCacheManage* cache = file_.cache();
  CLockQueueManage* queues = cache != nullptr ? cache->settings().queues : nullptr;
  if (queues == nullptr || context_.session == nullptr) return PollBlock(object, block, mode, wait_ms);
  const uint8_t file_number = file_.GetFileNumber();
  // Nobody waits ahead of a sharer: it takes the lock at once and lets the
  // next sharer of the queue through.
  if (mode == kBlockLockShared && !queues->IsTransactionLocked(file_number, block, 0)) {
    bool granted = false;
    if (const int32_t rc = TryOnce(object, block, mode, &granted); rc != kOk) return rc;
    if (granted) {
      queues->WakeQueue(file_number, block);
      return kOk;
    }
  }
  return QueueForBlock(object, index_id, block, mode, wait_ms);
}

int32_t CachedIndexBlockLocks::QueueForBlock(CIndexBlock* object, uint32_t index_id, uint32_t block, uint8_t mode,
                                             uint32_t wait_ms) {
  CBufferCacheManage& cache = *file_.cache();
  CLockQueueManage& queues = *cache.settings().queues;
  TransactionClock& clock = cache.settings().clock != nullptr ? *cache.settings().clock : SystemTransactionClock();
  SessionTransaction& session = *context_.session;
  const uint8_t file_number = file_.GetFileNumber();
  const WaitDeadline deadline = DeadlineAfter(clock, wait_ms, kLockWaitTimeout);
  LockWaiter& waiter = WaiterOf(session, file_number);
  waiter.mode = mode == kBlockLockShared ? kWaitShare : kWaitMutex;
  session.lock_wait.wait_start.store(clock.FileTime(), std::memory_order_relaxed);
  bool queued = false;
  int32_t code = queues.EnterQueue(&session, file_number, block, mode == kBlockLockShared, &waiter, 0, deadline);
  queued = code != kOutOfMemory;
  if (code == kOutOfMemory) code = kOk;  // no queue entry: the tries go on unqueued
  bool granted = false;
  while (code == kOk) {
    code = TryOnce(object, block, mode, &granted);
    if (code != kOk || granted) break;
    if ((code = StopCode()) != kOk) break;
    const uint64_t now = clock.MonotonicNs();
    if (deadline.Passed(now)) {
      code = kLockWaitTimeout;
      break;
    }
    session.wake_event.Wait(deadline.RemainingMs(now, queued ? kBlockWaitSliceMs : 1));
  }
  // A sharer lets the next waiter in with it; an exclusive holder keeps the
  // queue shut until it unlocks.
  if (queued) queues.LeaveQueue(&session, file_number, block, &waiter, !granted || mode == kBlockLockShared);
  if (code == kLockWaitTimeout) WriteBlockTimeoutText(session, index_id, block, mode);
  return code;
}

int32_t CachedIndexBlockLocks::PollBlock(CIndexBlock* object, uint32_t block, uint8_t mode, uint32_t wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    bool granted = false;
    if (const int32_t rc = TryOnce(object, block, mode, &granted); rc != kOk || granted) return rc;
    if (const int32_t rc = StopCode(); rc != kOk) return rc;
    if (std::chrono::steady_clock::now() >= deadline) return kLockWaitTimeout;
    platform::SleepMs(1);
  }
}

void CachedIndexBlockLocks::UnlockBlock(uint32_t /*index_id*/, uint32_t block, uint8_t mode) {
  CIndexBlock* object = file_.GetBlockObject(block);
  if (object == nullptr) return;
  object->Unlock(file_.block_lock_pairs(), context_.stamp, mode);
  CBufferCacheManage* cache = file_.cache();
  if (CLockQueueManage* queues = cache != nullptr ? cache->settings().queues : nullptr) {
    queues->WakeQueue(file_.GetFileNumber(), block);
  }
}

}  // namespace trelun
