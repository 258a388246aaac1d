#include "server/storage/cache/shared_flush_ring.h"

#include <atomic>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "platform/clock.h"
#include "server/storage/cache/flush_entry_access.h"

namespace trelun {
namespace {

constexpr uint64_t kLivenessCheckNs = 100'000'000;

}  // namespace

SharedFlushRing::SharedFlushRing(const formats::CacheRegionView& region, FlushRingClass ring)
    : region_(region), ring_(ring) {
  const int32_t offset =
      ring == FlushRingClass::kTable ? region.header()->TableRingOffset : region.header()->IndexRingOffset;
  entries_ = reinterpret_cast<formats::FlushQueueEntry*>(region.base() + offset);
}

uint8_t& SharedFlushRing::WritePos() const {
  formats::CacheBufferHeader* header = region_.header();
  return ring_ == FlushRingClass::kTable ? header->TableRingWritePos : header->IndexRingWritePos;
}

void SharedFlushRing::ReadBack(formats::FlushQueueEntry& entry, const FailedEntryHandler& on_failed) {
  // Kind 0 marks an entry whose result was read already (or never used).
  if (entry.Kind == 0) return;
  const formats::FlushQueueEntry handled = entry;
  entry.Kind = 0;
  if (handled.StagingOrResult >= kFirstFlushFailure && on_failed) on_failed(handled);
}

int32_t SharedFlushRing::WaitForFree(const SharedRingWait& wait, const FailedEntryHandler& on_failed) {
  formats::FlushQueueEntry& entry = *At(WritePos() % formats::kFlushRingEntries);
  // The liveness check reads the service's process state: done on every
  // turn of a full ring it costs more than the wait itself, so it runs once
  // per kLivenessCheckNs of waiting.
  uint64_t checked_ns = 0;
  while (IsReady(entry)) {
    if (wait.stop != nullptr && wait.stop->load(std::memory_order_acquire)) return kFlushPushAbandoned;
    if (wait.service_alive) {
      const uint64_t now_ns = platform::MonotonicNs();
      if (checked_ns == 0) {
        checked_ns = now_ns;
      } else if (now_ns - checked_ns >= kLivenessCheckNs) {
        if (!wait.service_alive()) return kFlushPushAbandoned;
        checked_ns = now_ns;
      }
    }
    if (wait.freed != nullptr && wait.freed->is_open()) {
      (void)wait.freed->Wait(wait.step_ms);  // the loop looks at the entry again
    } else {
      platform::SleepMs(wait.step_ms);
    }
  }
  ReadBack(entry, on_failed);
  return kOk;
}

void SharedFlushRing::PushFree(const formats::FlushQueueEntry& entry, const SharedRingWait& wait) {
  uint8_t& write = WritePos();
  formats::FlushQueueEntry& slot = *At(write % formats::kFlushRingEntries);
  FillAndPublish(slot, entry);
  // The count goes first: a Mark that reads the new position reads the
  // count of the push that made it.
  std::atomic_ref<uint64_t>(pushed_).fetch_add(1, std::memory_order_release);
  std::atomic_ref<uint8_t>(write).store(static_cast<uint8_t>((write + 1) % formats::kFlushRingEntries),
                                        std::memory_order_release);
  if (wait.pushed != nullptr) wait.pushed->Set();
}

int32_t SharedFlushRing::Push(const formats::FlushQueueEntry& entry, const SharedRingWait& wait,
                              const FailedEntryHandler& on_failed) {
  const int32_t rc = WaitForFree(wait, on_failed);
  if (rc != kOk) return rc;
  PushFree(entry, wait);
  return kOk;
}

bool SharedFlushRing::Empty() const {
  for (int32_t i = 0; i < formats::kFlushRingEntries; ++i) {
    if (IsReady(*At(i))) return false;
  }
  return true;
}

SharedRingMark SharedFlushRing::Mark() const {
  // The position first: a push between the two reads then counts in the
  // mark without moving its position, and the check waits for that entry
  // too (never the other way round, which would pass over an entry).
  SharedRingMark mark;
  mark.write = std::atomic_ref<uint8_t>(WritePos()).load(std::memory_order_acquire);
  mark.pushed = Pushed();
  return mark;
}

// An entry held at the mark lies behind its write position. It is taken
// once its slot is free, or once the producer has come round to the slot
// again, which it does only after the service freed it.
bool SharedFlushRing::TakenThrough(const SharedRingMark& mark) const {
  const uint64_t since = Pushed() - mark.pushed;
  if (since >= static_cast<uint64_t>(formats::kFlushRingEntries)) return true;
  for (int32_t ahead = static_cast<int32_t>(since); ahead < formats::kFlushRingEntries; ++ahead) {
    if (IsReady(*At((mark.write + ahead) % formats::kFlushRingEntries))) return false;
  }
  return true;
}

void SharedFlushRing::CollectResults(const FailedEntryHandler& on_failed) {
  for (int32_t i = 0; i < formats::kFlushRingEntries; ++i) {
    if (!IsReady(*At(i))) ReadBack(*At(i), on_failed);
  }
}

bool SharedFlushRing::ScanReady(const std::function<bool(formats::FlushQueueEntry&)>& visit) {
  const int32_t write = WritePos();
  for (int32_t step = 1; step <= formats::kFlushRingEntries; ++step) {
    formats::FlushQueueEntry& entry = *At((write - step + formats::kFlushRingEntries) % formats::kFlushRingEntries);
    if (!IsReady(entry)) break;
    if (visit(entry)) return true;
  }
  return false;
}

}  // namespace trelun
