// Block allocation in a memory hash index file: reuse of 262144-byte
// blocks from the recycle chain, new space at the allocation mark with the
// map pages it needs, freeing in 262144-byte pieces, the per-index block
// counts, the file usage and the head copy for saving.
#include <cstring>
#include <vector>

#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/memory_file_growth.h"
#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/memory_hash_file.h"
#include "server/storage/index/memory_hash_layout.h"
#include "server/storage/index/owned_blocks.h"
#include "server/storage/memfile/memory_file_usage.h"

namespace trelun {

namespace {

// Inverts MapEntryOffset: the entry's distance from the start of its page depends on its index
// alone, so taking that distance off gives the page's own offset.
int64_t PageOfEntry(int64_t entry_offset, int32_t block_number) {
  return entry_offset - MapEntryOffset(0, MapIndexOfBlock(block_number));
}

}  // namespace

// Resets only the common header and leaves the rest of the block as it was. Freed blocks pass here
// too, with index_id 0 for no owner, which keeps them out of a later FreeIndexBlocks of their
// former index.
void CMemoryHashFile::WriteFreshHeader(uint8_t* address, uint32_t block, int32_t size, uint32_t index_id,
                                       int64_t stamp) {
  std::memset(address, 0, kCommonBlockHeaderSize);
  std::memcpy(address, kRowBlockTag, sizeof kRowBlockTag);
  LAYOUT_STORE(address, HashBlockCommon, block_number, block);
  LAYOUT_STORE(address, HashBlockCommon, change_stamp, stamp);
  LAYOUT_STORE(address, HashBlockCommon, index_id, static_cast<int32_t>(index_id));
  LAYOUT_STORE(address, HashBlockCommon, block_size, size);
  LAYOUT_STORE(address, HashBlockCommon, header_size, kCommonBlockHeaderSize);
  LAYOUT_STORE(address, HashBlockCommon, file_number, file_number_);
  LAYOUT_STORE(address, HashBlockCommon, dirty, uint8_t{1});
}

// Tries the recycle chain first and the allocation mark second, then stamps the owner. *block
// stays 0 on each failure.
int32_t CMemoryHashFile::AllocHashBlock(const IndexFileContext& context, uint32_t* block, uint32_t index_id,
                                        int64_t size) {
  *block = 0;
  if (header_ == nullptr) return kNullArgument;
  // Sizes are whole units: 524288 passes, 300000 does not. The upper limit is there because the
  // header stores the size as an int32_t.
  if (size < kHashUnit || size % kHashUnit != 0 || size > INT32_MAX) return kBadArgument;
  bool reused = false;
  {
    CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
    const bool chain = LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head) != 0;
    // Only standard blocks are recycled: a larger request takes new space.
    if (size == kHashUnit && chain) {
      if (int32_t rc = TakeRecycled(context, block); rc != kOk) return rc;
      reused = true;
    } else if (int32_t rc = MakeBlock(context, size, block); rc != kOk && *block == 0) {
      // Only a failure that made no block ends the call. When the block exists and just the map
      // page after it could not be added, *block is set and the block is still handed out.
      return rc;
    }
    // The owner is written under the lock: walks of other indexes read it.
    WriteFreshHeader(base_ + BlockOffset(*block), *block, static_cast<int32_t>(size), index_id, context.stamp);
    MarkHeaderChanged(context.stamp);
  }
  // The block is the caller's now: it is zeroed outside the lock.
  uint8_t* address = base_ + BlockOffset(*block);
  // A recycled block still holds its former contents, so everything behind the header just written
  // is cleared.
  std::memset(address + kCommonBlockHeaderSize, 0, static_cast<size_t>(size - kCommonBlockHeaderSize));
  // Reuse leaves the allocation mark where it was, so free space is reported only after new space
  // was taken.
  if (!reused) ReportFreeSpace();
  return kOk;
}

// Pops the head of the recycle chain; the caller holds file_lock_. The chain runs through the map
// entries, not the blocks: the head and each next are file offsets of entries, and 0 ends the
// chain.
int32_t CMemoryHashFile::TakeRecycled(const IndexFileContext& context, uint32_t* block) {
  const int64_t entry = LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head);
  MappedBlock mapped;
  // The head comes from the file's image, so it must name a valid map entry whose block recycled_
  // also holds as free. A disagreement is reported as damage before anything is changed.
  if (entry < data_start_ || CheckChainEntry(image(), entry, &mapped) != kOk || mapped.block_number >= most_blocks_ ||
      recycled_[static_cast<size_t>(mapped.block_number)] == 0) {
    return kMemoryFileDamaged;
  }
  const auto number = static_cast<uint32_t>(mapped.block_number);
  const int64_t offset = BlockOffset(number);
  if (offset == 0 || offset % kHashUnit != 0 || offset > LAYOUT_LOAD(header_, MemoryFileHeader, file_size) - kHashUnit) {
    return kHashNodeNumberInvalid;
  }
  // The head moves on before the entry's own link is cleared; the other way round the rest of the
  // chain would be lost.
  LAYOUT_STORE(header_, MemoryFileHeader, recycle_chain_head, LAYOUT_LOAD(base_ + entry, BlockMapEntry, next));
  LAYOUT_STORE(base_ + entry, BlockMapEntry, next, int64_t{0});
  recycled_[number] = 0;
  // The entry was changed in place, so the map page that holds it gets the new stamp.
  StoreSharedStamp(base_ + PageOfEntry(entry, mapped.block_number) + offsetof(BlockMapPageHead, stamp),
                   context.stamp);
  *block = number;
  return kOk;
}

// New space at the allocation mark. *block is set once the block exists,
// even when the map page after it could not be added (1110).
int32_t CMemoryHashFile::MakeBlock(const IndexFileContext& context, int64_t size, uint32_t* block) {
  // Runs under the caller's file_lock_. The checks and the block_map_ insert come before the mark
  // moves, so a failure up to there leaves the file's header and map as they were.
  const int64_t file_size = LAYOUT_LOAD(header_, MemoryFileHeader, file_size);
  const int64_t mark = LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
  if (mark < data_start_ || mark % kHashUnit != 0) return kMemoryFileDamaged;
  // A block may end exactly at the end of the file. With the mark at 524288 and a size of 262144,
  // a file of 786432 bytes still has room and a smaller one is full.
  if (mark + size > file_size) return kHashFileFull;
  const int32_t n = LAYOUT_LOAD(header_, MemoryFileHeader, next_block_number);
  if (n < 1 || n >= most_blocks_) return kHashFileFull;
  uint8_t* page = GetMapPage(MapPageOfBlock(n));
  if (page == nullptr) return kNullArgument;
  if (block_map_.Insert(static_cast<uint32_t>(n), base_ + mark) != kOk) return kOutOfMemory;
  LAYOUT_STORE(header_, MemoryFileHeader, allocation_mark, mark + size);
  (void)RecordNewBlock(image(), page, n, mark, context.stamp);
  *block = static_cast<uint32_t>(n);
  // A full page is followed by its successor at once, so the next block
  // always finds its page.
  if (MapIndexOfBlock(n) + 1 >= kEntriesPerMapPage && GetMapPage(MapPageOfBlock(n) + 1) == nullptr) {
    return AppendMapPage(context, MapPageOfBlock(n) + 1);
  }
  return kOk;
}

// Pages are added in number order, because the new page is attached by way of page page_number -
// 1; without that page the result is kNullArgument.
int32_t CMemoryHashFile::AppendMapPage(const IndexFileContext& context, int32_t page_number) {
  uint8_t* page = nullptr;
  switch (::trelun::AppendMapPage(image(), GetMapPage(page_number - 1), page_number, context.stamp, &page)) {
    case GrowthResult::kDone: break;
    case GrowthResult::kNoRoom: return kHashFileFull;
    case GrowthResult::kMarkDamaged: return kMemoryFileDamaged;
    case GrowthResult::kNoPreviousPage: return kNullArgument;
  }
  return page_map_.Insert(static_cast<uint32_t>(page_number), page) == kOk ? kOk : kOutOfMemory;
}

// Puts the block's map entry at the front of the chain, so the block freed last is reused first:
// after freeing 5 and then 9, the next standard request gets 9. The caller has checked that the
// block's map page exists and holds file_lock_.
void CMemoryHashFile::PushRecycled(int32_t block) {
  uint8_t* page = GetMapPage(MapPageOfBlock(block));
  const int64_t entry = MapEntryOffset(page - base_, MapIndexOfBlock(block));
  LAYOUT_STORE(base_ + entry, BlockMapEntry, next, LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head));
  LAYOUT_STORE(header_, MemoryFileHeader, recycle_chain_head, entry);
  recycled_[static_cast<size_t>(block)] = 1;
}

// A further piece of a freed block gets a number and a map entry of its own.
int32_t CMemoryHashFile::AddPiece(const IndexFileContext& context, int64_t offset) {
  // The piece lies below the allocation mark already, so unlike MakeBlock this takes a new number
  // without moving the mark.
  const int32_t n = LAYOUT_LOAD(header_, MemoryFileHeader, next_block_number);
  if (n < 1 || n >= most_blocks_) return kHashFileFull;
  uint8_t* page = GetMapPage(MapPageOfBlock(n));
  if (page == nullptr) return kNullArgument;
  if (block_map_.Insert(static_cast<uint32_t>(n), base_ + offset) != kOk) return kOutOfMemory;
  (void)RecordNewBlock(image(), page, n, offset, context.stamp);
  WriteFreshHeader(base_ + offset, static_cast<uint32_t>(n), kHashUnit, 0, context.stamp);
  // The entry must be recorded before it is pushed, since the push writes the chain link into that
  // entry.
  PushRecycled(n);
  if (MapIndexOfBlock(n) + 1 >= kEntriesPerMapPage && GetMapPage(MapPageOfBlock(n) + 1) == nullptr) {
    return AppendMapPage(context, MapPageOfBlock(n) + 1);
  }
  return kOk;
}

// Returns a block to the recycle chain as standard units. The first unit keeps the block's number
// and the others get new ones through AddPiece. The last argument is not used; the size comes from
// the block's header.
int32_t CMemoryHashFile::FreeBlock(const IndexFileContext& context, uint32_t block, int32_t) {
  if (header_ == nullptr || block == 0) return kOk;
  CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
  const int64_t offset = BlockOffset(block);
  if (offset == 0 || offset % kHashUnit != 0 || static_cast<int64_t>(block) >= most_blocks_) return kFailed;
  if (GetMapPage(MapPageOfBlock(block)) == nullptr) return kNullArgument;
  // A block freed twice would loop the chain.
  if (recycled_[block] != 0) return kOk;
  const int64_t file_size = LAYOUT_LOAD(header_, MemoryFileHeader, file_size);
  // The size has to be read before WriteFreshHeader overwrites it with one unit.
  int64_t size = LAYOUT_LOAD(base_ + offset, HashBlockCommon, block_size);
  // A size that is no whole number of units, or runs past the end of the file, is not followed:
  // just the first unit is freed.
  if (size < kHashUnit || size % kHashUnit != 0 || size > file_size - offset) size = kHashUnit;
  WriteFreshHeader(base_ + offset, block, kHashUnit, 0, context.stamp);
  PushRecycled(static_cast<int32_t>(block));
  StoreSharedStamp(GetMapPage(MapPageOfBlock(block)) + offsetof(BlockMapPageHead, stamp), context.stamp);
  int32_t code = kOk;
  // A block of 786432 bytes at offset 1048576 keeps its number for the first unit, and the loop
  // adds pieces at 1310720 and 1572864. The first failure stops it, with the earlier pieces
  // already on the chain.
  for (int64_t piece = offset + kHashUnit; piece < offset + size && code == kOk; piece += kHashUnit) {
    code = AddPiece(context, piece);
  }
  MarkHeaderChanged(context.stamp);
  return code;
}

// Finds an index's blocks by the owner in their headers, not by following its table. Freed blocks
// lose that owner, so a call repeated after a failure collects only what is left.
int32_t CMemoryHashFile::FreeIndexBlocks(const IndexFileContext& context, uint32_t index_id) {
  // The numbers are gathered first and freed afterwards: FreeBlock takes file_lock_ itself, and it
  // changes owners and may add map entries, which must not happen during the walk.
  std::vector<uint32_t> owned;
  {
    CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
    auto of_index = [&](const MappedBlock& block) {
      return block.block_offset % kHashUnit == 0 &&
             static_cast<uint32_t>(LAYOUT_LOAD(base_ + block.block_offset, HashBlockCommon, index_id)) == index_id;
    };
    if (int32_t rc = CollectOwnedBlocks(image(), recycled_.get(), most_blocks_, of_index, &owned); rc != kOk) {
      return rc;
    }
  }
  for (const uint32_t block : owned) {
    if (int32_t rc = FreeBlock(context, block, 0); rc != kOk) return rc;
  }
  return kOk;
}

int32_t CMemoryHashFile::GetObjectBlockCounts(const StorageCallContext& context, int32_t index_id, uint8_t,
                                              int32_t* blocks, int32_t* second, int64_t* bytes) {
  *blocks = *second = 0;
  *bytes = 0;
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, context.session);
  auto no_page = [](int32_t, int64_t) {};
  return WalkMapPages(image(), no_page, [&](const MappedBlock& block) {
    // The number is tested against most_blocks_ first because it indexes recycled_.
    if (block.block_number >= most_blocks_ || recycled_[block.block_number] != 0) return;
    const uint8_t* at = base_ + block.block_offset;
    if (LAYOUT_LOAD(at, HashBlockCommon, index_id) != index_id) return;
    // A block larger than a unit counts once but adds its full size: one of 262144 and one of
    // 524288 bytes give 2 blocks and 786432 bytes. *second stays 0.
    ++*blocks;
    *bytes += LAYOUT_LOAD(at, HashBlockCommon, block_size);
  });
}

int32_t CMemoryHashFile::GetFileUsage(const StorageCallContext& context, FileUsage* usage) {
  *usage = FileUsage{};
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, context.session);
  return MeasureFileUsage(image(), usage);
}

int32_t CMemoryHashFile::CopyHeaderForSave(CoreSessionContext* session, uint8_t* buffer, int64_t size) {
  if (header_ == nullptr) return kNullArgument;
  // Both locks are held while the head is copied, the directory's first, because index entries
  // change under one and block allocation under the other.
  CSessionCriticalPtr directory(directory_lock_, session);
  CSessionCriticalPtr file(file_lock_, session);
  // Tested before the changed flag is cleared, so a buffer that is too small does not lose the
  // mark.
  if (size < data_start_) return kFileHeadBufferTooSmall;
  // Cleared before the copy, so that a change marked after this save's copy sets the flag anew.
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(0, std::memory_order_release);
  std::memcpy(buffer, header_, static_cast<size_t>(data_start_));
  // The directory is copied by now; the map pages need only file_lock_, so index entries may
  // change again during the loop.
  directory.Unlock();
  for (int32_t number = 1;; ++number) {
    uint8_t* page = GetMapPage(number);
    if (page == nullptr) break;
    // Each map page has room for its copy right behind it. The copies are made under file_lock_,
    // so no allocation or free in this file can alter a page halfway through.
    std::memcpy(page + kMapPageSize, page, kMapPageSize);
  }
  return kOk;
}

}  // namespace trelun
