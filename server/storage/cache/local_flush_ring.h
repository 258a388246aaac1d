#pragma once
// One in-process flush ring (table or index blocks): committing sessions
// and the timestamp manager append under the ring's lock, the collecting
// thread drains it without the lock, relying on the ready flag set last.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/locks/lock_pair.h"
#include "formats/flush_queue_entry.h"

namespace trelun {

inline constexpr int32_t kLocalRingEntries = 8192;

class LocalFlushRing {
 public:
  LocalFlushRing();

  // Appends a block entry, waiting while the entry under the write position
  // is still ready: each wait calls `nudge` (wake the collector, wait a
  // little for its acknowledgement). Returns true when the ring is at least
  // three quarters full afterwards, so the caller wakes the collector.
  bool PushBlock(const formats::FlushQueueEntry& entry, const std::function<void()>& nudge);
  // Appends a timestamp entry when the lock is free at once and the slot is
  // free: 1 appended (and the ring is at least half full), 0 appended, -1
  // lock busy, -2 slot still ready.
  int32_t TryPushStamp(int64_t stamp);
  // Appends a timestamp entry, waiting for the lock and, like PushBlock,
  // for a free slot.
  void PushStamp(int64_t stamp, const std::function<void()>& nudge);

  // The collecting side.
  formats::FlushQueueEntry& AtRead() { return entries_[read_]; }
  bool ReadyAtRead() const;
  void AdvanceRead() {
    read_ = (read_ + 1) % kLocalRingEntries;
    taken_.fetch_add(1, std::memory_order_release);
  }
  int32_t Occupancy() const;
  // Entries appended and entries the collector took, since the ring was
  // made: a wait for what was queued up to now waits for taken() to reach
  // the queued() it read, however busy the ring stays meanwhile.
  int64_t queued() const { return total_.load(std::memory_order_acquire); }
  int64_t taken() const { return taken_.load(std::memory_order_acquire); }

  // Scans back from the write position over ready entries, at most one
  // circle, applying `visit` to each; stops early when it returns true.
  bool ScanReady(const std::function<bool(formats::FlushQueueEntry&)>& visit);

 private:
  // Fills the free slot under the write position and advances; the
  // caller holds the lock.
  void AppendLocked(const formats::FlushQueueEntry& entry);

  std::unique_ptr<formats::FlushQueueEntry[]> entries_;
  LockPair lock_;
  int32_t write_ = 0;  // under lock_
  int32_t read_ = 0;   // collector only
  std::atomic<int64_t> total_{0};  // written under lock_
  std::atomic<int64_t> taken_{0};  // written by the collector only
};

}  // namespace trelun
