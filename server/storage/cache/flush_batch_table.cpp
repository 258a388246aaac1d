/*
 * Gathers flush queue entries into a batch in which repeated entries for one cached block collapse
 * into one. Entries fill an array in order of arrival, while buckets and next links, holding slot
 * number plus one with 0 as the end, find them by block number. A confirmed stamp is handed back
 * by Merge and closes the batch through AppendStamp. SortFlushBatch then orders pointers to the
 * entries and leaves the batch itself in place.
 */
#include "server/storage/cache/flush_batch_table.h"

#include <algorithm>
#include <new>

#include "server/storage/cache/flush_entry_access.h"

namespace trelun {

FlushBatchTable::FlushBatchTable(int32_t capacity)
    : capacity_(capacity), entries_(static_cast<size_t>(capacity) + 1), buckets_(static_cast<size_t>(capacity)),
      next_(static_cast<size_t>(capacity) + 1) {}

int32_t FlushBatchTable::Merge(const formats::FlushQueueEntry& entry, int64_t* stamp) {
  if (entry.Kind == static_cast<uint8_t>(formats::FlushKind::kConfirmedStamp)) {
    *stamp = entry.Stamp;
    return kStampEntry;
  }
  const int32_t bucket = BucketOf(entry.BlockNumber);
  for (int32_t at = buckets_[bucket]; at != 0; at = next_[at - 1]) {
    formats::FlushQueueEntry& held = entries_[at - 1];
    // The cache offset is part of the match, so the same block at another place in the cache gets
    // its own entry.
    if (held.FileNumber == entry.FileNumber && held.BlockNumber == entry.BlockNumber &&
        held.CacheOffset == entry.CacheOffset) {
      // The stamp can only rise, while the other two fields follow the incoming entry.
      StampOf(held).store(std::max(StampOf(held).load(), entry.Stamp));
      held.SecondStamp = entry.SecondStamp;
      held.FlushCounter = entry.FlushCounter;
      return kMerged;
    }
  }
  // Tested after the search, so a full batch still merges blocks it already holds.
  if (count_ >= capacity_) return kBatchFull;
  formats::FlushQueueEntry& placed = entries_[count_];
  placed = entry;
  placed.Ready = 1;
  // The new slot becomes the bucket's head: slot 4 is stored as 5 and its link keeps the former
  // head.
  next_[count_] = buckets_[bucket];
  buckets_[bucket] = count_ + 1;
  ++count_;
  // With capacity 256 the warning starts at the 248th entry.
  return count_ >= capacity_ - 8 ? kBatchNearlyFull : kMerged;
}

void FlushBatchTable::AppendStamp(int64_t stamp, uint8_t attached) {
  // Uses the one slot beyond the capacity when the batch is full. It enters no bucket, so lookups
  // do not meet it.
  formats::FlushQueueEntry& closing = entries_[count_];
  closing = {};
  closing.Ready = 1;
  closing.Kind = static_cast<uint8_t>(formats::FlushKind::kConfirmedStamp);
  closing.StagingOrResult = 1;
  closing.FlushCounter = attached;
  closing.Stamp = stamp;
  ++count_;
}

std::unique_ptr<FlushBatchTable> FlushBatchTable::Resized(int32_t capacity) const {
  if (capacity < count_ || capacity > kMaxBatchCapacity) return nullptr;
  std::unique_ptr<FlushBatchTable> table(new (std::nothrow) FlushBatchTable(0));
  if (!table) return nullptr;
  try {
    *table = FlushBatchTable(capacity);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Never kBatchFull: the new table has room for every entry of this one.
  int64_t ignored = 0;
  for (int32_t i = 0; i < count_; ++i) {
    // Merging again builds the chains for the new number of buckets; a closing stamp is not
    // carried over.
    if (entries_[i].Kind == static_cast<uint8_t>(formats::FlushKind::kBlock)) (void)table->Merge(entries_[i], &ignored);
  }
  return table;
}

void FlushBatchTable::Clear() {
  // Clearing the buckets is enough, because a slot's entry and link are written anew when it is
  // taken.
  std::fill(buckets_.begin(), buckets_.end(), 0);
  count_ = 0;
}

formats::FlushQueueEntry* FlushBatchTable::Find(uint8_t file_number, uint32_t block_number) {
  // With capacity 0 there is no bucket to look into.
  if (capacity_ == 0) return nullptr;
  for (int32_t at = buckets_[BucketOf(block_number)]; at != 0; at = next_[at - 1]) {
    formats::FlushQueueEntry& held = entries_[at - 1];
    if (at - 1 < count_ && IsReady(held) && NamesBlock(held, file_number, block_number)) return &held;
  }
  return nullptr;
}

BatchLimits BatchLimitsFor(uint32_t last_block) {
  constexpr uint32_t kCap = 6144;
  // A last block of 65536 gives 2048 and 512; the first limit reaches the cap at 196608.
  return {static_cast<int32_t>(std::min(last_block / 32, kCap)), static_cast<int32_t>(std::min(last_block / 128, kCap))};
}

int32_t InitialBatchCapacity(int64_t cache_bytes) { return cache_bytes > 268435456 ? 8192 : 256; }

void SortFlushBatch(formats::FlushQueueEntry* batch, int32_t count, std::vector<formats::FlushQueueEntry*>* sorted) {
  sorted->clear();
  formats::FlushQueueEntry* stamp = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    if (batch[i].Kind == static_cast<uint8_t>(formats::FlushKind::kConfirmedStamp)) {
      stamp = &batch[i];
    } else {
      sorted->push_back(&batch[i]);
    }
  }
  std::stable_sort(sorted->begin(), sorted->end(), [](const formats::FlushQueueEntry* a, const formats::FlushQueueEntry* b) {
    // Higher file numbers come first, and within a file the positions ascend.
    if (a->FileNumber != b->FileNumber) return a->FileNumber > b->FileNumber;
    return a->FilePosition < b->FilePosition;
  });
  // The stamp goes behind every block, wherever it stood in the batch.
  if (stamp != nullptr) sorted->push_back(stamp);
}

}  // namespace trelun
