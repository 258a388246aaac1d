// The structure check of a memory hash index: the start's check after an
// unclean stop (a bucket move cut short can leave a node in no chain) and
// the property tests' judge. Every chain is walked within its bucket's
// count, every node must lie in one chain of the bucket its key hashes to,
// every node block on the list its counts say, and the nodes handed out
// must be the nodes chained. Every block the index uses must be one the
// file's map gives out: a save cut short can leave an index naming blocks
// the saved map still holds free.
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "server/storage/index/memory_hash_file.h"
#include "server/storage/index/memory_hash_index.h"
#include "server/storage/index/memory_hash_layout.h"

namespace trelun {

namespace {

constexpr int64_t kUnitMask = ~int64_t{kHashBlockUnit - 1};

}  // namespace

bool CMemoryHashFile::HoldsBlockInUse(int64_t offset) {
  if (!OffsetInFile(offset)) return false;
  CSessionCriticalPtr lock(file_lock_, nullptr);
  const auto number = LAYOUT_LOAD(base_ + offset, HashBlockCommon, block_number);
  return number != 0 && static_cast<int64_t>(number) < most_blocks_ && recycled_[number] == 0 &&
         BlockOffset(number) == offset;
}

int32_t CMemoryHashIndex::BadBlock(int64_t offset, uint32_t* bad) {
  const int64_t block = offset & kUnitMask;
  const uint8_t* named = file_.OffsetInFile(block) ? file_.base_ + block : table_;
  *bad = LAYOUT_LOAD(named, HashBlockCommon, block_number);
  return Damaged(offset);
}

int32_t CMemoryHashIndex::CheckStructure(uint32_t* blocks, uint32_t* bad) {
  *blocks = 1;
  *bad = 0;
  if (growth_damaged_ || !file_.HoldsBlockInUse(OffsetOf(table_))) return BadBlock(OffsetOf(table_), bad);
  std::unordered_set<int64_t> chained;
  std::unordered_set<int64_t> listed;
  int32_t removed = 0;
  try {
    if (int32_t code = CheckChains(table_, true, chained, &removed, bad); code != kOk) return code;
    if (new_table_ != nullptr) {
      ++*blocks;
      if (!file_.HoldsBlockInUse(OffsetOf(new_table_)) || LAYOUT_LOAD(new_table_, HashTableHead, partial_head) != 0 ||
          LAYOUT_LOAD(new_table_, HashTableHead, full_head) != 0 ||
          LAYOUT_LOAD(new_table_, HashTableHead, new_table) != 0) {
        return BadBlock(OffsetOf(new_table_), bad);
      }
      if (int32_t code = CheckChains(new_table_, false, chained, &removed, bad); code != kOk) return code;
    }
    int64_t used = 0;
    const int64_t partial = LAYOUT_LOAD(table_, HashTableHead, partial_head);
    const int64_t full = LAYOUT_LOAD(table_, HashTableHead, full_head);
    if (int32_t code = CheckNodeList(partial, false, chained, listed, &used, blocks, bad); code != kOk) return code;
    if (int32_t code = CheckNodeList(full, true, chained, listed, &used, blocks, bad); code != kOk) return code;
    // A node handed out but in no chain is lost to every lookup; a chained
    // node in a block on neither list would be handed out again.
    if (used != static_cast<int64_t>(chained.size())) return BadBlock(OffsetOf(table_), bad);
    for (const int64_t node : chained) {
      if (listed.count(node & kUnitMask) == 0) return BadBlock(node, bad);
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (LAYOUT_LOAD(table_, HashBlockCommon, removed_nodes) != removed) {
    LAYOUT_STORE(table_, HashBlockCommon, removed_nodes, removed);
    Touch(table_);
  }
  return kOk;
}

int32_t CMemoryHashIndex::CheckChains(uint8_t* table, bool current, std::unordered_set<int64_t>& chained,
                                      int32_t* removed, uint32_t* bad) {
  const uint32_t count = BucketCountOf(table);
  const auto position = static_cast<uint32_t>(LAYOUT_LOAD(table, HashTableHead, growth_position));
  const bool moving = current && new_table_ != nullptr;
  if (moving && position > count) return BadBlock(OffsetOf(table), bad);
  for (uint32_t b = 0; b < count; ++b) {
    const uint8_t* bucket = BucketOf(table, b);
    const int32_t nodes = LAYOUT_LOAD(bucket, HashBucket, count);
    int64_t at = LAYOUT_LOAD(bucket, HashBucket, first);
    // Buckets already moved are empty.
    if (nodes < 0 || (moving && b < position && (at != 0 || nodes != 0))) return BadBlock(OffsetOf(table), bad);
    int32_t steps = 0;
    for (; at != 0; ++steps) {
      const uint8_t* node = NodeAt(at);
      if (node == nullptr) return BadBlock(at, bad);
      if (steps >= nodes || GetBucket(GetNodeKey(node), count) != b || !chained.insert(at).second) {
        return BadBlock(OffsetOf(table), bad);
      }
      if (HashNodeRemoved(node)) ++*removed;
      at = LAYOUT_LOAD(node, HashNodeHead, next);
    }
    if (steps != nodes) return BadBlock(OffsetOf(table), bad);
  }
  return kOk;
}

int32_t CMemoryHashIndex::CheckNodeList(int64_t head, bool full, const std::unordered_set<int64_t>& chained,
                                        std::unordered_set<int64_t>& listed, int64_t* used, uint32_t* blocks,
                                        uint32_t* bad) {
  int64_t previous = 0;
  for (int64_t at = head; at != 0;) {
    const uint8_t* block = NodeBlockAt(at);
    if (block == nullptr || !file_.HoldsBlockInUse(at) || !listed.insert(at).second) return BadBlock(at, bad);
    const int32_t count = LAYOUT_LOAD(block, HashNodeBlockHead, used);
    const int32_t capacity = LAYOUT_LOAD(block, HashNodeBlockHead, capacity);
    const bool sound = full ? LAYOUT_LOAD(block, HashBlockCommon, full_flag) == 1 && count == capacity &&
                                  LAYOUT_LOAD(block, HashNodeBlockHead, previous) == previous
                            : LAYOUT_LOAD(block, HashBlockCommon, full_flag) == 0 && count >= 0 && count < capacity;
    if (!sound || CheckFreeList(block, at, chained) != kOk) return BadBlock(at, bad);
    *used += count;
    ++*blocks;
    previous = at;
    at = LAYOUT_LOAD(block, HashNodeBlockHead, next);
  }
  return kOk;
}

int32_t CMemoryHashIndex::CheckFreeList(const uint8_t* block, int64_t block_offset,
                                        const std::unordered_set<int64_t>& chained) {
  const int32_t room = LAYOUT_LOAD(block, HashNodeBlockHead, capacity) - LAYOUT_LOAD(block, HashNodeBlockHead, used);
  int32_t steps = 0;
  for (int64_t at = LAYOUT_LOAD(block, HashNodeBlockHead, free_head); at != 0; ++steps) {
    const uint8_t* node = (at & kUnitMask) == block_offset ? NodeAt(at, false) : nullptr;
    if (node == nullptr || steps >= room || chained.count(at) != 0) return kIndexOffsetInvalid;
    at = LAYOUT_LOAD(node, HashNodeHead, next);
  }
  return kOk;
}

}  // namespace trelun
