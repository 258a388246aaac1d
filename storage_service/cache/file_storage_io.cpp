// Block reads and writes of a cached block file: loads into the cache,
// flush entries, and the write-back buffers behind them.
#include <atomic>
#include <cstring>
#include <span>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/cached_block_check.h"
#include "formats/flush_queue_entry.h"
#include "formats/block_change_guard.h"
#include "formats/byte_layout_field.h"
#include "formats/row_block.h"
#include "storage_service/cache/cache_entry_checks.h"
#include "storage_service/cache/file_storage.h"
#include "storage_service/cache/never_written_block.h"
#include "storage_service/storage_file_entry.h"
#include "storage_service/whole_block_copy.h"

namespace trelun::storage_service {
namespace {

// A flush entry whose bytes would reach past the file's end.
void TraceEntryOutsideFile(const char* path, const formats::FlushQueueEntry& entry) {
  Trace("FlushBlock", kLogFailedFlushBlockSize,
        path, static_cast<long long>(entry.FilePosition), static_cast<long long>(entry.CacheOffset), entry.Size,
        entry.FileNumber, static_cast<int>(entry.BlockNumber));
}

using formats::FlushKind;
using formats::FlushQueueEntry;

int32_t TagValue(const std::byte* block) {
  int32_t value = 0;
  std::memcpy(&value, block, sizeof value);
  return value;
}
int32_t TagValue(const char* tag) { return TagValue(reinterpret_cast<const std::byte*>(tag)); }

bool HasTag(const std::byte* block, const char* tag) { return std::memcmp(block, tag, 4) == 0; }

// The block bytes the server and this service hand each other.
std::atomic_ref<uint8_t> BlockByte(std::byte* block, size_t offset) {
  return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(block + offset));
}

// A cache block that still holds the block an entry names.
bool StillHolds(const std::byte* block, const FlushQueueEntry& entry) {
  return HasTag(block, kRowBlockTag) && BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber) == entry.BlockNumber &&
         BYTE_LAYOUT_LOAD(block, BlockHeader, FileNumber) == entry.FileNumber;
}

// An entry with something to write: it has a stamp, the cache block still
// holds its block, and the block is changed or queued.
bool WantsWrite(std::byte* block, const FlushQueueEntry& entry) {
  const bool marked = BlockByte(block, offsetof(BlockHeader, Dirty)).load(std::memory_order_acquire) != 0 ||
                      BlockByte(block, offsetof(BlockHeader, FlushQueued)).load(std::memory_order_acquire) != 0;
  return entry.Stamp != 0 && StillHolds(block, entry) && marked;
}

// Queued again by the server, as it finds the block dirty.
void MarkForRequeue(std::byte* block) {
  BlockByte(block, offsetof(BlockHeader, Dirty)).store(1, std::memory_order_release);
  BlockByte(block, offsetof(BlockHeader, FlushQueued)).store(0, std::memory_order_release);
}

// Copies the block into `work` (the entry's size) as a whole: a row block
// of a table file only while no row change is inside it. Index blocks are
// filled again from their tables after an unclean stop, so their copies
// are taken as they are.
bool CopyWholeBlock(std::byte* block, std::span<std::byte> work, bool table_file) {
  if (!formats::CarriesChangeGuard(block, table_file)) {
    std::memcpy(work.data(), block, work.size());
    return true;
  }
  return CopyWhileNoWriterInside(block, work, true, [](std::span<std::byte>) { return true; });
}

}  // namespace

bool CTrelunFileStorage::InsideFile(int64_t position, int64_t size) const {
  // Positions below the first unit would overwrite the file header.
  return position >= formats::kCachedFileUnit && size > 0 && position <= entry_->file_size - size;
}

int32_t CTrelunFileStorage::ReadBlock(HeldLockTable*, int64_t position, std::byte* destination, int32_t size) {
  if (entry_ == nullptr || size <= 0) return kFailed;
  if (!buffers_.enabled()) return buffers_.Read(Handles(), position, destination, size);
  LockPairScope hold(lock_);
  return buffers_.Read(Handles(), position, destination, size);
}

int32_t CTrelunFileStorage::WriteBlock(HeldLockTable*, int64_t position, const std::byte* source, int32_t size) {
  if (entry_ == nullptr) return kFailed;
  LockPairScope hold(lock_);
  return buffers_.Write(Handles(), position, source, size);
}

int32_t CTrelunFileStorage::FlushBuffer(HeldLockTable*) {
  if (entry_ == nullptr) return kNoDirtyBuffer;
  LockPairScope hold(lock_);
  if (!entry_->read_write_file.is_open()) return kNoDirtyBuffer;
  return buffers_.FlushOne(Handles());
}

std::vector<WriteBufferFacts> CTrelunFileStorage::BufferSnapshot() {
  LockPairScope hold(lock_);
  return buffers_.BoundBuffers();
}

int32_t CTrelunFileStorage::WriteBackAndSync(HeldLockTable* owner) {
  if (entry_ == nullptr) return kFailed;
  LockPairScope hold(lock_);
  if (!entry_->read_write_file.is_open()) return kFailed;
  // Each round writes back one buffer; the last one syncs.
  for (int i = 0; i <= kWriteBufferCount; ++i) {
    const int32_t rc = FlushBuffer(owner);
    if (rc == kNoDirtyBuffer) return kOk;
    if (rc != kOk) return kFailed;
  }
  return kFailed;
}

int32_t CTrelunFileStorage::LoadBlock(HeldLockTable* owner, uint8_t file_number, uint32_t block_number,
                                      int64_t* position, int32_t size, std::byte* cache_address) {
  if (entry_ == nullptr || file_number != entry_->file_number) {
    Trace("LoadBlock", kLogFileNumberIncorrect, entry_ == nullptr ? -1 : entry_->file_number, file_number);
    return kFailed;
  }
  if (cache_ == nullptr) return kFailed;
  const formats::CacheRegionView& region = cache_->region();
  const bool in_cache = cache_address >= region.base() + formats::kCacheHeaderBlocksEnd && size > 0 &&
                        cache_address + size <= region.base() + region.size();
  // What the file's Map says the block is and where it lies: the read
  // comes from there, and the bytes read must be that block.
  formats::MapEntry described{};
  const std::byte* header = CachedHeader(entry_);
  if (const std::byte* found = header == nullptr ? nullptr : region.FindMapEntry(header, block_number)) {
    std::memcpy(&described, found, sizeof described);
  }
  int32_t rc = kFailed;
  if (position != nullptr && in_cache && described.BlockNumber == block_number &&
      *position == described.FilePosition && static_cast<size_t>(size) >= sizeof(BlockHeader)) {
    rc = ReadBlock(owner, *position, cache_address, size);
  }
  if (rc == kOk && entry_->file_type == formats::DataFileType::kCachedTableDataFile &&
      described.OwnerTableId != 0 && size == described.Size &&
      NeverWrittenBlock(cache_address, static_cast<size_t>(size))) {
    FormatNeverWrittenBlock(cache_address, described, file_number);
    Trace("LoadBlock", kLogBlockNeverWrittenLoadedEmptyBlock,
          entry_->path.c_str(), static_cast<int>(block_number), static_cast<long long>(*position));
  }
  if (rc == kOk && formats::BlockMatchesMapEntry(cache_address, static_cast<size_t>(size), described, file_number)) {
    // Nobody can be inside a copy that is only now being read.
    const bool table_file = entry_->file_type == formats::DataFileType::kCachedTableDataFile;
    if (formats::CarriesChangeGuard(cache_address, table_file)) formats::ClearBlockChangeGuard(cache_address);
    auto share_count = BlockByte(cache_address, offsetof(BlockHeader, ShareLockCount));
    if (share_count.load(std::memory_order_relaxed) != 0) share_count.store(0, std::memory_order_release);
    return kOk;
  }
  const bool readable = rc == kOk;
  Trace("LoadBlock", kLogFailedReadBlockFile,
        rc, readable ? TagValue(cache_address) : 0, entry_->path.c_str(), static_cast<int>(block_number),
        readable ? static_cast<int>(BYTE_LAYOUT_LOAD(cache_address, BlockHeader, BlockNumber)) : 0,
        static_cast<long long>(position == nullptr ? -1 : *position));
  return kFailed;
}

int32_t CTrelunFileStorage::FlushBlock(HeldLockTable* owner, FlushQueueEntry* queued, std::span<std::byte> work) {
  if (queued == nullptr || entry_ == nullptr || cache_ == nullptr) return kFailed;
  // One copy: the entry is the server's memory.
  const FlushQueueEntry entry = *queued;
  if (entry.FileNumber != entry_->file_number) {
    Trace("FlushBlock", kLogIncorrectFileNumber, entry_->file_number, entry.FileNumber);
    return kFailed;
  }
  const auto kind = static_cast<FlushKind>(entry.Kind);
  if (kind != FlushKind::kFileHeader && kind != FlushKind::kMapBlock && kind != FlushKind::kBlock &&
      kind != FlushKind::kExtensionHeader) {
    return kOk;
  }
  // Snapshots are one unit; blocks may be larger (FIFO blocks). Either
  // way the bytes lie inside the region past its header blocks.
  const formats::CacheRegionView& region = cache_->region();
  const int32_t largest = kind == FlushKind::kBlock ? kLargestCachedBlock : formats::kCachedFileUnit;
  const bool in_region = entry.CacheOffset >= formats::kCacheHeaderBlocksEnd && entry.Size > 0 &&
                         entry.CacheOffset <= static_cast<int64_t>(region.size()) - entry.Size;
  std::byte* block = in_region ? region.base() + entry.CacheOffset : nullptr;
  if (block == nullptr || entry.Size > largest || static_cast<size_t>(entry.Size) > work.size()) {
    Trace("FlushBlock", kLogFailedFlushBlockSize,
          entry_->path.c_str(), static_cast<long long>(entry.FilePosition), static_cast<long long>(entry.CacheOffset),
          entry.Size, entry.FileNumber, static_cast<int>(entry.BlockNumber));
    return kFailed;
  }
  switch (kind) {
    case FlushKind::kFileHeader:
    case FlushKind::kExtensionHeader:
      return FlushHeaderBlock(entry, block, work);
    case FlushKind::kMapBlock:
      return FlushMapBlock(entry, block, work);
    default:
      (void)owner;
      return FlushDataBlock(entry, block, work);
  }
}

int32_t CTrelunFileStorage::FlushHeaderBlock(const FlushQueueEntry& entry, const std::byte* block,
                                             std::span<std::byte> work) {
  const formats::CachedFileKind* kind = formats::KindOfCachedFile(entry_->file_type);
  const bool extension = entry.Kind == static_cast<uint8_t>(FlushKind::kExtensionHeader);
  const bool index_file = entry_->file_type == formats::DataFileType::kCachedIndexFile;
  const char* tag = kind == nullptr ? "" : extension ? kind->extension_tag : kind->header_tag;
  if (kind == nullptr || !HasTag(block, tag)) {
    const int32_t code = extension ? (index_file ? 80005103 : 80005102) : (index_file ? 80005003 : 80005002);
    Trace("FlushBlock", 1, code,
          LocalText("刷新头时头标识不正确，拒绝写入磁盘，文件路径：%s，校验：%d[%d]",
                    "Header id is incorrect when flushing header and was denied to be written to disk, file path: "
                    "%s, checksum: %d[%d]"),
          entry_->path.c_str(), TagValue(block), kind == nullptr ? 0 : TagValue(tag));
    return kFailed;
  }
  // The header always goes to the start; an extension header never does.
  const int64_t position = extension ? entry.FilePosition : 0;
  if (extension ? !InsideFile(position, entry.Size) : entry.Size > entry_->file_size) return kFailed;
  std::memcpy(work.data(), block, static_cast<size_t>(entry.Size));
  const RedoMark mark = MarkRedoAfterCopy(cache_->redo_gate());
  if (!RedoReached(entry, mark)) return kFailed;
  return WriteAfterNamedBlocks(position, work.data(), entry.Size);
}

int32_t CTrelunFileStorage::FlushMapBlock(const FlushQueueEntry& entry, const std::byte* block,
                                          std::span<std::byte> work) {
  const char* path = entry_->path.c_str();
  if (!HasTag(block, formats::kMapBlockTag)) {
    Trace("FlushBlock", kLogCacheMapHeaderFlagIncorrectFlushing,
          path, TagValue(block), TagValue(formats::kMapBlockTag), static_cast<long long>(entry.CacheOffset));
    return kFailed;
  }
  const int32_t number = BYTE_LAYOUT_LOAD(block, formats::FileMapBlock, MapBlockNumber);
  if (number != static_cast<int32_t>(entry.BlockNumber)) {
    Trace("FlushBlock", kLogFailedFlushBlockNumber,
          path, static_cast<long long>(entry.FilePosition), static_cast<long long>(entry.CacheOffset), entry.Size,
          entry.FileNumber, static_cast<int>(entry.BlockNumber), number);
    return kFailed;
  }
  std::memcpy(work.data(), block, static_cast<size_t>(entry.Size));
  const RedoMark mark = MarkRedoAfterCopy(cache_->redo_gate());
  if (!InsideFile(entry.FilePosition, entry.Size)) {
    TraceEntryOutsideFile(path, entry);
    return kFailed;
  }
  if (!RedoReached(entry, mark)) return kFailed;
  return WriteAfterNamedBlocks(entry.FilePosition, work.data(), entry.Size);
}

bool CTrelunFileStorage::RedoReached(const FlushQueueEntry& entry, const RedoMark& mark) const {
  if (RedoCoversCopy(cache_->redo_gate(), mark, kBlockRedoWaitMs)) return true;
  Trace("FlushBlock", kLogRedoBlockSChangesNotDisk,
        entry_->path.c_str(), static_cast<int>(entry.BlockNumber), entry.Kind);
  return false;
}

// A header or Map block names blocks: their chain heads, index roots and
// file positions. The blocks were handed over ahead of it, but a buffer
// holding an older block can reach the disk after a younger buffer holding
// the Map (buffers go back least recently used first, a later block write
// refreshes a buffer), so a kill in between would leave the Map naming a
// place never written. Everything written so far goes to the disk and is
// synced first.
int32_t CTrelunFileStorage::WriteAfterNamedBlocks(int64_t position, const std::byte* source, int32_t size) {
  if (WriteBackAndSync(nullptr) != kOk) return kFailed;
  return WriteBlock(nullptr, position, source, size);
}

int32_t CTrelunFileStorage::FlushDataBlock(const FlushQueueEntry& entry, std::byte* block, std::span<std::byte> work) {
  const char* path = entry_->path.c_str();
  const bool table_file = entry_->file_type == formats::DataFileType::kCachedTableDataFile;
  if (formats::KindOfCachedFile(entry_->file_type) == nullptr) {
    Trace("FlushBlock", kLogFileHeaderTypeSavedIncorrect, static_cast<int>(entry_->file_type));
    return kFailed;
  }
  if (entry.BlockNumber == 0) {
    Trace("FlushBlock", kLogFailedFlushFileBlockInformationBlock, path);
    return kFailed;
  }
  const auto size = static_cast<size_t>(entry.Size);
  if (size < sizeof(BlockHeader)) return kFailed;
  if (!CopyWholeBlock(block, work.first(size), table_file)) {
    if (!WantsWrite(block, entry)) return kOk;
    Trace("FlushBlock", kLogBlockChangedWrittenLater, path, static_cast<int>(entry.BlockNumber));
    MarkForRequeue(block);
    return kFailed;
  }
  // Read after the copy: a statement puts its redo into the ring after its
  // changes, so every change in the copy whose redo is in the ring by now
  // must be durable before the copy is written.
  const RedoMark mark = MarkRedoAfterCopy(cache_->redo_gate());
  if (!WantsWrite(block, entry)) return kOk;
  const int64_t change_stamp = BYTE_LAYOUT_LOAD(block, BlockHeader, ChangeStamp);
  const bool newer_change = table_file && (entry.Stamp < change_stamp || entry.Stamp < entry.SecondStamp);

  std::byte* copy = work.data();
  if (!StillHolds(copy, entry) || BYTE_LAYOUT_LOAD(copy, BlockHeader, BlockSize) != entry.Size) {
    Trace("FlushBlock", table_file ? kLogDataIncorrectRefusedWrittenWhenTableFile : kLogDataIncorrectRefusedWritten,
          BYTE_LAYOUT_LOAD(copy, BlockHeader, FileNumber), entry.FileNumber,
          static_cast<int>(BYTE_LAYOUT_LOAD(copy, BlockHeader, BlockNumber)), static_cast<int>(entry.BlockNumber),
          BYTE_LAYOUT_LOAD(copy, BlockHeader, BlockSize), entry.Size);
    return kFailed;
  }
  if (!InsideFile(entry.FilePosition, entry.Size)) {
    TraceEntryOutsideFile(path, entry);
    return kFailed;
  }
  // On disk a block is never dirty, queued, locked or shared.
  BYTE_LAYOUT_STORE(copy, BlockHeader, Dirty, uint8_t{0});
  BYTE_LAYOUT_STORE(copy, BlockHeader, FlushQueued, uint8_t{0});
  BYTE_LAYOUT_STORE(copy, BlockHeader, BlockLockOwner, int64_t{0});
  BYTE_LAYOUT_STORE(copy, BlockHeader, BlockLockMode, uint8_t{0});
  BYTE_LAYOUT_STORE(copy, BlockHeader, ShareLockCount, uint8_t{0});
  if (formats::CarriesChangeGuard(copy, table_file)) BYTE_LAYOUT_STORE(copy, BlockHeader, ChangeGuard, uint32_t{0});
  if (!RedoReached(entry, mark) || WriteBlock(nullptr, entry.FilePosition, copy, entry.Size) != kOk) {
    if (StillHolds(block, entry)) {
      MarkForRequeue(block);
    } else {
      Trace("FlushBlock",
            table_file ? kLogFailedWriteDataBlockOriginalDataWhenTableFile : kLogFailedWriteDataBlockOriginalData,
            BYTE_LAYOUT_LOAD(block, BlockHeader, FileNumber), entry.FileNumber,
            static_cast<int>(BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber)), static_cast<int>(entry.BlockNumber),
            BYTE_LAYOUT_LOAD(block, BlockHeader, BlockSize), entry.Size);
    }
    return kFailed;
  }
  if (newer_change) return kOk;
  if (entry.SecondStamp == BYTE_LAYOUT_LOAD(block, BlockHeader, ChangeStamp) && HasTag(block, kRowBlockTag) &&
      BlockByte(block, offsetof(BlockHeader, FlushCounter)).load(std::memory_order_acquire) == entry.FlushCounter) {
    BlockByte(block, offsetof(BlockHeader, FlushQueued)).store(0, std::memory_order_release);
  }
  return kOk;
}

}  // namespace trelun::storage_service
