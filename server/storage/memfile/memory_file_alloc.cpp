// Block allocation of a memory data file: a reusable block from the
// recycle chain, or a new one at the allocation mark with the map pages it
// needs; a full file waits, within a bound, for recycled blocks to become
// reusable.
#include <new>

#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/memory_file_growth.h"
#include "formats/memory_file_recycle.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "platform/clock.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/memory_file.h"

namespace trelun {

int32_t CMemoryFile::AllocBlockOfSize(const Context& context, int32_t size, BlockAllocation* request) {
  request->block_number = 0;
  request->address = nullptr;
  request->map_entry = 0;
  request->how = 0;
  if (header_ == nullptr) return kNullArgument;
  if (size < kRowBlockHeaderSize || size % kBlockAlignment != 0) return kBadArgument;
  const uint64_t deadline = platform::MonotonicMs() + request->wait_ms;
  for (;;) {
    bool full = false;
    {
      CSessionCriticalPtr lock(file_lock_, context.session);
      if (int32_t rc = TakeSpareBlock(context.stamp, size, request, &full); rc != kOk || !full) return rc;
    }
    // Full, with recycled blocks that older transactions still pin: they
    // become reusable as those end.
    if (request->stop != nullptr && request->stop->load(std::memory_order_acquire) != 0) return kSystemShutDown;
    if (platform::MonotonicMs() >= deadline) return kNoRoomInMemoryFile;
    platform::SleepMs(1);
  }
}

int32_t CMemoryFile::TakeSpareBlock(int64_t stamp, int32_t size, BlockAllocation* request, bool* full) {
  *full = false;
  RecycledChoice choice;
  if (int32_t rc = ChooseRecycledBlock(image(), size, request->horizon, false, &choice); rc != kOk) return rc;
  if (choice.entry != 0) {
    CMemoryBlock* block = GetBlock(static_cast<uint32_t>(choice.block_number));
    if (block == nullptr) return kChainBlockMissing;
    UnlinkRecycled(image(), choice);
    request->block_number = static_cast<uint32_t>(choice.block_number);
    request->address = block->GetImage();
    request->map_entry = choice.entry;
    request->how = kBlockFromRecycleChain;
    SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
    return kOk;
  }
  const int64_t mark = LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
  if (mark + size > LAYOUT_LOAD(header_, MemoryFileHeader, file_size)) {
    const int64_t head = LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head);
    if (head < LAYOUT_LOAD(header_, MemoryFileHeader, data_start)) return kNoRoomInMemoryFile;
    *full = true;
    return kOk;
  }
  CMemoryBlock* block = nullptr;
  const int32_t n = LAYOUT_LOAD(header_, MemoryFileHeader, next_block_number);
  if (int32_t rc = TakeNewBlock(stamp, size, n, &block, &request->map_entry); rc != kOk) return rc;
  request->block_number = static_cast<uint32_t>(n);
  request->address = block->GetImage();
  request->how = kBlockFromFreeSpace;
  return kOk;
}

int32_t CMemoryFile::EnsureMapPage(int64_t stamp, int32_t page_number) {
  if (GetMapPage(page_number) != nullptr) return kOk;
  if (page_number < 2) return kFailed;
  uint8_t* page = nullptr;
  switch (AppendMapPage(image(), GetMapPage(page_number - 1), page_number, stamp, &page)) {
    case GrowthResult::kDone: break;
    case GrowthResult::kNoRoom: return kNoRoomInMemoryFile;
    case GrowthResult::kMarkDamaged: return kBadArgument;
    case GrowthResult::kNoPreviousPage: return kNullArgument;
  }
  return page_map_.Insert(static_cast<uint32_t>(page_number), page) == kOk ? kOk : kOutOfMemory;
}

int32_t CMemoryFile::TakeNewBlock(int64_t stamp, int32_t size, int32_t n, CMemoryBlock** block, int64_t* entry) {
  *block = nullptr;
  *entry = 0;
  if (n < 1 || n == INT32_MAX) return kNoRoomInMemoryFile;
  if (size % kBlockAlignment != 0) return kBadArgument;  // every later block would be off its alignment
  const int64_t file_size = LAYOUT_LOAD(header_, MemoryFileHeader, file_size);
  if (LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark) < LAYOUT_LOAD(header_, MemoryFileHeader, data_start)) {
    return kBadArgument;
  }
  if (int32_t rc = EnsureMapPage(stamp, MapPageOfBlock(n)); rc != kOk) return rc;
  const int64_t mark = LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
  if (mark + size > file_size) return kNoRoomInMemoryFile;
  auto* made = new (std::nothrow) CMemoryBlock();
  if (made == nullptr) return kOutOfMemory;
  made->Bind(this, base_ + mark, static_cast<size_t>(size));
  if (block_map_.Insert(static_cast<uint32_t>(n), made) != kOk) {
    delete made;
    return kOutOfMemory;
  }
  LAYOUT_STORE(header_, MemoryFileHeader, allocation_mark, mark + size);
  // Written at once, so that an image saved before the block's first use
  // still describes it.
  InitBlockHeader(base_ + mark, static_cast<uint32_t>(n), size, file_number_, stamp);
  *entry = RecordNewBlock(image(), GetMapPage(MapPageOfBlock(n)), n, mark, stamp);
  *block = made;
  // The page that fills up is followed by the next at once. Without room
  // for it the block is still handed out: the next allocation asks for the
  // page again and gets the refusal itself.
  if (MapIndexOfBlock(n) + 1 >= kEntriesPerMapPage) (void)EnsureMapPage(stamp, MapPageOfBlock(n) + 1);
  if (services_.space != nullptr) {
    services_.space->OnFileSpaceChange(file_size - LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark),
                                       kMemoryDataFileType);
  }
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
  return kOk;
}

}  // namespace trelun
