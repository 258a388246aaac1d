// Operations of a cached index file on whole indexes and on the file:
// dropping and emptying an index, usage figures, the hand-over of changed
// blocks and header snapshots to the flush pipeline, and the buffer
// cache's questions about one block.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/clock.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/cache_index_file.h"

namespace trelun {
namespace {

// Runs on the state that opening the file built: the header, the map entries and the block
// objects. Dropping and truncating share DropIndexBlocks, which differs only in what happens to
// the directory entry, while preloading and merging find the root through RootOf and leave the
// tree work to the upkeep service. The two queueing methods set the change counter and the Queued
// and Dirty marks in a block's head, and ReleaseCachedBlock reads those marks to decide whether
// the cache may take the block away. Header fields and owner scans are handled under file_lock_.
constexpr const char* kCollectName = "CCacheIndexFile::CollectHeaderFlush";
// With the pause below, 64 refused tries add up to 1024 ms of sleep before CollectHeaderFlush
// gives up.
constexpr int32_t kCollectTries = 64;
constexpr uint32_t kCollectPauseMs = 16;

// Zero means an empty chain. The bytes are copied out because the head is addressed by a byte
// offset into the header, not as a field.
uint32_t FreeChainHead(const formats::CachedFileHeader* header) {
  uint32_t head = 0;
  std::memcpy(&head, reinterpret_cast<const std::byte*>(header) + formats::kFreeChainHeadsOffset, sizeof head);
  return head;
}

}  // namespace

// Frees what an index owns and then removes its directory entry or only clears it. Blocks are
// found by owner id in the file map, not by walking the tree, so the tree's links need not be
// readable.
int32_t CCacheIndexFile::DropIndexBlocks(const IndexFileContext& context, uint32_t index_id, bool remove_entry) {
  if (header_ == nullptr) return kNullArgument;
  uint32_t root = 0;
  uint32_t meta = 0;
  (void)GetRootBlock(&root, index_id);  // an absent id reads as 0
  (void)GetMetaBlock(index_id, &meta);
  // With neither a root nor a meta block the scan over all block numbers is skipped; the figures
  // and the directory entry are still dealt with below.
  if (root != 0 || meta != 0) {
    // The index's blocks, read under the file lock (allocations change
    // owners under it), then freed one by one.
    std::vector<uint32_t> owned;
    {
      CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
      const uint32_t end = BlockNumberEnd();
      // Block 0 does not exist, and BlockNumberEnd is exclusive.
      for (uint32_t b = 1; b < end; ++b) {
        const formats::MapEntry* entry = MapEntryOf(b, nullptr);
        // The stored number must equal b, since an unused slot holds 0. The numbers are only
        // collected here; freeing starts once the inner scope has released the lock.
        if (entry != nullptr && entry->BlockNumber == b && entry->OwnerTableId == index_id) owned.push_back(b);
      }
    }
    for (uint32_t b : owned) (void)FreeBlock(context, b, 1);  // always 0
  }
  // The descriptor's figures go with the blocks.
  if (services_.descriptors != nullptr) {
    if (IndexInfo* index = services_.descriptors->FindIndex(static_cast<int32_t>(index_id))) {
      index->m_nBlockCount = 0;
      index->m_nBlockBytes = 0;
    }
  }
  // Dropping gives up the directory entry, while truncating keeps the id known so that the index
  // can be filled again.
  if (remove_entry) {
    (void)RemoveIndexEntry(context, index_id);  // an absent entry is already gone
  } else {
    (void)ClearIndexBlocks(context, index_id);  // always 0
  }
  return kOk;
}

int32_t CCacheIndexFile::DropObject(const StorageCallContext& context, int32_t index_id) {
  return DropIndexBlocks(IndexContextOf(context), static_cast<uint32_t>(index_id), true);
}

int32_t CCacheIndexFile::TruncateObject(const StorageCallContext& context, int32_t index_id) {
  return DropIndexBlocks(IndexContextOf(context), static_cast<uint32_t>(index_id), false);
}

// Goes by directory position, not by id, and skips free entries. A failure of the catalogue for
// one index does not stop the rest.
int32_t CCacheIndexFile::DropAllObjects(const StorageCallContext& context) {
  if (header_ == nullptr) return kNullArgument;
  const IndexFileContext index_context = IndexContextOf(context);
  for (int32_t i = 0; i < header_->MaxObjectCount; ++i) {
    formats::IndexObjectEntry* entry = nullptr;
    // A directory shorter than MaxObjectCount just ends the loop, and the result is still kOk.
    if (LocateEntry(i, &entry) != kOk) break;
    // Copied before the drop, because the entry is removed by it and the catalogue call afterwards
    // still needs the id.
    const uint32_t id = entry->IndexId;
    if (id == 0) continue;
    (void)DropIndexBlocks(index_context, id, true);  // always 0 with a header
    // The catalogue forgets the index too; one it never knew (a build
    // whose record was not saved) is gone already.
    if (services_.descriptors != nullptr) {
      (void)services_.descriptors->DropIndex(index_context.session, static_cast<int32_t>(id), context.stamp);
    }
  }
  return kOk;
}

// Used space is what remains after the free space, so it includes the header and map blocks.
// Without a header the figures are left at their fresh values.
int32_t CCacheIndexFile::GetFileUsage(const StorageCallContext& context, FileUsage* usage) {
  (void)context;
  *usage = FileUsage{};
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, nullptr);
  usage->size = header_->FileSize;
  // Starts with the tail never used so far, then adds the freed blocks: size 1000000, UsedEnd
  // 900000 and two free blocks of 8192 give 100000 + 16384 = 116384 free and 883616 used.
  int64_t free = header_->FileSize - header_->UsedEnd;
  const uint32_t bound = BlockNumberEnd();
  uint32_t steps = 0;
  // The step bound ends the walk if the chain loops. A link without a map entry ends it too, and
  // the sum so far is then reported.
  for (uint32_t b = FreeChainHead(header_); b != 0 && steps <= bound; ++steps) {
    const formats::MapEntry* entry = MapEntryOf(b, nullptr);
    if (entry == nullptr) break;
    free += entry->Size;
    b = entry->NextBlockNumber;
  }
  usage->free = free;
  usage->used = usage->size - free;
  return kOk;
}

// Answers from the descriptor's running counters, not from a scan. An unknown index gives zeros
// with kOk, and the empty-block count is reported as 0 throughout.
int32_t CCacheIndexFile::GetObjectBlockCounts(const StorageCallContext&, int32_t index_id, uint8_t, int32_t* blocks,
                                              int32_t* empty_blocks, int64_t* bytes) {
  *blocks = 0;
  *empty_blocks = 0;
  *bytes = 0;
  if (services_.descriptors == nullptr) return kOk;
  if (const IndexInfo* index = services_.descriptors->FindIndex(index_id)) {
    *blocks = index->m_nBlockCount;
    *bytes = index->m_nBlockBytes;
  }
  return kOk;
}

// Marks a resident block as queued and passes its place in the cache and in the file to the flush
// queue. kNullArgument covers a missing map entry, object or service.
int32_t CCacheIndexFile::QueueBlockFlush(SessionTransaction* session, uint32_t block, int64_t stamp) {
  const formats::MapEntry* map = MapEntryOf(block, nullptr);
  CIndexBlock* object = GetBlockObject(block);
  if (map == nullptr || object == nullptr || services_.flush == nullptr || services_.cache == nullptr) {
    return kNullArgument;
  }
  // A block freed since it was registered has nothing worth writing (its
  // cache copy went with it).
  if (map->OwnerTableId == 0 && object->DataAddress() == nullptr) return kOk;
  CacheBlockGuard guard(services_.cache);
  if (const int32_t rc = PinResidentBlock(guard, session, object, true); rc != kOk) return rc;
  uint8_t* data = object->DataAddress();
  // Checked again after the pin, since the code below needs both the data and the held entry,
  // whose index gives the cache offset.
  if (data == nullptr || guard.held == nullptr) {
    (void)guard.Release(session);  // always 0
    return kNullArgument;
  }
  IndexBlockHead* head = IndexHeadOf(data);
  // Widened before the multiplication, so a high entry index does not overflow 32 bits.
  const int64_t offset = static_cast<int64_t>(guard.held->index) * formats::kCacheBlockSize;
  // One byte wide: after 255 it starts again at 0, so it tells neighbouring versions apart but
  // gives no total.
  head->ChangeCounter = static_cast<uint8_t>(head->ChangeCounter + 1);
  // From here on ReleaseCachedBlock answers kCacheInUse because of Queued, where Dirty alone gave
  // kCacheNeedsSaving. Both marks are set before the queue sees the block.
  head->Queued = 1;
  head->Dirty = 0;
  // The writer drops an entry whose stamp is 0 (a cancelled one), so a
  // caller without a stamp of its own queues the block's newest change.
  const int64_t queued_stamp = std::max(stamp, head->NewestChange);
  // With stamp 0 and a newest change of 900 both stamps are 900; with stamp 1000 the entry is
  // queued under 1000 while the block's own stamp stays 900.
  const int32_t rc = services_.flush->QueueIndexBlock(file_number_, block, map->Size, offset, map->FilePosition,
                                                     queued_stamp, head->NewestChange, head->ChangeCounter);
  (void)guard.Release(session);  // always 0
  return rc;
}

// Queues a block again without a cache guard, so it works only on what the object holds at this
// moment and loads nothing. Both stamps are the block's newest change, as there is no caller's
// stamp.
int32_t CCacheIndexFile::RequeueBlockFlush(SessionTransaction* session, uint32_t block) {
  (void)session;
  const formats::MapEntry* map = MapEntryOf(block, nullptr);
  CIndexBlock* object = GetBlockObject(block);
  uint8_t* data = object == nullptr ? nullptr : object->DataAddress();
  if (map == nullptr || data == nullptr || services_.flush == nullptr) return kNullArgument;
  IndexBlockHead* head = IndexHeadOf(data);
  // The head must still name this block and file; otherwise the memory holds something else, and
  // queueing it would write foreign bytes to this block's position.
  if (head->BlockNumber != block || head->FileNumber != file_number_) return kFailed;
  void* holder = nullptr;
  uint8_t hold = 0;
  object->GetHolder(&holder, &hold);
  // The cache offset comes from the holder's index, so a block without a holder cannot be queued.
  if (holder == nullptr) return kNullArgument;
  const int64_t offset = static_cast<int64_t>(static_cast<CacheBlockEntry*>(holder)->index) * formats::kCacheBlockSize;
  head->ChangeCounter = static_cast<uint8_t>(head->ChangeCounter + 1);
  head->Queued = 1;
  head->Dirty = 0;
  return services_.flush->QueueIndexBlock(file_number_, block, map->Size, offset, map->FilePosition,
                                          head->NewestChange, head->NewestChange, head->ChangeCounter);
}

// Runs BackupFileMap with file_lock_ held. A forced call takes the lock without a limit on tries;
// an unforced one polls for it and may return kFailed without having collected anything.
int32_t CCacheIndexFile::CollectHeaderFlush(SessionTransaction* session, const SnapshotTarget& target,
                                            HeaderCollection* state, bool force) {
  if (header_ == nullptr || services_.cache == nullptr) return kNullArgument;
  const formats::CacheRegionView& region = services_.cache->region();
  auto* header = reinterpret_cast<std::byte*>(header_);
  if (force) {
    CSessionCriticalPtr lock(file_lock_, CoreOf(session));
    return BackupFileMap(region, header, target, state);
  }
  CSessionCriticalPtr lock(file_lock_, nullptr);
  lock.Unlock();
  for (int32_t round = 0; round < kCollectTries; ++round) {
    if (lock.TryLock(file_lock_, CoreOf(session))) return BackupFileMap(region, header, target, state);
    platform::SleepMs(kCollectPauseMs);
  }
  Trace(kCollectName, kLogFileLockIndexFileStayedBusy, file_number_, kCollectTries);
  return kFailed;
}

// Only the stamp changes; the header's Changed mark is left alone, so this call by itself does not
// mark the header as having new work.
void CCacheIndexFile::SetHeaderFlushStamp(int64_t stamp) {
  if (header_ == nullptr) return;
  CSessionCriticalPtr lock(file_lock_, nullptr);
  header_->HandedOverStamp = stamp;
}

namespace {

// The index's root: from its bound directory entry, else the directory.
bool RootOf(CCacheIndexFile& file, IndexInfo* index, uint32_t* root) {
  // A bound entry spares the directory lookup. True means that the index was found, and the root
  // may still be 0 for an empty tree, which callers test separately.
  if (index->m_pDirectoryEntry != nullptr) {
    *root = static_cast<const formats::IndexObjectEntry*>(index->m_pDirectoryEntry)->RootBlock;
    return true;
  }
  return file.GetRootBlock(root, static_cast<uint32_t>(index->m_nIndexID)) == kOk;
}

}  // namespace

// Reading ahead is a help and not a duty: an empty tree, a resident root or an absent upkeep
// service still gives kOk. Only an unknown index or a root without a block object is an error.
int32_t CCacheIndexFile::PreloadIndex(const IndexFileContext& context, IndexInfo* index) {
  uint32_t root = 0;
  if (!RootOf(*this, index, &root)) return kIndexIdInvalid;
  if (root == 0) return kOk;
  CIndexBlock* object = GetBlockObject(root);
  if (object == nullptr) return kNullArgument;
  // A resident root ends the call at once, so the meta block is not read ahead either.
  if (object->IsValid()) return kOk;  // resident
  if (services_.upkeep != nullptr) services_.upkeep->PreloadUpperLevels(*this, context, index, root);
  // Only key kinds with a key storage give a non-zero kind here; for other indexes the meta block
  // is left unread.
  if (StoredKeyKind(static_cast<uint32_t>(index->m_nIndexID)) != 0) {
    uint32_t meta = 0;
    if (GetMetaBlock(static_cast<uint32_t>(index->m_nIndexID), &meta) == kOk && meta != 0) {
      CacheBlockGuard guard(services_.cache);
      AheadLockBlock(context, &guard, meta, kAllocRootOrMeta);
      (void)guard.Release(context.session);  // always 0
    }
  }
  return kOk;
}

// The only failure reported is an index whose root cannot be looked up. The result of the pass is
// dropped, so kOk does not mean that all queued leaves were merged.
int32_t CCacheIndexFile::MergeIndexBlocks(const IndexFileContext& context, IndexInfo* index) {
  uint32_t root = 0;
  if (!RootOf(*this, index, &root)) return kIndexIdInvalid;
  if (root == 0 || services_.upkeep == nullptr) return kOk;
  // The pass locks the index itself; what it could not merge stays queued.
  (void)services_.upkeep->MergeQueuedLeaves(*this, context, index, root);
  return kOk;
}

void CCacheIndexFile::MarkHeaderChainChanged(uint32_t map_number) {
  if (header_ == nullptr) return;
  CSessionCriticalPtr lock(file_lock_, nullptr);
  // Map blocks are numbered from 1, as ReadMapChain refuses lower numbers, which leaves 0 free to
  // mean the header. A number with no map block is ignored.
  if (map_number == 0) {
    header_->Changed = 1;
  } else if (formats::FileMapBlock* map = MapBlock(map_number)) {
    map->Changed = 1;
  }
}

// Tells the cache which entry holds a block. kNullArgument stands for both an unknown block and
// one without a holder, but only the first is traced and leaves *list_kind unwritten.
int32_t CCacheIndexFile::GetBlockCacheInfo(uint32_t block, CacheBlockEntry** entry, uint8_t* list_kind) {
  *entry = nullptr;
  CIndexBlock* object = GetBlockObject(block);
  if (object == nullptr) {
    Trace("GetBlockCacheInfo", kLogNoCorrespondingDataBlockFoundAdjusting, static_cast<int32_t>(block));
    return kNullArgument;
  }
  void* holder = nullptr;
  uint8_t hold = 0;
  object->GetHolder(&holder, &hold);
  *entry = static_cast<CacheBlockEntry*>(holder);
  *list_kind = kHoldLruSlot;
  return *entry == nullptr ? kNullArgument : kOk;
}

// Decides whether the cache may take an entry from its block, and if so cuts the tie. Every
// refusal leaves the holder unchanged, so the cache can ask again later.
int32_t CCacheIndexFile::ReleaseCachedBlock(uint32_t block, CacheBlockEntry* entry, uint16_t pins) {
  CIndexBlock* object = GetBlockObject(block);
  if (object == nullptr) return kCacheInUse;
  void* holder = nullptr;
  uint8_t hold = 0;
  object->GetHolder(&holder, &hold);
  // The block is not held by this entry, so there is nothing to detach here; only pins on the
  // entry stand in the way.
  if (holder == nullptr || holder != entry) return pins != 0 ? kCacheInUse : kOk;
  const uint8_t* data = object->DataAddress();
  if (data == nullptr || !object->IsValid()) return kCacheInUse;
  const auto* head = reinterpret_cast<const IndexBlockHead*>(data);
  // Tested before Queued, so a block changed again while it waits in the queue answers that it
  // needs saving.
  if (head->Dirty != 0) return kCacheNeedsSaving;
  // A shared lock state counts only with shared holders behind it: with the state shared, 0
  // holders and no pins the block can go, with 1 holder it stays.
  if (head->Queued != 0 || head->LockState == kBlockLockExclusive ||
      (head->LockState == kBlockLockShared && object->shared_holders() != 0) || pins != 0) {
    return kCacheInUse;
  }
  // Reached only when the block is unchanged, not queued, unlocked and unpinned. The block object
  // itself stays in the map for a later load.
  object->SetHolder(nullptr, kHoldNothing, nullptr);
  return kOk;
}

}  // namespace trelun
