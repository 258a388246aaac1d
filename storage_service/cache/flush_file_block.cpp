/*
 * Writes what is still unwritten in the shared cache to the block files once the server is gone.
 * FlushFileBlock first has every marked row block in the cache written, whichever file it belongs
 * to, and then takes the files one by one: changed Map blocks, extension headers, the header, and
 * last a write back and sync. Each write is described by a flush entry and goes through the file's
 * storage object. One sticky result collects the failures, so that a failed write does not keep
 * the remaining blocks and files from being tried.
 */
#include "storage_service/cache/flush_file_block.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/block_change_guard.h"
#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "formats/flush_queue_entry.h"
#include "formats/row_block.h"
#include "storage_service/cache/cache_entry_checks.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache/cached_file_upkeep.h"

namespace trelun::storage_service {
namespace {

using formats::CachedFileHeader;
using formats::FileExtensionHeader;
using formats::FileMapBlock;
using formats::FlushKind;
using formats::FlushQueueEntry;

constexpr const char* kLog = "FlushFileBlock";
constexpr int32_t kUnit = formats::kCachedFileUnit;

// The flags are plain bytes inside cache blocks, not atomic objects, so each access wraps the byte
// in place; a single byte fits at whatever offset the layout gives it.
std::atomic_ref<uint8_t> BlockByte(std::byte* block, size_t offset) {
  return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(block + offset));
}

// Compares exactly four bytes and needs no terminator in the block; the tag passed in must have at
// least four characters.
bool HasTag(const std::byte* block, const char* tag) { return std::memcmp(block, tag, 4) == 0; }

// Null for a number without an entry, an entry without a storage object, or a type that is no
// cached file. WriteHeaders relies on the last check: it dereferences the kind without testing it.
StorageFileEntry* CachedFileOf(const CachedFileTable& files, uint8_t number) {
  StorageFileEntry* entry = FileEntryAt(files, number);
  if (entry == nullptr || entry->storage == nullptr || formats::KindOfCachedFile(entry->file_type) == nullptr) {
    return nullptr;
  }
  return entry;
}

class FinalWrite {
 public:
  FinalWrite(StorageThreadContext* context, CTrelunCacheStorage& cache, const CachedFileTable& files)
      : owner_(&context->held.locks),
        cache_(cache),
        region_(cache.region()),
        files_(files),
        work_(static_cast<size_t>(kUnit) + 1) {}

  void WriteBlocks();
  void WriteHeaders(StorageFileEntry& entry);
  int32_t result() const { return result_; }

 private:
  // Takes the entry by value because FlushBlock is handed its address. The work buffer only grows,
  // so a large block enlarges it once for all later writes. result_ is set on failure and never
  // set back. The size must already be checked, since it decides the allocation.
  bool Write(StorageFileEntry& entry, FlushQueueEntry flush) {
    if (work_.size() < static_cast<size_t>(flush.Size)) work_.resize(static_cast<size_t>(flush.Size));
    if (entry.storage->FlushBlock(owner_, &flush, work_) == kOk) return true;
    result_ = kFailed;
    return false;
  }
  int64_t OffsetOf(const std::byte* block) const { return block - region_.base(); }
  void WriteBlock(std::byte* block);

  HeldLockTable* owner_;
  CTrelunCacheStorage& cache_;
  const formats::CacheRegionView& region_;
  const CachedFileTable& files_;
  std::vector<std::byte> work_;
  int32_t result_ = kOk;
};

// Expects a block whose numbers and size WriteBlocks has checked. The place in the file comes from
// the Map entry, not from the block itself.
void FinalWrite::WriteBlock(std::byte* block) {
  const uint8_t file = BYTE_LAYOUT_LOAD(block, BlockHeader, FileNumber);
  const uint32_t number = BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber);
  const int32_t size = BYTE_LAYOUT_LOAD(block, BlockHeader, BlockSize);
  StorageFileEntry* entry = CachedFileOf(files_, file);
  if (entry == nullptr) return;
  const std::byte* header = cache_.FileHeaderBlock(file);
  const std::byte* described = header == nullptr ? nullptr : region_.FindMapEntry(header, number);
  // Without a Map entry there is no file position to write to: the block is logged and skipped,
  // its marks stay, and result_ does not change.
  if (described == nullptr) {
    Trace(kLog, kLogFailedFlushBlock, file, static_cast<int>(number), size);
    return;
  }
  // Copied out because the entry is found as raw bytes, with no promise of alignment.
  formats::MapEntry map_entry;
  std::memcpy(&map_entry, described, sizeof map_entry);
  FlushQueueEntry flush =
      formats::MakeFlushEntry(FlushKind::kBlock, file, number, size, BYTE_LAYOUT_LOAD(block, BlockHeader, ChangeStamp),
                              OffsetOf(block), map_entry.FilePosition);
  flush.FlushCounter = BlockByte(block, offsetof(BlockHeader, FlushCounter)).load(std::memory_order_acquire);
  // The server is gone: a row change it left counted inside the block
  // will never leave.
  if (formats::CarriesChangeGuard(block, entry->file_type == formats::DataFileType::kCachedTableDataFile)) {
    formats::ClearBlockChangeGuard(block);
  }
  // The marks go only after a successful write, so a failed block still shows as unwritten.
  if (Write(*entry, flush)) {
    BlockByte(block, offsetof(BlockHeader, Dirty)).store(0, std::memory_order_release);
    BlockByte(block, offsetof(BlockHeader, FlushQueued)).store(0, std::memory_order_release);
  }
}

void FinalWrite::WriteBlocks() {
  const uint32_t last = region_.CheckedLastBlock();
  // Widened before the addition, so that the highest block number cannot wrap to 0.
  const int64_t end = (static_cast<int64_t>(last) + 1) * formats::kCacheBlockSize;
  // Steps through single cache blocks and lets the tag pick out where row blocks start. The test
  // for 0 skips the scan when the header count is 0 and ends it should b wrap.
  for (uint32_t b = region_.header()->HeaderBlockCount; b != 0 && b <= last; ++b) {
    std::byte* block = region_.BlockAt(b);
    if (block == nullptr || !HasTag(block, kRowBlockTag)) continue;
    const int32_t size = BYTE_LAYOUT_LOAD(block, BlockHeader, BlockSize);
    // Either mark is enough: a block that was queued may not have been served.
    const bool marked = BlockByte(block, offsetof(BlockHeader, Dirty)).load(std::memory_order_acquire) == 1 ||
                        BlockByte(block, offsetof(BlockHeader, FlushQueued)).load(std::memory_order_acquire) == 1;
    // The last test keeps a block from reaching past the region. With last = 9 the end is 10 cache
    // blocks; a block two long passes at offset 8 (8 > 8 is false) but is skipped at offset 9.
    if (!marked || BYTE_LAYOUT_LOAD(block, BlockHeader, FileNumber) == 0 ||
        BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber) == 0 || !IsCachedBlockSize(size) ||
        OffsetOf(block) > end - size) {
      continue;
    }
    WriteBlock(block);
  }
}

// The header counts what the Map blocks list and a Map block names the
// place of the next one, so a kill in the middle of these writes must
// find every Map block written before what names it: the Map blocks go
// from the chain's end back, then the extension headers, the header last.
void FinalWrite::WriteHeaders(StorageFileEntry& entry) {
  const formats::CachedFileKind& kind = *formats::KindOfCachedFile(entry.file_type);
  std::byte* header = region_.BlockAt(region_.header()->FileHeadBlock[entry.file_number]);
  if (header == nullptr || !HasTag(header, kind.header_tag)) return;
  const uint8_t file = entry.file_number;
  const int64_t header_stamp = BYTE_LAYOUT_LOAD(header, CachedFileHeader, NewestChange);
  // Collected in chain order first, because the writes are issued in reverse.
  std::vector<FlushQueueEntry> writes;

  // The extension headers hold directory entries too: they go with the
  // header, each to the position the one before names.
  int64_t position = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FirstExtensionPosition);
  int64_t at = BYTE_LAYOUT_LOAD(header, CachedFileHeader, NextHeaderCacheOffset);
  // The file position and the cache offset advance together, both read from the link before. The
  // bound ends a chain that runs in a circle.
  for (int32_t sequence = 1; position != 0 && sequence <= formats::kMaxExtensionHeaders; ++sequence) {
    std::byte* extension = region_.CacheBlockAt(at);
    if (extension == nullptr || !HasTag(extension, kind.extension_tag)) break;
    writes.push_back(formats::MakeFlushEntry(FlushKind::kExtensionHeader, file, static_cast<uint32_t>(sequence), kUnit,
                                             header_stamp, at, position));
    position = BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, NextPosition);
    at = BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, NextCacheOffset);
  }

  int64_t map_offset = 0;
  // Leaves before anything of this file is issued: the extension headers collected so far are
  // dropped and the header is not written either.
  if (const int32_t rc = region_.FirstMapOffset(header, &map_offset); rc != kOk) {
    Trace(kLog, kLogMapChainFileBroken, rc, file);
    result_ = kFailed;
    return;
  }
  int64_t map_position = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FirstMapPosition);
  std::byte* map = region_.CacheBlockAt(map_offset);
  // A chain cannot hold more Map blocks than the cache has blocks, so the step count ends a
  // circular one.
  for (uint32_t steps = 0; map != nullptr && HasTag(map, formats::kMapBlockTag) && steps <= region_.CheckedLastBlock();
       ++steps) {
    const int64_t stamp = BYTE_LAYOUT_LOAD(map, FileMapBlock, Stamp);
    const bool changed = BlockByte(map, offsetof(FileMapBlock, Changed)).load(std::memory_order_acquire) == 1;
    // A stamp newer than the header's also counts as a change. With a header stamp of 40, an
    // unmarked Map block stamped 41 is written and one stamped 40 is not.
    if (changed || stamp > header_stamp) {
      BlockByte(map, offsetof(FileMapBlock, Changed)).store(0, std::memory_order_release);
      const auto number = static_cast<uint32_t>(BYTE_LAYOUT_LOAD(map, FileMapBlock, MapBlockNumber));
      writes.push_back(formats::MakeFlushEntry(FlushKind::kMapBlock, file, number, kUnit, stamp, OffsetOf(map),
                                               map_position));
    }
    // Moves on for skipped Map blocks too, since the next one's file position is stored only here.
    map_position = BYTE_LAYOUT_LOAD(map, FileMapBlock, NextPosition);
    const int64_t next = BYTE_LAYOUT_LOAD(map, FileMapBlock, NextCacheOffset);
    map = next == 0 ? nullptr : region_.CacheBlockAt(next);
  }
  // A failed write is kept in result_, which the final write reports.
  for (auto write = writes.rbegin(); write != writes.rend(); ++write) (void)Write(entry, *write);
  BlockByte(header, offsetof(CachedFileHeader, Changed)).store(0, std::memory_order_release);
  (void)Write(entry, formats::MakeFlushEntry(FlushKind::kFileHeader, file, 0, kUnit, header_stamp, OffsetOf(header), 0));
}

}  // namespace

// Call it only when the server no longer changes the cache, because change guards left in blocks
// are cleared. A region that is not valid leaves nothing to write and counts as success.
int32_t FlushFileBlock(StorageThreadContext* context, CTrelunCacheStorage& cache, const CachedFileTable& files) {
  if (!cache.region().valid()) return kOk;
  FinalWrite write(context, cache, files);
  write.WriteBlocks();
  int32_t result = write.result();
  // Number 0 stands for no file, as in WriteBlocks. The counter is an int because a uint8_t would
  // wrap before reaching a table size of 256.
  for (int number = 1; number < static_cast<int>(files.size()); ++number) {
    StorageFileEntry* entry = CachedFileOf(files, static_cast<uint8_t>(number));
    if (entry == nullptr) continue;
    write.WriteHeaders(*entry);
    // Runs even after failed writes, so that what did get written still reaches the disk.
    if (WriteBackAndSyncFile(&context->held.locks, *entry) != kOk) result = kFailed;
  }
  // Asks the writer again, since its result was first read before the headers were written.
  return result != kOk || write.result() != kOk ? kFailed : kOk;
}

}  // namespace trelun::storage_service
