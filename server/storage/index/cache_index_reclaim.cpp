// The reclaim of deleted string keys of a cached index file: a string
// index keeps the records of deleted keys on a recycle link whose head is
// word 0 of its meta block; once no snapshot can read a record any more,
// the key storage's reclaim step takes it off the link and gives its space
// back. The loop here decides when to begin, when to stop and when to
// leave the rest for a later call.
#include <cstring>

#include "core/maps/map_int.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/storage/index/deleted_key_stamp.h"
#include "server/system/sessions/index_lock.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/transaction_clock.h"

namespace trelun {
namespace {

// Key kinds whose keys live in the index's key storage.
bool HasKeyStorage(uint8_t key_kind) {
  return key_kind == 16 || key_kind == 18 || key_kind == 19 || key_kind == 20 || key_kind == 25;
}

// Deletion stamps below this are no deletion stamps (a record not yet
// deleted, or damaged).
constexpr int64_t kLowestDeletionStamp = int64_t{1} << 48;
// One call's time budget (100 ns units, 3 s).
constexpr uint64_t kReclaimBudgetTicks = 30'000'000;
// More queued merge blocks than this: the merge pass goes first.
constexpr uint32_t kMergeQueueLimit = 256;
constexpr uint8_t kMetaLoadMode = 4;
constexpr int32_t kCallAgain = -3;
constexpr int32_t kNothingNow = -1;

}  // namespace

uint8_t CCacheIndexFile::StoredKeyKind(uint32_t index_id) {
  uint8_t count = 0;
  const uint8_t* types = nullptr;
  if (GetKeyColumnTypes(index_id, &count, &types) != kOk) return 0;
  for (uint8_t i = 0; i < count; ++i) {
    if (HasKeyStorage(types[i])) return types[i];
  }
  return 0;
}

uint64_t CCacheIndexFile::RecycleHead(const IndexFileContext& context, uint32_t meta) {
  if (meta == 0) return 0;
  CacheBlockGuard guard(services_.cache);
  const uint8_t* data = ConvertBlockNotoAddr(context, &guard, meta, kMetaLoadMode);
  uint64_t head = 0;
  if (data != nullptr) std::memcpy(&head, data + kKeyStorageDataStart, sizeof head);
  (void)guard.Release(context.session);  // always 0
  return head;
}

int32_t CCacheIndexFile::NeedsKeyReclaim(const IndexFileContext& context, IndexInfo* index) {
  const auto id = static_cast<uint32_t>(index->m_nIndexID);
  const uint8_t kind = StoredKeyKind(id);
  uint32_t meta = 0;
  if (kind == 0 || GetMetaBlock(id, &meta) != kOk) return 0;
  const uint64_t head = RecycleHead(context, meta);
  if (head == 0) return 0;
  CacheBlockGuard guard(services_.cache);
  const uint8_t* record = ConvertOffsettoAddr(context, &guard, static_cast<int64_t>(head));
  int64_t stamp = 0;
  if (record != nullptr) {
    // The text is read within the record's block.
    const auto at = static_cast<int32_t>(head & 0xFFFF);
    const auto text = static_cast<int32_t>((head + 1) & 0xFFFC);
    stamp = DeletedKeyStamp(kind, record - at, kIndexBlockSize, at, text);
  }
  (void)guard.Release(context.session);  // always 0
  if (stamp < kLowestDeletionStamp) return 0;
  IIndexLockStamps* stamps = services_.locks.stamps;
  return stamps != nullptr && stamp < stamps->VisibilityBound() ? 1 : 0;
}

int32_t CCacheIndexFile::RecycleDeletedKeys(const IndexFileContext& context, IndexInfo* index) {
  IKeyStorageReclaim* reclaim = services_.reclaim;
  if (reclaim == nullptr || !reclaim->TryLockIndexShared(context, index)) return kOk;
  const auto id = static_cast<uint32_t>(index->m_nIndexID);
  uint32_t meta = 0;
  int32_t rc = GetMetaBlock(id, &meta);
  const uint8_t kind = StoredKeyKind(id);
  if (rc == kOk && kind == 0) rc = kBtreeIndexTypeInvalid;
  if (rc == kOk) rc = ReclaimPasses(context, index, meta, kind);
  reclaim->UnlockIndexShared(context, index);
  return rc;
}

int32_t CCacheIndexFile::ReclaimPasses(const IndexFileContext& context, IndexInfo* index, uint32_t meta,
                                       uint8_t kind) {
  TransactionClock& clock = services_.locks.clock != nullptr ? *services_.locks.clock : SystemTransactionClock();
  const uint64_t start = clock.FileTime();
  CLockQueueManage* queues = services_.cache != nullptr ? services_.cache->settings().queues : nullptr;
  CachedIndexBlockLocks block_locks(*this, context);
  uint64_t previous = 0;
  for (;;) {
    const uint64_t head = RecycleHead(context, meta);
    // A step that left the head where it was made no progress.
    if (head == 0 || head == previous) break;
    previous = head;
    KeyLockSet locks(&block_locks, static_cast<uint32_t>(index->m_nIndexID), kIndexShared);
    locks.leaf_mode = kIndexExclusive;
    const int32_t rc = services_.reclaim->ReclaimStep(*this, context, index, kind, locks);
    if (rc == kNothingNow) return kOk;
    if (rc != kOk) return rc;
    locks.UnlockKeyLockHolders();
    if (services_.cache != nullptr && services_.cache->Stopping()) break;
    if (context.single_steps) {
      MarkHeaderChanged(context.stamp, false);
      return kCallAgain;
    }
    if (index->m_pRecycleBlocks != nullptr && index->m_pRecycleBlocks->Count() > kMergeQueueLimit) break;
    if (queues != nullptr && queues->IsLockHeld(kTableLockQueue, index->m_nIndexID)) break;
    const uint64_t now = clock.FileTime();
    // A clock that went back counts as no time passed.
    if (now > start && now - start > kReclaimBudgetTicks) {
      MarkHeaderChanged(context.stamp, false);
      return kCallAgain;
    }
  }
  MarkHeaderChanged(context.stamp, false);
  return kOk;
}

}  // namespace trelun
