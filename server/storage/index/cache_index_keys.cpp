// The key operations of a cached index: a row's key goes into the index's
// tree, leaves it, or is taken back, under the index lock. The file finds
// or makes the index's root, builds the key and the key class of the
// index's kind for the call and runs the tree with its retry protocol;
// waits for another transaction happen with nothing of the index held.
#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/storage/index/index_key_services.h"
#include "server/storage/index/tree_key_call.h"
#include "server/storage/index/tree_unique_check.h"
#include "server/storage/btree/disk_comm_index.h"
#include "server/storage/btree/multi_num_key_class.h"

namespace trelun {

int32_t CCacheIndexFile::InsertIndex(const IndexFileContext& context, IndexSearchState& state) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  return RepeatAfterWaits(*services_.keys, context, state, [&](bool) { return InsertIndexKey(context, state); });
}

int32_t CCacheIndexFile::InsertIndexKey(const IndexFileContext& context, IndexSearchState& state) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (state.index == nullptr) return kNullArgument;
  const auto id = static_cast<uint32_t>(state.index->m_nIndexID);
  HeldIndexLock index_lock(*services_.keys, context, state.index);
  uint8_t mode = kIndexShared;
  KeyAttempt attempt;
  for (;;) {
    int32_t code = index_lock.Take(mode);
    if (code != kOk) return code;
    uint32_t root = 0;
    code = GetRootBlock(&root, id);
    if (code != kOk) return code;
    if (root == 0) {
      // Two sessions must not both make a root: the first blocks are made
      // under the exclusive lock.
      if (mode != kIndexExclusive) {
        mode = kIndexExclusive;
        continue;
      }
      code = CreateIndexBlocks(context, state.index, state.key_kind);
      if (code != kOk) return code;
      code = GetRootBlock(&root, id);
      if (code != kOk) return code;
      if (root == 0) return kBtreeRootNodeInvalid;
    }
    if (!IsTreeKeyKind(state.key_kind)) return kBtreeIndexTypeInvalid;
    state.first_key = 1;
    code = InsertTreeKey(context, state, root, mode, attempt);
    if (code == kInsertRepeatOnce) code = InsertTreeKey(context, state, root, mode, attempt);
    if (code != kInsertNeedsExclusive) return code;
    // A writer that keeps meeting split-pending leaves is exclusive by its
    // third attempt.
    if (!(attempt.split_pending_seen != 0 && attempt.attempts < 2)) mode = kIndexExclusive;
    attempt.first_pass = false;
  }
}

int32_t CCacheIndexFile::InsertTreeKey(const IndexFileContext& context, IndexSearchState& state, uint32_t root,
                                          uint8_t mode, KeyAttempt& attempt) {
  // The uniqueness check tells an integer's NULL from its smallest value
  // by the row.
  TreeKeyCall call(*this, context, state, root, services_.keys->RowReader(context, state.index));
  int32_t code = call.Prepare(state);
  if (code != kOk) return code;
  const TreeContext stamps = services_.keys->TreeStamps(context);
  KeyLockSet locks(call.block_locks(), static_cast<uint32_t>(state.index->m_nIndexID), mode);
  locks.attempts = attempt.attempts;
  KeyUniqueCheck check = services_.keys->UniqueCheck(context, state.index);
  check.first_attempt = attempt.first_pass;
  check.own_row = static_cast<int64_t>(state.data_id);
  TreeUniqueCheck unique(call.tree(), stamps, locks, check);
  const bool check_unique = state.unique != 0;
  if (check_unique) call.keys().SetUniqueCheck(&unique);
  int64_t waited = 0;
  code = call.tree().InsertIndex(stamps, call.key(), check_unique, locks, &waited);
  attempt.attempts = locks.attempts;
  attempt.split_pending_seen = locks.split_pending_seen;
  if (code == kUniqueKeyWait) state.conflicting_transaction = waited;
  state.duplicate_id = code == kDuplicateEntry ? static_cast<DataID>(check.data_id) : 0;
  return code;
}

int32_t CCacheIndexFile::CreateIndexBlocks(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind) {
  if (index == nullptr) return kNullArgument;
  const auto id = static_cast<uint32_t>(index->m_nIndexID);
  uint32_t root = 0;
  if (GetRootBlock(&root, id) != kOk) return kIndexIdInvalid;
  // The key storage of the text kinds comes with their key classes.
  if (IsStoredKeyKind(key_kind)) return kBtreeIndexTypeInvalid;
  CacheBlockGuard guard(services_.cache);
  uint32_t block = 0;
  uint64_t block64 = 0;
  int32_t code = AllocBlock(context, &guard, id, &block, &block64, kIndexBlockSize, kAllocRootOrMeta);
  (void)guard.Release(context.session);  // always 0
  if (code != kOk) return code;
  code = SetRootBlock(context, id, block);
  if (code != kOk) {
    // A block the index does not reach is given back.
    (void)FreeBlock(context, block, 0);  // the failure that matters is the root's
    return code;
  }
  return kOk;
}

int32_t CCacheIndexFile::DeleteIndex(const IndexFileContext& context, IndexSearchState& state) {
  return RemoveIndexKey(context, state, false);
}

int32_t CCacheIndexFile::UndoInsertIndex(const IndexFileContext& context, IndexSearchState& state) {
  return RemoveIndexKey(context, state, true);
}

int32_t CCacheIndexFile::RemoveIndexKey(const IndexFileContext& context, IndexSearchState& state, bool undo) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (state.index == nullptr) return kNullArgument;
  state.stored_key = 0;
  const auto id = static_cast<uint32_t>(state.index->m_nIndexID);
  HeldIndexLock index_lock(*services_.keys, context, state.index);
  int32_t code = index_lock.Take(kIndexShared);
  if (code != kOk) return code;
  uint32_t root = 0;
  code = GetRootBlock(&root, id);
  if (code != kOk) return code;
  // An empty tree: nothing to remove, and for an undo nothing to take back.
  if (root == 0) return undo ? kNothingToUndo : kOk;
  if (!IsTreeKeyKind(state.key_kind)) return kBtreeIndexTypeInvalid;
  TreeKeyCall call(*this, context, state, root);
  code = call.Prepare(state);
  if (code != kOk) return code;
  const TreeContext stamps = services_.keys->TreeStamps(context);
  KeyLockSet locks(call.block_locks(), id, kIndexShared);
  locks.leaf_mode = undo ? 0 : kIndexExclusive;
  KeyRemoval removal;
  removal.data_id = static_cast<int64_t>(state.data_id);
  CMemoryTableBTree& tree = call.tree();
  code = undo ? tree.UndoInsertIndex(stamps, call.key(), &locks, removal)
              : tree.DeleteIndex(stamps, call.key(), &locks, removal);
  state.stored_key = removal.metadata_position;
  return code;
}

}  // namespace trelun
