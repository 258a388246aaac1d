// Block allocation and freeing of a cached index file: the free-block
// chain through the Map entries (checked against the Map at open), new
// blocks at the used end with their Map blocks, and the 64 MiB growth of
// the file.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/maps/map_data_modify.h"
#include "core/messages/log_entries.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cached_file_map_growth.h"
#include "server/storage/index/cache_index_file.h"

namespace trelun {
namespace {

// A Map entry of `block` that gives it to no index.
bool IsFreeEntryOf(const formats::MapEntry* entry, uint32_t block) {
  return entry != nullptr && entry->BlockNumber == block && entry->OwnerTableId == 0;
}

constexpr const char* kAllocName = "AllocBlock";
constexpr const char* kFreeName = "FreeBlock";
constexpr const char* kOpenName = "CCacheIndexFile::Open";
// Following free blocks a mode-1 allocation needs behind a reused one when
// the reserve is short.
constexpr int32_t kReserveFollowers = 4;
// Busy file-table answers before an allocation gives up (16 ms apart: the
// bound of every lock wait).
constexpr int32_t kBusyRetries = 180000 / 16;

uint32_t FreeHead(const formats::CachedFileHeader* header) {
  uint32_t head = 0;
  std::memcpy(&head, reinterpret_cast<const std::byte*>(header) + formats::kFreeChainHeadsOffset, sizeof head);
  return head;
}

void SetFreeHead(formats::CachedFileHeader* header, uint32_t head) {
  std::memcpy(reinterpret_cast<std::byte*>(header) + formats::kFreeChainHeadsOffset, &head, sizeof head);
}

void MarkMapChanged(formats::FileMapBlock* map, int64_t stamp) {
  map->Stamp = NewerStamp(map->Stamp, stamp);
  map->Changed = 1;
}

}  // namespace

void CCacheIndexFile::MarkHeaderChanged(int64_t stamp, bool header_work) {
  if (header_ == nullptr) return;
  {
    CSessionCriticalPtr lock(file_lock_, nullptr);
    header_->NewestChange = NewerStamp(header_->NewestChange, stamp);
    header_->Changed = 1;
  }
  if (header_work && services_.flush != nullptr) services_.flush->SetHeaderWork(file_number_);
}

uint32_t CCacheIndexFile::FirstStrayFreeLink() const {
  // A block met twice makes the chain a loop: a walk longer than the
  // file's block numbers has met one.
  const uint32_t end = BlockNumberEnd();
  uint32_t steps = 0;
  for (uint32_t d = FreeHead(header_); d != 0; ++steps) {
    const formats::MapEntry* entry = d < end && steps < end ? MapEntryOf(d, nullptr) : nullptr;
    if (!IsFreeEntryOf(entry, d) || GetBlockObject(d) == nullptr) {
      return d;
    }
    d = entry->NextBlockNumber;
  }
  return 0;
}

void CCacheIndexFile::RepairFreeChain() {
  if (header_ == nullptr) return;
  CSessionCriticalPtr lock(file_lock_, nullptr);
  const uint32_t stray = FirstStrayFreeLink();
  if (stray == 0) return;
  // Every block the Map holds as free, in ascending order.
  const int64_t stamp = header_->NewestChange;
  uint32_t head = 0;
  int32_t count = 0;
  for (uint32_t b = BlockNumberEnd(); b-- > 1;) {
    formats::FileMapBlock* map = nullptr;
    formats::MapEntry* entry = MapEntryOf(b, &map);
    if (!IsFreeEntryOf(entry, b) || GetBlockObject(b) == nullptr) {
      continue;
    }
    entry->NextBlockNumber = head;
    MarkMapChanged(map, stamp);
    head = b;
    ++count;
  }
  SetFreeHead(header_, head);
  header_->Changed = 1;
  lock.Unlock();
  Trace(kOpenName, kLogFreeBlockChainIndexFileDisagreed, file_number_, stray, count);
}

int32_t CCacheIndexFile::AllocBlock(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t index_id,
                                    uint32_t* block, uint64_t* block64, int32_t size, uint8_t mode) {
  if (size <= 0 || size > kIndexBlockSize) return kBadArgument;
  if (header_ == nullptr || guard == nullptr) return kNullArgument;
  uint32_t made = 0;
  for (int32_t busy = 0;; ++busy) {
    CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
    int32_t rc = ReuseFreeBlock(context, index_id, size, mode, &made);
    if (rc != kOk) return rc;
    if (made != 0) break;
    bool retry = false;
    rc = ExtendWhenShort(context, &retry);
    if (retry) {
      lock.Unlock();
      if (busy >= kBusyRetries) return kBtreeFileFull;
      if (services_.space != nullptr) services_.space->PauseBeforeRetry();
      continue;
    }
    rc = MakeNewBlock(context, index_id, size, mode, &made);
    if (rc != kOk) return rc;
    break;
  }
  const int32_t rc = FinishAllocation(context, guard, made, mode, block64);
  if (rc != kOk) return rc;
  *block = made;
  return kOk;
}

int32_t CCacheIndexFile::ReuseFreeBlock(const IndexFileContext& context, uint32_t index_id, int32_t size,
                                        uint8_t mode, uint32_t* block) {
  formats::CachedFileHeader* header = header_;
  *block = 0;
  formats::MapEntry* previous = nullptr;
  formats::FileMapBlock* previous_map = nullptr;
  // Each block is on the chain once at most: a longer walk is a loop.
  const uint32_t bound = BlockNumberEnd();
  uint32_t steps = 0;
  for (uint32_t d = FreeHead(header); d != 0; ++steps) {
    formats::FileMapBlock* map = nullptr;
    formats::MapEntry* entry = MapEntryOf(d, &map);
    if (!IsFreeEntryOf(entry, d)) {
      // A chain that leaves the free blocks (a header saved before the
      // Map block of an allocation) ends before that link: handing out a
      // block an index holds would give it to two trees.
      CutFreeChain(context, previous, previous_map, d);
      return kOk;
    }
    if (steps > bound) {
      Trace(kAllocName, kLogFreeBlockChainIndexFileLoops, file_number_);
      return kFailed;
    }
    if (entry->Size != size) {
      previous = entry;
      previous_map = map;
      d = entry->NextBlockNumber;
      continue;
    }
    if (mode == kAllocLeaf && header->FileSize < header->UsedEnd + kIndexLeafReserve) {
      int32_t followers = 0;
      for (uint32_t next = entry->NextBlockNumber; next != 0 && followers < kReserveFollowers; ++followers) {
        const formats::MapEntry* behind = MapEntryOf(next, nullptr);
        if (behind == nullptr) break;
        next = behind->NextBlockNumber;
      }
      if (followers < kReserveFollowers) return kBtreeFileFull;
    }
    if (GetBlockObject(d) == nullptr) return kBtreeNodeNumberInvalid;
    if (previous != nullptr) {
      previous->NextBlockNumber = entry->NextBlockNumber;
      MarkMapChanged(previous_map, context.stamp);
    } else {
      SetFreeHead(header, entry->NextBlockNumber);
    }
    entry->NextBlockNumber = 0;
    entry->OwnerTableId = index_id;
    MarkMapChanged(map, context.stamp);
    header->NewestChange = NewerStamp(header->NewestChange, context.stamp);
    CountBlock(index_id, 1, size);
    header->Changed = 1;
    *block = d;
    return kOk;
  }
  return kOk;
}

void CCacheIndexFile::CutFreeChain(const IndexFileContext& context, formats::MapEntry* previous,
                                   formats::FileMapBlock* previous_map, uint32_t block) {
  if (previous != nullptr) {
    previous->NextBlockNumber = 0;
    MarkMapChanged(previous_map, context.stamp);
  } else {
    SetFreeHead(header_, 0);
  }
  header_->NewestChange = NewerStamp(header_->NewestChange, context.stamp);
  header_->Changed = 1;
  Trace(kAllocName, kLogFreeBlockChainIndexFileLeaves, file_number_, block);
}

int32_t CCacheIndexFile::ExtendWhenShort(const IndexFileContext& context, bool* retry) {
  (void)context;
  int32_t result = kOk;
  switch (GrowFileWhenShort(services_.space, header_, &result)) {
    case FileGrowth::kRoomLeft:
      return kOk;
    case FileGrowth::kBusy:
      *retry = true;
      return kOk;
    case FileGrowth::kAsked:
      break;
  }
  if (result == kOk) {
    Trace(kAllocName, kLogIndexFileAutoExpandedSuccessfully, file_number_, static_cast<long long>(header_->FileSize));
  } else {
    Trace(kAllocName, kLogFailedExpandIndexFileAutomatically,
          file_number_, static_cast<long long>(header_->FileSize), result);
  }
  return kOk;
}

int32_t CCacheIndexFile::AppendMapBlock(const IndexFileContext& context, uint32_t map_number, int32_t room_code,
                                        int32_t behind) {
  return ::trelun::AppendMapBlock(services_.cache, context.session, reinterpret_cast<std::byte*>(header_),
                                  map_blocks_, map_number, context.stamp, behind, room_code);
}

int32_t CCacheIndexFile::MakeNewBlock(const IndexFileContext& context, uint32_t index_id, int32_t size, uint8_t mode,
                                      uint32_t* block) {
  formats::CachedFileHeader* header = header_;
  const int32_t per_map = header->EntriesPerMapBlock;
  if (per_map <= 0 || per_map > formats::kMapEntriesPerBlock) return kCachedMapBlockIncorrect;
  const int32_t count = kIndexBlockSize / size;
  const int64_t reserve = mode == kAllocLeaf ? kIndexLeafReserve : 0;
  for (int32_t i = 0; i < count; ++i) {
    if (header->UsedEnd + size + reserve > header->FileSize) {
      if (i == 0) return kBtreeFileFull;
      break;  // the blocks made so far are kept
    }
    const auto e = static_cast<uint32_t>(header->NextBlockNumber);
    const formats::MapPlace place = formats::MapPlaceOf(e, per_map);
    if (place.map_number == 0) return kCachedMapBlockIncorrect;
    formats::FileMapBlock* map = MapBlock(place.map_number);
    if (map == nullptr) {
      // Room for the Map block and the data block behind it.
      if (const int32_t rc = AppendMapBlock(context, place.map_number, kDataFileNoEmptyBlocks, size); rc != kOk) {
        return rc;
      }
      map = MapBlock(place.map_number);
    }
    auto* object = new (std::nothrow) CIndexBlock(e, size, file_number_);
    if (object == nullptr) return kOutOfMemory;
    if (blocks_.Insert(e, object) != kOk) {
      delete object;
      return kOutOfMemory;
    }
    formats::MapEntry& entry =
        reinterpret_cast<formats::MapEntry*>(reinterpret_cast<std::byte*>(map) + formats::kMapEntriesOffset)[place.entry];
    entry.BlockNumber = e;
    entry.Size = size;
    entry.FilePosition = header->UsedEnd;
    entry.NextBlockNumber = 0;
    entry.OwnerTableId = 0;
    header->UsedEnd += size;
    // The Map block counts its entries up to this one. A kill that let the
    // header reach the disk but not the Map block leaves the next block
    // number past the used entries; the count must still cover the new
    // entry, or the next load would not read it.
    map->UsedEntries = std::max(int32_t{map->UsedEntries}, place.entry + 1);
    MarkMapChanged(map, context.stamp);
    header->NextBlockNumber += 1;
    header->BlockCount += 1;
    header->Changed = 1;
    // A full Map block gets its successor at once when there is room;
    // otherwise the allocation that needs it makes it.
    if (map->UsedEntries >= per_map) {
      const formats::MapPlace next = formats::MapPlaceOf(static_cast<uint32_t>(header->NextBlockNumber), per_map);
      if (MapBlock(next.map_number) == nullptr &&
          header->UsedEnd + header->MapBlockSize <= header->FileSize) {
        if (const int32_t rc = AppendMapBlock(context, next.map_number, kBtreeFileFull, 0); rc != kOk) {
          Trace(kAllocName, kLogIndexFileFailedMakeMapBlock, file_number_, static_cast<int32_t>(next.map_number), rc);
        }
      }
    }
    if (i == 0) {
      entry.OwnerTableId = index_id;
      *block = e;
    } else {
      entry.NextBlockNumber = FreeHead(header);
      SetFreeHead(header, e);
    }
  }
  header->NewestChange = NewerStamp(header->NewestChange, context.stamp);
  CountBlock(index_id, 1, size);
  header->Changed = 1;
  return kOk;
}

int32_t CCacheIndexFile::FinishAllocation(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                          uint8_t mode, uint64_t* block64) {
  CIndexBlock* object = GetBlockObject(block);
  if (object == nullptr) return kBtreeNodeNumberInvalid;
  if (guard->cache == nullptr) guard->cache = services_.cache;
  if (const int32_t rc = guard->HoldNewBlock(context.session, object, mode); rc != kOk) {
    (void)FreeBlock(context, block, 0);  // always 0
    return rc;
  }
  uint8_t* data = object->DataAddress();
  if (data == nullptr) {
    (void)guard->Release(context.session);  // always 0
    (void)FreeBlock(context, block, 0);
    return kPinCachedBlockFailed;
  }
  InitBlockHeader(data, block, object->GetBlockSize(), file_number_, context.stamp);
  // A block that cannot be registered is still saved by the next
  // registration of the session's list; its failure is the list's.
  (void)AddModifiedBlock(context, block);
  if (block64 != nullptr) *block64 = block;
  return kOk;
}

int32_t CCacheIndexFile::AddModifiedBlock(const IndexFileContext& context, uint32_t block) {
  if (context.modified == nullptr || services_.release == nullptr) return kNullArgument;
  return ::trelun::AddModifiedBlock(context.modified, file_number_, block, *services_.release);
}

int32_t CCacheIndexFile::MarkKeyBlockChanged(const IndexFileContext& context, uint8_t* data) {
  MarkBlockChanged(data, context.stamp);
  const IndexBlockHead* head = IndexHeadOf(data);
  if (head->FileNumber != file_number_) return kBadArgument;
  return AddModifiedBlock(context, head->BlockNumber);
}

int32_t CCacheIndexFile::SetModified(const IndexFileContext& context, CIndexBlock* block) {
  uint8_t* data = block->DataAddress();
  if (data == nullptr) return kNullArgument;
  return MarkKeyBlockChanged(context, data);
}

int32_t CCacheIndexFile::FreeBlock(const IndexFileContext& context, uint32_t block, int32_t keep_statistics) {
  if (block == 0 || header_ == nullptr) return kOk;
  CIndexBlock* object = GetBlockObject(block);
  if (object != nullptr && services_.cache != nullptr) {
    void* holder = nullptr;
    uint8_t hold = 0;
    object->GetHolder(&holder, &hold);
    if (holder != nullptr) services_.cache->DropCacheBlock(context.session, object, file_number_, block);
  }
  if (context.modified != nullptr) (void)context.modified->Remove(file_number_, block);  // always 0
  CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
  formats::FileMapBlock* map = nullptr;
  formats::MapEntry* entry = MapEntryOf(block, &map);
  if (entry == nullptr || entry->BlockNumber != block || entry->OwnerTableId == 0) {
    // Unknown, or free already: chaining it again would loop the chain.
    Trace(kFreeName, kLogIndexFileSkipsFreeingBlock, file_number_, static_cast<int32_t>(block));
    return kOk;
  }
  if (keep_statistics == 0) CountBlock(entry->OwnerTableId, -1, -static_cast<int64_t>(entry->Size));
  entry->OwnerTableId = 0;
  entry->NextBlockNumber = FreeHead(header_);
  MarkMapChanged(map, context.stamp);
  SetFreeHead(header_, block);
  header_->NewestChange = NewerStamp(header_->NewestChange, context.stamp);
  header_->Changed = 1;
  lock.Unlock();
  if (services_.flush != nullptr) services_.flush->SetHeaderWork(file_number_);
  return kOk;
}

}  // namespace trelun
