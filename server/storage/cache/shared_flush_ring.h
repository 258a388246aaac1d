#pragma once
// The server's side of one shared flush ring in the cache region (128
// entries; the server owns the write position, the persistence service the
// read position). This thread is the ring's only producer. Before an entry
// is reused, the result the service left in it is read: a failure is
// handed to the caller so that what it named is queued again.
#include <atomic>
#include <cstdint>
#include <functional>

#include "formats/cache_region_view.h"
#include "formats/flush_queue_entry.h"
#include "platform/named_event.h"
#include "server/storage/cache/flush_slots.h"

namespace trelun {

// Results the persistence service leaves in the slot byte; 0 is done.
inline constexpr uint8_t kFirstFlushFailure = 250;

struct SharedRingWait {
  platform::NamedEvent* freed = nullptr;   // set by the service when it freed an entry
  platform::NamedEvent* pushed = nullptr;  // set here after each push
  const std::atomic<bool>* stop = nullptr;
  std::function<bool()> service_alive;     // empty: always alive
  uint32_t step_ms = 16;
};

using FailedEntryHandler = std::function<void(const formats::FlushQueueEntry&)>;

// The entries a ring held at one moment: the pushes made until then and
// the write position they had reached.
struct SharedRingMark {
  uint64_t pushed = 0;
  uint8_t write = 0;
};

class SharedFlushRing {
 public:
  SharedFlushRing() = default;
  SharedFlushRing(const formats::CacheRegionView& region, FlushRingClass ring);

  // Waits until the entry under the write position is free: 0, or
  // kFlushPushAbandoned at the stop flag or when the service is gone.
  [[nodiscard]] int32_t WaitForFree(const SharedRingWait& wait, const FailedEntryHandler& on_failed);
  // Fills the free entry, publishes it, advances and signals.
  void PushFree(const formats::FlushQueueEntry& entry, const SharedRingWait& wait);
  [[nodiscard]] int32_t Push(const formats::FlushQueueEntry& entry, const SharedRingWait& wait,
                             const FailedEntryHandler& on_failed);

  // Every entry free.
  bool Empty() const;
  // What the ring holds now; TakenThrough is true once the service has
  // taken every entry it held then, whatever was pushed since. Read by
  // other threads than the producer.
  SharedRingMark Mark() const;
  bool TakenThrough(const SharedRingMark& mark) const;
  // Reads back the results of entries the service has handled since they
  // were last looked at (FlushAll does so once the ring is empty).
  void CollectResults(const FailedEntryHandler& on_failed);
  // Scans back from the write position over ready entries (one circle at
  // most); stops early when visit returns true.
  bool ScanReady(const std::function<bool(formats::FlushQueueEntry&)>& visit);

 private:
  formats::FlushQueueEntry* At(int32_t i) const { return entries_ + i; }
  uint8_t& WritePos() const;
  void ReadBack(formats::FlushQueueEntry& entry, const FailedEntryHandler& on_failed);

  formats::CacheRegionView region_;
  FlushRingClass ring_ = FlushRingClass::kTable;
  formats::FlushQueueEntry* entries_ = nullptr;
  // This side's pushes: the producer writes it, Mark reads it from other
  // threads (through atomic_ref, so that the ring stays assignable).
  alignas(std::atomic_ref<uint64_t>::required_alignment) mutable uint64_t pushed_ = 0;
  uint64_t Pushed() const { return std::atomic_ref<uint64_t>(pushed_).load(std::memory_order_acquire); }
};

}  // namespace trelun
