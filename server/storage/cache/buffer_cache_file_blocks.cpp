// The system blocks of cached files: each file's header, extension headers
// and Map blocks are chained in the region from fileHeadBlock[file]; they
// leave the LRU lists while the file has them and come back when it is
// dropped.
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/storage/cache/buffer_cache_manage.h"

namespace trelun {

// Links region blocks to a file and gives them all back when the file goes. AllocFileHeadBlocks
// and AppendFileBlock get a block from AllocCacheFileBlock first, then take directory_lock_ to
// link it; AppendToFileChain takes no lock itself and relies on them. Links are block numbers in
// the region's next-block entries and 0 ends a chain, so block 0 can't be a member.
// RecycleCacheFileInfo walks the same links, resets each directory entry and splices the chain
// onto the free-block chain.
void CBufferCacheManage::AppendToFileChain(uint8_t file_number, uint32_t block) {
  *region_.NextBlockEntry(block) = 0;
  uint32_t& head = header()->FileHeadBlock[file_number];
  if (head == 0 || head >= entry_count_) {
    head = block;
    return;
  }
  uint32_t last = head;
  // Bounded by the number of blocks: a damaged chain ends the walk.
  for (uint32_t steps = 0; steps < entry_count_; ++steps) {
    // A link past the last block counts as the end and is overwritten below: with 100 entries, a
    // link of 250 is replaced by the new block.
    const uint32_t next = *region_.NextBlockEntry(last);
    if (next == 0 || next >= entry_count_) break;
    last = next;
  }
  *region_.NextBlockEntry(last) = block;
}

// The first block becomes the chain's head and the others go to its end. If a later allocation
// fails, the blocks linked so far stay in the chain.
int32_t CBufferCacheManage::AllocFileHeadBlocks(SessionTransaction* session, uint8_t file_number, int32_t more) {
  uint32_t first = 0;
  if (const int32_t rc = AllocCacheFileBlock(session, &first); rc != kOk) return rc;
  {
    CSessionCriticalPtr directory(directory_lock_, CoreOf(session));
    *region_.NextBlockEntry(first) = header()->FileHeadBlock[file_number];
    header()->FileHeadBlock[file_number] = first;
  }
  for (int32_t i = 0; i < more; ++i) {
    uint32_t block = 0;
    if (const int32_t rc = AllocCacheFileBlock(session, &block); rc != kOk) return rc;
    CSessionCriticalPtr directory(directory_lock_, CoreOf(session));
    AppendToFileChain(file_number, block);
  }
  return kOk;
}

int32_t CBufferCacheManage::AppendFileBlock(SessionTransaction* session, uint8_t file_number, int64_t* offset) {
  uint32_t block = 0;
  if (const int32_t rc = AllocCacheFileBlock(session, &block); rc != kOk) return rc;
  CSessionCriticalPtr directory(directory_lock_, CoreOf(session));
  AppendToFileChain(file_number, block);
  *offset = static_cast<int64_t>(block) * formats::kCacheBlockSize;
  return kOk;
}

int32_t CBufferCacheManage::RecycleCacheFileInfo(SessionTransaction* session, uint8_t file_number) {
  if (io_.RecycleLoadSlots(file_number) != kOk) {
    Trace("CBufferCacheManage::RecycleCacheFileInfo", kLogFileNumberFailedRecycleSlotInformation, file_number);
  }
  const uint32_t first = header()->FileHeadBlock[file_number];
  if (first == 0) return kOk;
  CoreSessionContext* core = CoreOf(session);
  uint32_t previous = 0;
  uint32_t last = 0;
  uint32_t block = first;
  for (uint32_t steps = 0; block != 0 && block < entry_count_ && steps < entry_count_; ++steps) {
    CSessionCriticalPtr directory(directory_lock_, core);
    CacheBlockEntry& entry = directory_[block];
    entry.kind.store(CacheBlockKind::kNone, std::memory_order_relaxed);
    entry.pins.store(0, std::memory_order_relaxed);
    entry.block_number.store(0, std::memory_order_relaxed);
    entry.file_number.store(0, std::memory_order_relaxed);
    entry.SetLoadState(kCopyFree);
    entry.use_count.store(0, std::memory_order_relaxed);
    entry.chain_previous = static_cast<int32_t>(previous);
    // An entry in another state is not linked again: AppendColdTail overwrites its links without
    // unlinking it first.
    if (entry.list_state.load(std::memory_order_relaxed) == CacheListState::kSystem) AppendColdTail(session, &entry);
    last = block;
    previous = block;
    block = *region_.NextBlockEntry(block);
  }
  // The head was out of range, so no block was visited and the file's head is left as it is.
  if (last == 0) return kNullArgument;
  CSessionCriticalPtr directory(directory_lock_, core);
  // With a chain 7, 8, 9 and a free head of 4, block 4 points back to 9, 9 links on to 4, and 7
  // becomes the free head.
  const int32_t head = header()->FreeBlockHead;
  if (head > 0 && static_cast<uint32_t>(head) < entry_count_) directory_[head].chain_previous = static_cast<int32_t>(last);
  *region_.NextBlockEntry(last) = static_cast<uint32_t>(head);
  header()->FreeBlockHead = static_cast<int32_t>(first);
  header()->FileHeadBlock[file_number] = 0;
  return kOk;
}

}  // namespace trelun
