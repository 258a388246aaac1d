// Block allocation of a cached table file: a block from the free chain of
// its size class (or a larger one the cache can hold), else appended at the used end, the
// file growing by itself first when the room beyond the end is short; Map
// blocks are added as the block numbers pass each 680. A new block is
// claimed for its transaction and given a fresh image in the cache, and
// only then listed on its table's free-space chain: a scan or a search
// that met it earlier would read a block that holds nothing yet (asking
// the file for bytes never written there, or seeing a dropped table's old
// rows). Every failed step leaves the chains walkable and takes back what
// it appended.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/row_block_access.h"
#include "platform/clock.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/cache/cached_file_growth.h"
#include "server/storage/cache/cached_file_map_growth.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

using formats::CachedFileHeader;
using formats::FileMapBlock;
using formats::MapEntry;

constexpr const char* kAllocName = "AllocBlock";
// Busy resizes the allocation waits out before it gives up.
constexpr int32_t kBusyRetries = 1000;
constexpr uint32_t kBusyPauseMs = 16;

SessionTransaction* SessionOfContext(const BlockContext& context) {
  return context.exec() != nullptr ? context.exec()->session : nullptr;
}

CoreSessionContext* CoreOfContext(const BlockContext& context) { return CoreOf(SessionOfContext(context)); }

}  // namespace

int32_t CCacheTableFile::AllocFileBlock(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager,
                                        int32_t n, uint32_t* block_number, bool* recycled) {
  *block_number = 0;
  if (header_ == nullptr) return kNullArgument;
  if (!CacheCanHold(n)) {
    Trace(kAllocName, kLogBlockBytesLargerCacheSLarge, n);
    return kRowLargerThanCache;
  }
  uint32_t number = 0;
  for (int32_t attempt = 0; number == 0; ++attempt) {
    {
      CSessionCriticalPtr hold(file_lock_, CoreOfContext(context));
      if (int32_t rc = TakeRecycled(context, manager, n, &number); rc != kOk) return rc;
      if (recycled != nullptr) *recycled = number != 0;
      if (number != 0) break;
      bool retry = false;
      const int64_t size = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, FileSize);
      if (NeedsExtension(size, BYTE_LAYOUT_LOAD(header_, CachedFileHeader, UsedEnd), n)) GrowFile(n, &retry);
      if (!retry || attempt >= kBusyRetries) {
        if (int32_t rc = AppendBlock(context, manager, n, &number); rc != kOk) return rc;
        break;
      }
    }
    // Another thread is growing the file: wait with the file lock released.
    platform::SleepMs(kBusyPauseMs);
  }
  CTableBlock* block = FindTableBlock(number);
  if (block == nullptr) return kNullArgument;
  int32_t rc = PrepareNewBlock(context, guard, *block, block->GetBlockSize());
  if (rc == kOk) rc = manager.AddBlock(context.exec(), number, true);
  if (rc != kOk) {
    GiveBackNewBlock(context, *block);
    return rc;
  }
  *block_number = number;
  return kOk;
}

void CCacheTableFile::GiveBackNewBlock(BlockContext& context, CTableBlock& block) {
  const uint32_t number = block.GetBlockNumber();
  CSessionCriticalPtr hold(file_lock_, CoreOfContext(context));
  std::byte* entry = MapEntryOf(number);
  const int32_t size_class = SizeClass(block.GetBlockSize());
  if (entry != nullptr) {
    BYTE_LAYOUT_STORE(entry, MapEntry, NextBlockNumber, FreeChainHead(size_class));
    BYTE_LAYOUT_STORE(entry, MapEntry, OwnerTableId, uint32_t{0});
    SetFreeChainHead(size_class, number);
    MarkMapChanged(MapBlockOf(number), context.stamp());
    MarkHeaderChanged(context.stamp());
  }
  block.set_object_id(0);
  Unclaim(block);
}

// A freed block larger than asked for serves only when the cache can hold
// it: a block left by a statement that failed for want of large-block room
// would otherwise fail every smaller request that takes it, for good.
bool CCacheTableFile::FitsRequest(int32_t size, int32_t n) const {
  if (size < n) return false;
  return size == n || CacheCanHold(size);
}

bool CCacheTableFile::CacheCanHold(int32_t size) const {
  return services_.cache == nullptr || services_.cache->CanEverHoldBlock(size);
}

int32_t CCacheTableFile::TakeRecycled(BlockContext& context, CTableManage& manager, int32_t n, uint32_t* number) {
  *number = 0;
  const int64_t stamp = context.stamp();
  const uint32_t bound = BlockNumberEnd() + 1;
  for (int32_t k = SizeClass(n); k < formats::kDataFreeChainClasses; ++k) {
    std::byte* previous = nullptr;  // the Map entry before the current one
    uint32_t current = FreeChainHead(k);
    // Relinks the chain past `current`: the entry before it, or the head.
    const auto link_past = [&](uint32_t next) {
      if (previous == nullptr) {
        SetFreeChainHead(k, next);
        return;
      }
      BYTE_LAYOUT_STORE(previous, MapEntry, NextBlockNumber, next);
      MarkMapChanged(MapBlockOf(BYTE_LAYOUT_LOAD(previous, MapEntry, BlockNumber)), stamp);
    };
    for (uint32_t steps = 0; current != 0; ++steps) {
      std::byte* entry = steps <= bound ? MapEntryOf(current) : nullptr;
      const bool owned = entry != nullptr && BYTE_LAYOUT_LOAD(entry, MapEntry, OwnerTableId) != 0;
      if (entry == nullptr || owned || BYTE_LAYOUT_LOAD(entry, MapEntry, BlockNumber) != current) {
        // A chain that leaves the free blocks ends before that link.
        link_past(0);
        MarkHeaderChanged(stamp);
        break;
      }
      const uint32_t successor = BYTE_LAYOUT_LOAD(entry, MapEntry, NextBlockNumber);
      if (!FitsRequest(BYTE_LAYOUT_LOAD(entry, MapEntry, Size), n)) {
        previous = entry;
        current = successor;
        continue;
      }
      CTableBlock* block = FindTableBlock(current);
      if (block == nullptr) return kBlockMissingFromMap;
      link_past(successor);
      BYTE_LAYOUT_STORE(entry, MapEntry, NextBlockNumber, uint32_t{0});
      GiveBlockTo(manager, *block, entry, stamp);
      *number = current;
      return kOk;
    }
  }
  return kOk;
}

void CCacheTableFile::GiveBlockTo(CTableManage& manager, CTableBlock& block, std::byte* entry, int64_t stamp) {
  BYTE_LAYOUT_STORE(entry, MapEntry, OwnerTableId, static_cast<uint32_t>(manager.object_id()));
  block.set_object_id(static_cast<uint32_t>(manager.object_id()));
  block.set_object_kind(manager.object_kind());
  (void)ClaimBlock(block, stamp, 0);
  MarkMapChanged(MapBlockOf(block.GetBlockNumber()), stamp);
  MarkHeaderChanged(stamp);
}

void CCacheTableFile::GrowFile(int32_t n, bool* retry) {
  *retry = false;
  const int64_t size = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, FileSize);
  const int32_t rc =
      services_.space != nullptr ? services_.space->TryAlterFileSize(file_number_, size + ExtensionBytes(n)) : kFailed;
  const int64_t now = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, FileSize);
  if (rc == kFileTableBusy) {
    *retry = NeedsExtension(now, BYTE_LAYOUT_LOAD(header_, CachedFileHeader, UsedEnd), n);
    return;
  }
  if (rc == kOk) {
    Trace(kAllocName, kLogDataFileAutoExpandedSuccessfully, int{file_number_}, static_cast<long long>(now));
  } else {
    Trace(kAllocName, kLogAutomaticExtensionDataFileFailed, int{file_number_}, static_cast<long long>(now), rc);
  }
}

int32_t CCacheTableFile::AppendMapBlock(SessionTransaction* session, int64_t stamp, uint32_t map_number, int32_t n) {
  const int32_t rc = ::trelun::AppendMapBlock(services_.cache, session, header_, map_blocks_, map_number, stamp, n,
                                              kDataFileNoEmptyBlocks);
  if (rc == kOk) MarkHeaderChanged(stamp);
  return rc;
}

int32_t CCacheTableFile::AppendBlock(BlockContext& context, CTableManage& manager, int32_t n, uint32_t* number) {
  const int32_t next = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, NextBlockNumber);
  if (next <= 0) return kFailed;
  const int64_t used = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, UsedEnd);
  CTableBlock* block = nullptr;
  int32_t used_entries = 0;
  if (int32_t rc = PlaceBlock(context, manager, static_cast<uint32_t>(next), n, &block, &used_entries); rc != kOk) {
    return rc;
  }
  const formats::MapPlace place = formats::MapPlaceOf(static_cast<uint32_t>(next));
  if (place.entry + 1 >= formats::kMapEntriesPerBlock && map_blocks_.Find(place.map_number + 1) == nullptr &&
      AppendMapBlock(SessionOfContext(context), context.stamp(), place.map_number + 1, 0) != kOk) {
    TakeBackAppend(block, MapBlockOf(static_cast<uint32_t>(next)), used_entries, used, next);
    return kDataFileNoEmptyBlocks;
  }
  *number = static_cast<uint32_t>(next);
  return kOk;
}

int32_t CCacheTableFile::PlaceBlock(BlockContext& context, CTableManage& manager, uint32_t number, int32_t n,
                                    CTableBlock** placed, int32_t* used_entries) {
  const int64_t stamp = context.stamp();
  if (BYTE_LAYOUT_LOAD(header_, CachedFileHeader, UsedEnd) + n > BYTE_LAYOUT_LOAD(header_, CachedFileHeader, FileSize)) {
    return kDataFileNoEmptyBlocks;
  }
  const formats::MapPlace place = formats::MapPlaceOf(number);
  if (map_blocks_.Find(place.map_number) == nullptr) {
    if (int32_t rc = AppendMapBlock(SessionOfContext(context), stamp, place.map_number, n); rc != kOk) return rc;
  }
  std::byte* map = MapBlockOf(number);
  const int64_t used = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, UsedEnd);
  if (map == nullptr || used + n > BYTE_LAYOUT_LOAD(header_, CachedFileHeader, FileSize)) return kDataFileNoEmptyBlocks;
  auto* block = new (std::nothrow) CTableBlock(number, n, file_number_, static_cast<uint32_t>(manager.object_id()));
  if (block == nullptr) return kOutOfMemory;
  block->Bind(this, nullptr, static_cast<size_t>(n));
  block->set_object_kind(manager.object_kind());
  if (blocks_.Insert(number, block) != kOk) {
    delete block;
    return kOutOfMemory;
  }
  *used_entries = BYTE_LAYOUT_LOAD(map, FileMapBlock, UsedEntries);
  std::byte* entry = MapEntryOf(number);
  BYTE_LAYOUT_STORE(entry, MapEntry, BlockNumber, number);
  BYTE_LAYOUT_STORE(entry, MapEntry, Size, n);
  BYTE_LAYOUT_STORE(entry, MapEntry, NextBlockNumber, uint32_t{0});
  BYTE_LAYOUT_STORE(entry, MapEntry, OwnerTableId, static_cast<uint32_t>(manager.object_id()));
  BYTE_LAYOUT_STORE(entry, MapEntry, FilePosition, used);
  BYTE_LAYOUT_STORE(map, FileMapBlock, UsedEntries, std::max(*used_entries, place.entry + 1));
  BYTE_LAYOUT_STORE(header_, CachedFileHeader, UsedEnd, used + n);
  const int32_t next = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, NextBlockNumber);
  if (static_cast<int64_t>(next) <= static_cast<int64_t>(number)) {
    BYTE_LAYOUT_STORE(header_, CachedFileHeader, NextBlockNumber, static_cast<int32_t>(number + 1));
  }
  BYTE_LAYOUT_STORE(header_, CachedFileHeader, BlockCount, BYTE_LAYOUT_LOAD(header_, CachedFileHeader, BlockCount) + 1);
  MarkMapChanged(map, stamp);
  MarkHeaderChanged(stamp);
  (void)ClaimBlock(*block, stamp, 0);  // new: nobody else can hold it
  *placed = block;
  return kOk;
}

void CCacheTableFile::TakeBackAppend(CTableBlock* block, std::byte* map, int32_t used_before, int64_t used_end,
                                     int32_t next) {
  std::byte* entry = MapEntryOf(static_cast<uint32_t>(next));
  if (entry != nullptr) std::memset(entry, 0, formats::kCachedMapEntrySize);
  BYTE_LAYOUT_STORE(map, FileMapBlock, UsedEntries, used_before);
  BYTE_LAYOUT_STORE(header_, CachedFileHeader, UsedEnd, used_end);
  BYTE_LAYOUT_STORE(header_, CachedFileHeader, NextBlockNumber, next);
  BYTE_LAYOUT_STORE(header_, CachedFileHeader, BlockCount, BYTE_LAYOUT_LOAD(header_, CachedFileHeader, BlockCount) - 1);
  (void)blocks_.Remove(static_cast<uint32_t>(next));
  delete block;
}

int32_t CCacheTableFile::PrepareNewBlock(BlockContext& context, CacheBlockGuard& guard, CTableBlock& block,
                                         int32_t size) {
  SessionTransaction* session = SessionOfContext(context);
  if (int32_t rc = guard.HoldNewBlock(session, &block, kTableDataNodeType); rc != kOk) return rc;
  uint8_t* image = block.DataAddress();
  if (image == nullptr) return kNullArgument;
  InitBlockHeader(image, block.GetBlockNumber(), size, file_number_, context.stamp());
  block.InitBlock(block.object_id());
  return RecordChange(context, block);
}

}  // namespace trelun
