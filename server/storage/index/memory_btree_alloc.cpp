// Block allocation in a memory B-tree file: reuse from the recycle chain,
// new space in 262144-byte batches with the map pages they need, freeing,
// the per-index block counts, the file usage, and the head copy for saving.
#include <algorithm>
#include <cstring>

#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/memory_file_growth.h"
#include "formats/memory_file_recycle.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/memfile/memory_file_usage.h"

namespace trelun {

namespace {

bool IsBTreeBlockSize(int32_t size) {
  return size >= kBTreeNodeSize && size <= kBTreeKeyBlockSize && size % kBTreeNodeSize == 0 &&
         kBTreeKeyBlockSize % size == 0;
}

int64_t PageOfEntry(int64_t entry_offset, int32_t block_number) {
  return entry_offset - MapEntryOffset(0, MapIndexOfBlock(block_number));
}

}  // namespace

int32_t CMemoryBTreeFile::AllocBlock(const IndexFileContext& context, CacheBlockGuard*, uint32_t, uint32_t* block,
                                     uint64_t* entry_offset, int32_t size, uint8_t kind) {
  *block = 0;
  *entry_offset = 0;
  if (header_ == nullptr) return kNullArgument;
  if (size == 0) size = kBTreeDefaultBlockSize;
  if (!IsBTreeBlockSize(size)) return kBadArgument;
  uint8_t* address = nullptr;
  bool found = false;
  {
    CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
    if (int32_t rc = ReuseRecycledBlock(context, size, kind, block, entry_offset, &found); rc != kOk) return rc;
    if (!found) {
      if (int32_t rc = MakeBatch(context, size, kind, block, entry_offset); rc != kOk) return rc;
    }
    address = static_cast<uint8_t*>(block_map_.Find(*block));
    // Under the lock, so that a head copy sees header and pages of one moment.
    MarkHeaderChanged(context.stamp);
  }
  // The block is the caller's now: its header is written outside the lock.
  InitBlockHeader(address, *block, size, file_number_, context.stamp);
  if (!found) ReportFreeSpace();
  return kOk;
}

int32_t CMemoryBTreeFile::ReuseRecycledBlock(const IndexFileContext& context, int32_t size, uint8_t kind,
                                             uint32_t* block, uint64_t* entry_offset, bool* found) {
  *found = false;
  const int64_t most = std::min<int64_t>(MostChainEntries(image()), most_blocks_);
  int64_t previous = 0;
  int64_t entry = LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head);
  for (int64_t steps = 0; entry >= data_start_; ++steps) {
    MappedBlock mapped;
    if (steps >= most || CheckChainEntry(image(), entry, &mapped) != kOk) return kMemoryFileDamaged;
    const auto* address = static_cast<const uint8_t*>(block_map_.Find(static_cast<uint32_t>(mapped.block_number)));
    if (address == nullptr) return kBtreeNodeNumberInvalid;
    const int64_t next = LAYOUT_LOAD(base_ + entry, BlockMapEntry, next);
    if (LAYOUT_LOAD(address, BlockHeader, BlockSize) == size) {
      const bool short_of_room = LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark) + kBTreeKeyBlockSize >
                                 LAYOUT_LOAD(header_, MemoryFileHeader, file_size);
      if (kind == kBTreeKeyBlockKind && short_of_room) {
        // Taking the last key blocks would leave none for the key storage
        // that is about to split: at least four must stay behind it.
        int32_t followers = 0;
        const int32_t rc = WalkMapChain(image(), next, [&](const MappedBlock&) { ++followers; });
        if (rc != kOk) return rc;
        if (followers < kKeyBlockReserveFollowers) return kBtreeFileFull;
      }
      UnlinkRecycled(image(), RecycledChoice{entry, previous, mapped.block_number, size});
      recycled_[static_cast<size_t>(mapped.block_number)] = 0;
      StoreSharedStamp(base_ + PageOfEntry(entry, mapped.block_number) + offsetof(BlockMapPageHead, stamp),
                       context.stamp);
      *block = static_cast<uint32_t>(mapped.block_number);
      *entry_offset = static_cast<uint64_t>(entry);
      *found = true;
      return kOk;
    }
    previous = entry;
    entry = next;
  }
  return kOk;
}

int32_t CMemoryBTreeFile::MakeBatch(const IndexFileContext& context, int32_t size, uint8_t kind, uint32_t* block,
                                    uint64_t* entry_offset) {
  const int32_t count = kBTreeKeyBlockSize / size;
  int64_t first = 0;
  for (int32_t i = 0; i < count; ++i) {
    int64_t made = 0;
    const int32_t rc = MakeBlock(context, size, kind, &made);
    if (rc != kOk) {
      // Nothing of a failed batch is handed out: every block it made goes
      // to the recycle chain.
      if (made != 0) PushRecycled(made, LAYOUT_LOAD(base_ + made, BlockMapEntry, block_number));
      if (i > 0) PushRecycled(first, LAYOUT_LOAD(base_ + first, BlockMapEntry, block_number));
      *block = 0;
      *entry_offset = 0;
      return rc;
    }
    if (i == 0) {
      first = made;
    } else {
      PushRecycled(made, LAYOUT_LOAD(base_ + made, BlockMapEntry, block_number));
    }
  }
  *block = static_cast<uint32_t>(LAYOUT_LOAD(base_ + first, BlockMapEntry, block_number));
  *entry_offset = static_cast<uint64_t>(first);
  return kOk;
}

// One block from free space at the allocation mark; *entry_offset is set
// once the block exists, even when the page after it could not be made.
int32_t CMemoryBTreeFile::MakeBlock(const IndexFileContext& context, int32_t size, uint8_t kind,
                                    int64_t* entry_offset) {
  *entry_offset = 0;
  const int64_t file_size = LAYOUT_LOAD(header_, MemoryFileHeader, file_size);
  const int64_t reserve = kind == kBTreeKeyBlockKind ? kBTreeKeyBlockSize : 0;
  int64_t mark = LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
  if (mark < data_start_) return kBadArgument;
  if (mark + size + reserve > file_size) return kBtreeFileFull;
  const int32_t n = LAYOUT_LOAD(header_, MemoryFileHeader, next_block_number);
  if (n < 1 || n >= most_blocks_ - 1) return kBtreeFileFull;
  const int32_t page_number = MapPageOfBlock(n);
  if (GetMapPage(page_number) == nullptr) {
    if (int32_t rc = AppendMapPage(context, page_number); rc != kOk) return rc;
    mark = LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
    if (mark + size + reserve > file_size) return kBtreeFileFull;
  }
  uint8_t* page = GetMapPage(page_number);
  if (block_map_.Insert(static_cast<uint32_t>(n), base_ + mark) != kOk) return kOutOfMemory;
  const int64_t offset = mark;
  LAYOUT_STORE(header_, MemoryFileHeader, allocation_mark, mark + size);
  const int64_t entry = RecordNewBlock(image(), page, n, offset, context.stamp);
  // The batch's later blocks are never given a full header: they get one
  // when handed out. This one carries enough to be walked and counted.
  uint8_t* bytes = base_ + offset;
  std::memset(bytes, 0, kCommonBlockHeaderSize);
  std::memcpy(bytes + offsetof(BlockHeader, Tag), kRowBlockTag, sizeof kRowBlockTag);
  LAYOUT_STORE(bytes, BlockHeader, BlockNumber, static_cast<uint32_t>(n));
  LAYOUT_STORE(bytes, BlockHeader, ChangeStamp, context.stamp);
  LAYOUT_STORE(bytes, BlockHeader, BlockSize, size);
  LAYOUT_STORE(bytes, BlockHeader, HeaderSize, kCommonBlockHeaderSize);
  LAYOUT_STORE(bytes, BlockHeader, FileNumber, file_number_);
  LAYOUT_STORE(bytes, BlockHeader, Dirty, uint8_t{1});
  *entry_offset = entry;
  // A full page is followed by its successor at once, so the next block
  // always finds its page.
  if (MapIndexOfBlock(n) + 1 >= kEntriesPerMapPage && GetMapPage(page_number + 1) == nullptr) {
    return AppendMapPage(context, page_number + 1);
  }
  return kOk;
}

int32_t CMemoryBTreeFile::AppendMapPage(const IndexFileContext& context, int32_t page_number) {
  uint8_t* page = nullptr;
  switch (::trelun::AppendMapPage(image(), GetMapPage(page_number - 1), page_number, context.stamp, &page)) {
    case GrowthResult::kDone: break;
    case GrowthResult::kNoRoom: return kBtreeFileFull;
    case GrowthResult::kMarkDamaged: return kBadArgument;
    case GrowthResult::kNoPreviousPage: return kNullArgument;
  }
  return page_map_.Insert(static_cast<uint32_t>(page_number), page) == kOk ? kOk : kOutOfMemory;
}

void CMemoryBTreeFile::PushRecycled(int64_t entry_offset, int32_t block) {
  LAYOUT_STORE(base_ + entry_offset, BlockMapEntry, next, LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head));
  LAYOUT_STORE(header_, MemoryFileHeader, recycle_chain_head, entry_offset);
  recycled_[static_cast<size_t>(block)] = 1;
}

int32_t CMemoryBTreeFile::FreeBlock(const IndexFileContext& context, uint32_t block, int32_t) {
  if (header_ == nullptr || block == 0) return kOk;
  CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
  uint8_t* page = GetMapPage(MapPageOfBlock(block));
  auto* address = static_cast<uint8_t*>(block_map_.Find(block));
  // Unknown blocks, and blocks already on the chain, are ignored: a second
  // free would loop the chain.
  if (page == nullptr || address == nullptr || static_cast<int64_t>(block) >= most_blocks_ ||
      recycled_[block] != 0) {
    return kOk;
  }
  LAYOUT_STORE(address, BlockHeader, ObjectId, 0u);
  SharedByte(address, offsetof(BlockHeader, Dirty)).store(1, std::memory_order_release);
  RaiseSharedStamp(address + offsetof(BlockHeader, ChangeStamp), context.stamp);
  PushRecycled(MapEntryOffset(page - base_, MapIndexOfBlock(block)), static_cast<int32_t>(block));
  StoreSharedStamp(page + offsetof(BlockMapPageHead, stamp), context.stamp);
  MarkHeaderChanged(context.stamp);
  return kOk;
}

int32_t CMemoryBTreeFile::GetObjectBlockCounts(const StorageCallContext& context, int32_t index_id, uint8_t,
                                               int32_t* blocks, int32_t* second, int64_t* bytes) {
  *blocks = *second = 0;
  *bytes = 0;
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, context.session);
  auto no_page = [](int32_t, int64_t) {};
  return WalkMapPages(image(), no_page, [&](const MappedBlock& block) {
    const uint8_t* at = base_ + block.block_offset;
    if (LAYOUT_LOAD(at, BlockHeader, ObjectId) != static_cast<uint32_t>(index_id)) return;
    ++*blocks;
    *bytes += LAYOUT_LOAD(at, BlockHeader, BlockSize);
  });
}

int32_t CMemoryBTreeFile::GetFileUsage(const StorageCallContext& context, FileUsage* usage) {
  *usage = FileUsage{};
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, context.session);
  return MeasureFileUsage(image(), usage);
}

int32_t CMemoryBTreeFile::CopyHeaderForSave(CoreSessionContext* session, uint8_t* buffer, int64_t size) {
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr directory(directory_lock_, session);
  CSessionCriticalPtr file(file_lock_, session);
  if (size < data_start_) return kFileHeadBufferTooSmall;
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(0, std::memory_order_release);
  std::memcpy(buffer, header_, static_cast<size_t>(data_start_));
  directory.Unlock();
  for (int32_t number = 1;; ++number) {
    uint8_t* page = GetMapPage(number);
    if (page == nullptr) break;
    std::memcpy(page + kMapPageSize, page, kMapPageSize);
  }
  return kOk;
}

}  // namespace trelun
