#include <algorithm>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "platform/clock.h"
#include "server/storage/cache/cache_flush_ring_class.h"
#include "server/storage/cache/flush_entry_access.h"

namespace trelun {
namespace {

// A block entry may be seen before its producer's cache offset and file
// position are visible; it gets this many 1 ms pauses to show them.
constexpr int32_t kIncompleteEntryPauses = 30;
constexpr uint64_t kIdleCutMs = 3000;

}  // namespace

void CacheFlushPipeline::Drain(RingClass& c) {
  LockPairScope hold(c.batch_lock);
  FlushBatchTable& table = *c.tables[c.current];
  while (c.ring.ReadyAtRead()) {
    formats::FlushQueueEntry& entry = c.ring.AtRead();
    for (int32_t i = 0; IsBlockEntry(entry) && (entry.CacheOffset == 0 || entry.FilePosition == 0) &&
                        i < kIncompleteEntryPauses;
         ++i) {
      platform::SleepMs(1);
    }
    formats::FlushQueueEntry copy = entry;
    copy.Stamp = StampOf(entry).load();
    copy.CacheOffset = CacheOffsetOf(entry).load(std::memory_order_acquire);
    int64_t stamp = 0;
    const int32_t rc = table.Merge(copy, &stamp);
    if (rc == kBatchFull) return;
    CacheOffsetOf(entry).store(0, std::memory_order_relaxed);
    entry.FilePosition = 0;
    ReadyOf(entry).store(0, std::memory_order_release);
    c.ring.AdvanceRead();
    c.last_was_stamp = rc == kStampEntry;
    if (rc == kStampEntry) c.out_stamp = std::max(c.out_stamp, stamp);
    if (rc == kBatchNearlyFull) return;
    if (rc == kStampEntry && c.published.load() < 0) return;
  }
}

bool CacheFlushPipeline::ShouldCut(RingClass& c) {
  const int32_t h = c.tables[c.current]->count();
  const int32_t threshold = c.tables[c.current]->capacity() - 256;
  if (c.drain_request.load()) {
    if (h > 0 || c.out_stamp != 0) return true;
    // Nothing taken since the last cut: every entry taken is in a batch.
    NoteCut(c);
    return false;
  }
  if (NowMs() - c.last_cut_ms > kIdleCutMs) {
    const int64_t pending = c.pending_stamp.load();
    // A stamp that found the ring full covers the blocks queued before it:
    // it closes a batch only once the ring is drained, so that none of
    // them is still behind it.
    if (pending != 0 && pending != c.last_pending_taken && !c.ring.ReadyAtRead()) {
      c.last_pending_taken = pending;
      c.out_stamp = std::max(c.out_stamp, pending);
    }
    return h > 0 || c.out_stamp != 0;
  }
  return h > threshold || stop_.load() || h > c.limits.l1 || (c.last_was_stamp && h > c.limits.l2);
}

void CacheFlushPipeline::Cut(RingClass& c) {
  LockPairScope hold(c.batch_lock);
  FlushBatchTable& table = *c.tables[c.current];
  formats::OpenTransactionList& list = c.lists[c.current];
  list.Count = 0;
  if (c.out_stamp != 0) {
    if (settings_.transactions != nullptr) settings_.transactions->TakeOpenTransactions(&list);
    if (list.Count > formats::kOpenTransactionCapacity) list.Count = formats::kOpenTransactionCapacity;
    // The list tells which transactions below the stamp were still open;
    // a list older than the stamp says nothing about it.
    const bool applies = list.Count > 0 && c.out_stamp >= list.Stamps[0];
    if (!applies) list.Count = 0;
    table.AppendStamp(c.out_stamp, static_cast<uint8_t>(std::min<int32_t>(list.Count, 255)));
  }
  c.published.store(c.current, std::memory_order_release);
  c.last_cut_ms = NowMs();
  c.wake_writer.Set();
  c.current = 1 - c.current;
  c.tables[c.current]->Clear();
  c.out_stamp = 0;
  c.last_was_stamp = false;
  NoteCut(c);
}

void CacheFlushPipeline::NoteCut(RingClass& c) {
  const int64_t taken = c.ring.taken();
  c.cut_through.store(taken, std::memory_order_release);
  if (c.drain_request.load() && taken >= c.drain_mark.load()) c.drain_request.store(false);
}

void CacheFlushPipeline::CollectTurn(FlushRingClass ring) {
  RingClass& c = Of(ring);
  Drain(c);
  acknowledge_.Set();
  if (c.published.load(std::memory_order_acquire) >= 0) {
    // The writer still has the other generation: grow this one when it is
    // about to fill, rather than stall the committing sessions.
    FlushBatchTable& table = *c.tables[c.current];
    if (table.count() > table.capacity() - 256 && table.capacity() < kMaxBatchCapacity) {
      std::unique_ptr<FlushBatchTable> grown = table.Resized(table.capacity() * 2);
      if (grown) {
        LockPairScope hold(c.batch_lock);
        c.tables[c.current] = std::move(grown);
      }
    }
    return;
  }
  if (ShouldCut(c)) Cut(c);
}

void CacheFlushPipeline::CollectorLoop(FlushRingClass ring) {
  RingClass& c = Of(ring);
  for (;;) {
    if (!c.ring.ReadyAtRead() && !c.drain_request.load() && !stop_.load()) {
      (void)c.wake_collector.Wait(settings_.idle_wait_ms);  // woken or timed out, the turn looks at the ring
    }
    CollectTurn(ring);
    if (c.published.load() >= 0 && !stop_.load()) {
      (void)c.batch_done.Wait(c.drain_request.load() ? 1 : settings_.idle_wait_ms);  // the loop looks again
    }
    if (stop_.load() && !c.ring.ReadyAtRead() && (c.published.load() >= 0 || c.tables[c.current]->count() == 0)) {
      break;
    }
  }
}

}  // namespace trelun
