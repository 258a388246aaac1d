#pragma once
// The waiting allocation in front of the LRU part and of the FIFO area:
// one attempt, and while it finds no room the caller queues in the
// allocation's lock queue and tries again every 16 ms, waking the flush
// collectors after 240 ms and again every 3 s, pushing changed copies at
// most every 3 s after the first second (from the first miss on, when only
// writes free room), warning once and giving up after 600 s. Internal to
// the buffer cache's allocation files.
#include <cstdint>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/lock_queue.h"

namespace trelun {

inline constexpr uint32_t kRoomPollMs = 16;
inline constexpr uint64_t kCollectorWakeAfterMs = 240;
inline constexpr uint64_t kRoomWarnEveryMs = 3000;
inline constexpr uint64_t kFirstDirtyPushMs = 1000;
inline constexpr uint64_t kDirtyPushAgainMs = 3000;
inline constexpr uint64_t kAllocGiveUpMs = 600000;

struct RoomWaitTexts {
  const char* name;
  int32_t warn_code;
  const char* warn;  // (elapsed ms, file, block, size)
  int32_t fail_code;
  const char* fail;  // (file, block, size)
};

// Monotonic milliseconds since a start that is lowered when the clock reads
// less than it.
inline uint64_t ElapsedMs(TransactionClock& clock, uint64_t* start_ns) {
  const uint64_t now = clock.MonotonicNs();
  if (now < *start_ns) *start_ns = now;
  return (now - *start_ns) / 1000000;
}

// How a wait goes about making room.
struct RoomWaitWay {
  bool honour_stop = false;  // the server's stop ends the wait
  // Room comes only from copies written out (changed copies stay until
  // then): changed copies are pushed and the collectors woken at the first
  // miss, not after a second, and the collectors again after every push.
  bool freed_by_writes = false;
};

// attempt() gives 0, kNoVictimNow (wait and try again) or a failure;
// push() queues changed copies so that some may go.
template <class Attempt, class Push>
int32_t WaitForRoom(CBufferCacheManage& cache, SessionTransaction* session, uint16_t queue, RoomWaitWay way,
                    const RoomWaitTexts& texts, uint8_t file_number, uint32_t block_number, int32_t size,
                    Attempt attempt, Push push) {
  CLockQueueManage* queues = cache.settings().queues;
  TransactionClock& clock = cache.clock();
  bool queued = false;
  uint64_t start_ns = clock.MonotonicNs();
  auto enter_queue = [&]() -> int32_t {
    LockWaiter& waiter = WaiterOf(*session, queue);
    waiter.mode = kWaitPlain;
    const int32_t rc = queues->EnterQueue(session, queue, 0, false, &waiter, 0,
                                          DeadlineAfter(clock, kAllocGiveUpMs, kPinDataBlockFailed));
    queued = rc != kOutOfMemory;
    start_ns = clock.MonotonicNs();
    return rc;
  };
  auto leave_or_wake = [&]() {
    if (queues == nullptr) return;
    if (queued) {
      queues->LeaveQueue(session, queue, 0, &WaiterOf(*session, queue), true);
    } else {
      queues->WakeQueue(queue, 0);
    }
  };
  if (queues != nullptr && session != nullptr && queues->IsTransactionLocked(queue, 0, 0)) {
    if (const int32_t rc = enter_queue(); rc != kOk) {
      leave_or_wake();
      return rc;
    }
  }
  uint64_t collectors_woken_at = 0;
  bool collectors_woken = false;
  bool warned = false;
  uint64_t next_push = way.freed_by_writes ? 0 : kFirstDirtyPushMs;
  for (;;) {
    if (way.honour_stop && cache.Stopping() && !WaitsThroughStop(session)) {
      if (queued) leave_or_wake();
      return kSystemShutDown;
    }
    const int32_t rc = attempt();
    if (rc != kNoVictimNow) {
      leave_or_wake();
      return rc;
    }
    // Copies whose reads ended unobserved may go from the next attempt on.
    cache.io().CollectFinishedLoads();
    if (!queued) {
      if (session == nullptr || queues == nullptr) return kPinDataBlockFailed;
      if (const int32_t entered = enter_queue(); entered != kOk) {
        leave_or_wake();
        return entered;
      }
      continue;
    }
    const uint64_t elapsed = ElapsedMs(clock, &start_ns);
    if (!collectors_woken && elapsed > kCollectorWakeAfterMs) {
      collectors_woken = true;
      collectors_woken_at = elapsed;
      if (IFlushPipeline* flush = cache.flush_half()) flush->WakeFlushCollectors();
    }
    if (elapsed >= next_push) {
      next_push = elapsed + kDirtyPushAgainMs;
      push();
      if (way.freed_by_writes) {
        if (IFlushPipeline* flush = cache.flush_half()) flush->WakeFlushCollectors();
      }
    }
    if (collectors_woken && elapsed - collectors_woken_at > kRoomWarnEveryMs) {
      collectors_woken_at = elapsed;
      if (IFlushPipeline* flush = cache.flush_half()) flush->WakeFlushCollectors();
      if (!warned) {
        warned = true;
        Trace(texts.name, 1, texts.warn_code, texts.warn, static_cast<long long>(elapsed), file_number,
              static_cast<int32_t>(block_number), size);
      }
    }
    if (elapsed > kAllocGiveUpMs) {
      leave_or_wake();
      Trace(texts.name, 1, texts.fail_code, texts.fail, file_number, static_cast<int32_t>(block_number), size);
      return kPinDataBlockFailed;
    }
    session->wake_event.Wait(kRoomPollMs);
  }
}

}  // namespace trelun
