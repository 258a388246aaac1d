#pragma once
// The fields of a flush entry that two threads (or the two services) hand
// over: the ready flag, written last by the producer and cleared last by
// the consumer, the stamp, which a cancellation sets to 0 while the entry
// waits, and the cache offset, which a move of the copy changes. Entries lie at multiples of 48 bytes from 8-aligned bases,
// so these fields are naturally aligned.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "formats/flush_queue_entry.h"

namespace trelun {

inline std::atomic_ref<uint8_t> ReadyOf(formats::FlushQueueEntry& entry) {
  return std::atomic_ref<uint8_t>(entry.Ready);
}
inline bool IsReady(formats::FlushQueueEntry& entry) { return ReadyOf(entry).load(std::memory_order_acquire) != 0; }
inline void Publish(formats::FlushQueueEntry& entry) { ReadyOf(entry).store(1, std::memory_order_release); }
// Fills a free entry and makes it ready. Every byte but the ready flag is
// written first: a consumer that polls the flag never sees it set over a
// half-written entry.
inline void FillAndPublish(formats::FlushQueueEntry& slot, const formats::FlushQueueEntry& entry) {
  std::memcpy(reinterpret_cast<uint8_t*>(&slot) + 1, reinterpret_cast<const uint8_t*>(&entry) + 1,
              sizeof(formats::FlushQueueEntry) - 1);
  Publish(slot);
}

inline std::atomic_ref<int64_t> StampOf(formats::FlushQueueEntry& entry) {
  return std::atomic_ref<int64_t>(*reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(&entry) + 16));
}
static_assert(offsetof(formats::FlushQueueEntry, Stamp) == 16);
// The cache offset, which a move of the block's copy changes while the
// entry waits.
inline std::atomic_ref<int64_t> CacheOffsetOf(formats::FlushQueueEntry& entry) {
  return std::atomic_ref<int64_t>(*reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(&entry) + 32));
}
static_assert(offsetof(formats::FlushQueueEntry, CacheOffset) == 32);

inline bool IsBlockEntry(const formats::FlushQueueEntry& entry) {
  return entry.Kind == static_cast<uint8_t>(formats::FlushKind::kBlock);
}
inline bool NamesBlock(const formats::FlushQueueEntry& entry, uint8_t file_number, uint32_t block_number) {
  return IsBlockEntry(entry) && entry.FileNumber == file_number && entry.BlockNumber == block_number;
}

}  // namespace trelun
