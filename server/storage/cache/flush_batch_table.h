#pragma once
// A batch in the making: block entries drained from a local flush ring,
// merged by (file, block, cache offset) so a block committed many times
// within one batch period is written once. Timestamp entries are not
// stored; their stamp is handed back to the collector, which closes the
// batch with one timestamp entry of its own.
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/flush_queue_entry.h"

namespace trelun {

// Merge results.
inline constexpr int32_t kMerged = 0;
inline constexpr int32_t kBatchNearlyFull = 1;
inline constexpr int32_t kStampEntry = 2;
inline constexpr int32_t kBatchFull = 3;  // nothing taken

inline constexpr int32_t kMaxBatchCapacity = 33554432;

class FlushBatchTable {
 public:
  explicit FlushBatchTable(int32_t capacity);

  // Takes one ring entry (the ring entry itself is left as it is): kMerged,
  // kBatchNearlyFull (at least capacity - 8 entries now), kStampEntry with
  // *stamp, or kBatchFull when there is no room.
  int32_t Merge(const formats::FlushQueueEntry& entry, int64_t* stamp);
  // Appends the timestamp entry that closes a batch (one place is kept for
  // it beyond the capacity).
  void AppendStamp(int64_t stamp, uint8_t attached);
  // A table of another capacity holding the same entries in the same order;
  // null when it cannot be had.
  std::unique_ptr<FlushBatchTable> Resized(int32_t capacity) const;
  void Clear();

  int32_t capacity() const { return capacity_; }
  int32_t count() const { return count_; }
  formats::FlushQueueEntry* entries() { return entries_.data(); }
  // The first ready block entry of file and block; null when none.
  formats::FlushQueueEntry* Find(uint8_t file_number, uint32_t block_number);

 private:
  int32_t BucketOf(uint32_t block_number) const {
    return static_cast<int32_t>(block_number % static_cast<uint32_t>(capacity_));
  }

  int32_t capacity_;
  int32_t count_ = 0;
  std::vector<formats::FlushQueueEntry> entries_;  // capacity + 1
  std::vector<int32_t> buckets_;                   // first entry index + 1; 0 = empty
  std::vector<int32_t> next_;                      // next entry index + 1 in the bucket
};

// The size limits of a batch for a cache whose last block is last_block:
// L1 = min(last / 32, 6144), L2 = min(last / 128, 6144).
struct BatchLimits {
  int32_t l1 = 0;
  int32_t l2 = 0;
};
BatchLimits BatchLimitsFor(uint32_t last_block);

// The first capacity of a batch table: 8192 above 256 MiB of cache, else
// 256.
int32_t InitialBatchCapacity(int64_t cache_bytes);

// The order a batch is written in: file number descending, file position
// ascending, equal entries in batch order, the (last) timestamp entry at
// the end.
void SortFlushBatch(formats::FlushQueueEntry* batch, int32_t count, std::vector<formats::FlushQueueEntry*>* sorted);

}  // namespace trelun
