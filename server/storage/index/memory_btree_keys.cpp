// The key operations of a memory B-tree index: a row's key goes into the
// index's tree, leaves it, or is taken back, under the exclusive index lock
// (the tree runs without leaf locks). The file builds the key and the key
// class of the index's kind for the call; a unique insert's wait for
// another transaction happens with nothing of the index held.
#include <atomic>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/index_aggregate_call.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/index/index_key_services.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/index/memory_btree_node_file.h"
#include "server/storage/index/memory_tree_call.h"
#include "server/storage/index/node_key_class.h"
#include "server/storage/index/tree_key_call.h"
#include "server/storage/index/tree_unique_check.h"

namespace trelun {

// Inserts, removes and checks keys in a memory B-tree, reads the largest key and estimates how
// many keys fit a node. The key operations share one path: take the index lock, exclusive to
// change and shared to read, look up the root, choose string or tree handling by key kind, prepare
// the key, then call the tree. The root is read under the lock because a first insert creates it.
// Besides the result code, answers such as the transaction to wait for, the duplicate row or the
// stored key go back in the caller's search state.
int32_t CMemoryBTreeFile::InsertIndex(const IndexFileContext& context, IndexSearchState& state) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  return RepeatAfterWaits(*services_.keys, context, state, [&](bool) { return InsertIndexKey(context, state); });
}

// Makes one try at the insert. The index lock is a local of this method, so it does not outlive
// the try, and the wait that kUniqueKeyWait asks for is left to RepeatAfterWaits in InsertIndex.
int32_t CMemoryBTreeFile::InsertIndexKey(const IndexFileContext& context, IndexSearchState& state) {
  if (state.index == nullptr) return kNullArgument;
  // A kind nothing can serve changes nothing, not even a first storage.
  IMemoryStringKeyClass* strings = nullptr;
  // A tree key kind leaves strings null, and that null later keeps the key away from
  // InsertStringKey.
  if (!IsTreeKeyKind(state.key_kind)) {
    if (int32_t code = StringKeyClassOf(state.key_kind, &strings); code != kOk) return code;
  }
  const auto id = static_cast<uint32_t>(state.index->m_nIndexID);
  // Exclusive from here to the return: finding no root and creating the storage must be one step,
  // else two first inserts could both find none and both create it.
  HeldIndexLock index_lock(*services_.keys, context, state.index);
  if (int32_t code = index_lock.Take(kIndexExclusive); code != kOk) return code;
  uint32_t root = 0;
  if (int32_t code = GetRootBlock(&root, id); code != kOk) return code;
  // Root 0 means the index has no storage yet. InitIndexStorage does not hand the new root back,
  // so it is read again, and a root that is still 0 ends the insert before the tree could start
  // from it.
  if (root == 0) {
    if (int32_t code = InitIndexStorage(context, id, state.key_kind); code != kOk) return code;
    if (int32_t code = GetRootBlock(&root, id); code != kOk) return code;
    if (root == 0) return kBtreeRootNodeInvalid;
  }
  if (strings != nullptr) return InsertStringKey(context, *strings, root, state);
  // The uniqueness check tells an integer's NULL from its smallest value
  // by the row.
  MemoryTreeCall call(*this, context, state, root, services_.keys->RowReader(context, state.index));
  if (int32_t code = call.Prepare(state); code != kOk) return code;
  const TreeContext stamps = services_.keys->TreeStamps(context);
  const bool check_unique = state.unique != 0;
  int32_t code = kInsertRepeatOnce;
  // The starting value of code lets the first pass in. When the tree answers kInsertRepeatOnce, a
  // second pass runs with a new lock set and a new check whose first_attempt is false. Another
  // code ends the loop at once, and a second kInsertRepeatOnce goes to the caller.
  for (int32_t attempt = 0; attempt < 2 && code == kInsertRepeatOnce; ++attempt) {
    KeyLockSet locks(nullptr, id, kIndexExclusive);
    KeyUniqueCheck check = services_.keys->UniqueCheck(context, state.index);
    check.first_attempt = attempt == 0;
    check.own_row = static_cast<int64_t>(state.data_id);
    TreeUniqueCheck unique(call.tree(), stamps, locks, check);
    // The key class outlives this pass, but the check is a local of it. The pointer is therefore
    // set for this one call and cleared right after, else it would dangle once the pass ends.
    call.keys().SetUniqueCheck(check_unique ? &unique : nullptr);
    int64_t waited = 0;
    code = call.tree().InsertIndex(stamps, call.key(), check_unique, locks, &waited);
    call.keys().SetUniqueCheck(nullptr);
    if (code == kUniqueKeyWait) state.conflicting_transaction = waited;
  }
  return code;
}

int32_t CMemoryBTreeFile::DeleteIndex(const IndexFileContext& context, IndexSearchState& state) {
  return RemoveIndexKey(context, state, false);
}

int32_t CMemoryBTreeFile::UndoInsertIndex(const IndexFileContext& context, IndexSearchState& state) {
  return RemoveIndexKey(context, state, true);
}

// Delete and undo share this body. The undo flag picks the tree call and the answer for an empty
// tree; locking, key building and the returned position are the same.
int32_t CMemoryBTreeFile::RemoveIndexKey(const IndexFileContext& context, IndexSearchState& state, bool undo) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (state.index == nullptr) return kNullArgument;
  // Cleared before the lock is taken, so a failed lock, an empty tree or a refused kind does not
  // leave an earlier call's position behind.
  state.stored_key = 0;
  const auto id = static_cast<uint32_t>(state.index->m_nIndexID);
  HeldIndexLock index_lock(*services_.keys, context, state.index);
  if (int32_t code = index_lock.Take(kIndexExclusive); code != kOk) return code;
  uint32_t root = 0;
  if (int32_t code = GetRootBlock(&root, id); code != kOk) return code;
  // An empty tree: nothing to remove, and for an undo nothing to take back.
  if (root == 0) return undo ? kNothingToUndo : kOk;
  // The kind is tested after the root here, so a kind without a key class gets its error only when
  // the index has a tree.
  if (!IsTreeKeyKind(state.key_kind)) {
    IMemoryStringKeyClass* strings = nullptr;
    if (int32_t code = StringKeyClassOf(state.key_kind, &strings); code != kOk) return code;
    return RemoveStringKey(context, *strings, root, state, undo);
  }
  MemoryTreeCall call(*this, context, state, root);
  if (int32_t code = call.Prepare(state); code != kOk) return code;
  const TreeContext stamps = services_.keys->TreeStamps(context);
  // No list of held leaves is passed: the exclusive index lock already keeps others out of the
  // tree.
  KeyLockSet locks(nullptr, id, kIndexExclusive);
  KeyRemoval removal;
  removal.data_id = static_cast<int64_t>(state.data_id);
  CMemoryTableBTree& tree = call.tree();
  const int32_t code = undo ? tree.UndoInsertIndex(stamps, call.key(), &locks, removal)
                            : tree.DeleteIndex(stamps, call.key(), &locks, removal);
  state.stored_key = removal.metadata_position;
  return code;
}

// The index is tested for null here because CheckDuplicateKeyOnce reads it without a test of its
// own.
int32_t CMemoryBTreeFile::CheckDuplicateKey(const IndexFileContext& context, IndexSearchState& state) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (state.index == nullptr) return kNullArgument;
  return RepeatAfterWaits(*services_.keys, context, state,
                          [&](bool first_attempt) { return CheckDuplicateKeyOnce(context, state, first_attempt); });
}

int32_t CMemoryBTreeFile::CheckDuplicateKeyOnce(const IndexFileContext& context, IndexSearchState& state,
                                                bool first_attempt) {
  const auto id = static_cast<uint32_t>(state.index->m_nIndexID);
  HeldIndexLock index_lock(*services_.keys, context, state.index);
  if (int32_t code = index_lock.Take(kIndexShared); code != kOk) return code;
  uint32_t root = 0;
  // An index without a root holds no keys, so nothing can be a duplicate and kOk is returned.
  if (int32_t code = GetRootBlock(&root, id); code != kOk || root == 0) return code;
  if (!IsTreeKeyKind(state.key_kind)) {
    IMemoryStringKeyClass* strings = nullptr;
    if (int32_t code = StringKeyClassOf(state.key_kind, &strings); code != kOk) return code;
    state.duplicate_id = 0;
    return strings->CheckUniqueKey(*this, context, root, state, first_attempt);
  }
  MemoryTreeCall call(*this, context, state, root, services_.keys->RowReader(context, state.index));
  if (int32_t code = call.Prepare(state); code != kOk) return code;
  // The check compares the key's values, the row reference left out.
  KeyConditionList key = call.key();
  // Works on a copy, so the prepared key in call keeps its full length. A key of two columns and
  // the row reference goes from count 3 to 2; with the reference left in, equal values of another
  // row would not match.
  --key.count;
  HeldIndexLeaves leaves;
  KeyLockSet locks(&leaves, id, kIndexShared);
  locks.leaf_mode = kIndexShared;
  KeyUniqueCheck check = services_.keys->UniqueCheck(context, state.index);
  check.first_attempt = first_attempt;
  const int32_t code = call.tree().CheckUniqueIndexKey(services_.keys->TreeStamps(context), key, locks, check);
  // wait_stamp is read only for kUniqueKeyWait and data_id only for kDuplicateEntry; with other
  // results duplicate_id becomes 0.
  if (code == kUniqueKeyWait) state.conflicting_transaction = check.wait_stamp;
  state.duplicate_id = code == kDuplicateEntry ? static_cast<DataID>(check.data_id) : 0;
  return code;
}

int32_t CMemoryBTreeFile::GetMaxKey(const IndexFileContext& context, IndexInfo* index, ValueCell* key,
                                    std::string* text) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (index == nullptr || key == nullptr) return kNullArgument;
  const auto id = static_cast<uint32_t>(index->m_nIndexID);
  HeldIndexLock index_lock(*services_.keys, context, index);
  if (int32_t code = index_lock.Take(kIndexShared); code != kOk) return code;
  uint32_t root = 0;
  if (int32_t code = GetRootBlock(&root, id); code != kOk) return code;
  if (root == 0) return kBtreeRootNodeInvalid;
  // Goes by the index's own type, as there is no search state here. String kinds are refused,
  // since this maximum serves as a number to count on from.
  if (!IsTreeKeyKind(index->m_nIndexType)) return kBtreeIndexTypeInvalid;
  // The numeric class tells an integer's NULL from its smallest value by
  // the row.
  MemoryTreeRead read(*this, context, *services_.keys, index, root);
  if (int32_t code = read.Prepare(); code != kOk) return code;
  BoundaryKeySearch search;
  search.text = text;
  // Scanning backward starts at the high end. NULL sorts below the values, so meeting NULL first
  // means that the tree holds no value at all.
  const int32_t code = read.call.tree().GetBoundaryKeyValue(services_.keys->TreeStamps(context), read.locks, search,
                                                            kScanBackward, *key);
  if (code != kOk) return code;
  // Only NULL keys: nothing to count from.
  return key->type == ValueType::Null ? kBtreeRootNodeInvalid : kOk;
}

int32_t CMemoryBTreeFile::EstimateKeysPerNode(IndexInfo* index) {
  if (index == nullptr) return kNullArgument;
  const uint8_t kind = index->m_nIndexType;
  // The mixed kinds (14, 17) have no key class here, as for their keys.
  const bool mixed = kind == 14 || kind == 17;
  // Stays 0 for a kind that neither branch below accepts, which the width test then turns into an
  // error.
  int32_t width = 0;
  if (IsNumericKeyKind(kind)) {
    NumericKeyColumns columns;
    if (int32_t code = NumericColumnsOf(index, columns); code != kOk) return code;
    width = columns.width();
  } else if ((IsStoredKeyKind(kind) && !mixed) || kind == kDiskKeyKind) {
    // These kinds' entries are counted as references to their texts.
    width = kKeyTextReferenceWidth;
  }
  // The estimate is a tenth of a node's bytes divided by the key width, fraction dropped: with
  // 8192-byte nodes and a width of 8, 819.2 / 8 gives 102. The width must be above 0 before it
  // divides.
  if (width <= 0) return kBtreeIndexTypeInvalid;
  // Sessions planning at once may each ask.
  std::atomic_ref<int32_t>(index->m_nKeysPerBlock)
      .store(static_cast<int32_t>(kBTreeNodeSize * 0.1 / width), std::memory_order_relaxed);
  return kOk;
}

}  // namespace trelun
