// Questions about one cached index that change none of its keys: the
// optimizer's estimates (through the estimate cache), the keys-per-block
// figure, the duplicate-key check before a write, the index's tree for an
// iterator, its largest key, one key column of an entry, and the page
// statistics. Each takes the index lock shared, finds the root and runs
// the tree of the index's key class.
#include <algorithm>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/numeric_key_columns.h"
#include "server/storage/index/key_estimate_cache.h"
#include "server/storage/index/tree_key_call.h"

namespace trelun {
namespace {

// The operation record of a call that brings no key.
IndexSearchState IndexCall(IndexInfo* index, uint8_t key_kind) {
  IndexSearchState state;
  state.index = index;
  state.index_id = static_cast<uint32_t>(index->m_nIndexID);
  state.key_kind = key_kind;
  return state;
}

// The index lock shared, then the root.
int32_t RootUnderLock(CCacheIndexFile& file, IndexInfo* index, HeldIndexLock& lock, uint32_t* root) {
  *root = 0;
  int32_t code = lock.Take(kIndexShared);
  if (code != kOk) return code;
  return file.GetRootBlock(root, static_cast<uint32_t>(index->m_nIndexID));
}

// The same for a call that has nothing to do in an index without keys:
// 1050 there.
int32_t KeyedRootUnderLock(CCacheIndexFile& file, IndexInfo* index, HeldIndexLock& lock, uint32_t* root) {
  int32_t code = RootUnderLock(file, index, lock, root);
  if (code != kOk) return code;
  return *root == 0 ? kBtreeRootNodeInvalid : kOk;
}

// The tree of a call that reads keys, with the index's key columns and a
// lock set that locks leaves shared.
struct TreeRead {
  TreeRead(CCacheIndexFile& file, const IndexFileContext& context, IIndexKeyServices& services, IndexInfo* index,
           uint8_t key_kind, uint32_t root)
      : state(IndexCall(index, key_kind)),
        call(file, context, state, root, services.RowReader(context, index)),
        locks(call.block_locks(), state.index_id, kIndexShared) {
    locks.leaf_mode = kIndexShared;
  }
  [[nodiscard]] int32_t Prepare() { return call.PrepareColumns(state); }

  IndexSearchState state;
  TreeKeyCall call;
  KeyLockSet locks;
};

}  // namespace

int32_t CCacheIndexFile::EstimateKeyRange(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind,
                                          KeyEstimateRequest& request) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (index == nullptr) return kNullArgument;
  // A request without conditions is the tree's to refuse (kInvalidOperator).
  static const KeyConditionList kNone;
  if (request.conditions == nullptr) request.conditions = &kNone;
  const TreeContext stamps = services_.keys->TreeStamps(context);
  EstimateAnswer cached;
  const EstimateLookup lookup =
      LookupKeyEstimate(index, *request.conditions, request.not_usable, stamps.transaction_stamp, &cached);
  if (lookup == EstimateLookup::kHit || lookup == EstimateLookup::kNotUsable) {
    request.first_estimate = cached.first;
    request.second_estimate = cached.second;
    return kOk;
  }
  if (!IsTreeKeyKind(key_kind)) return kBtreeIndexTypeInvalid;
  {
    // Every estimate reads the tree under the shared index lock: no walk
    // meets a node that a split under the exclusive lock is rebuilding.
    HeldIndexLock lock(*services_.keys, context, index);
    uint32_t root = 0;
    int32_t code = RootUnderLock(*this, index, lock, &root);
    if (code != kOk) return code;
    if (root == 0) return kOk;
    TreeRead read(*this, context, *services_.keys, index, key_kind, root);
    code = read.Prepare();
    if (code != kOk) return code;
    request.index_blocks = static_cast<uint32_t>(std::max(index->m_nBlockCount, 0));
    code = read.call.tree().EstimateRangeRows(stamps, read.locks, request);
    if (code != kOk) return code;
  }
  if (lookup == EstimateLookup::kMiss) {
    // The estimate stands whether or not the cache keeps it.
    (void)StoreKeyEstimate(index, *request.conditions, request.not_usable, stamps.transaction_stamp, cached.stamp,
                           request.first_estimate, request.second_estimate);
  }
  return kOk;
}

int32_t CCacheIndexFile::EstimateKeysPerBlock(IndexInfo* index, uint8_t key_kind) {
  if (index == nullptr) return kNullArgument;
  int32_t width = 0;
  if (IsNumericKeyKind(key_kind)) {
    for (int32_t i = 0; i < index->m_nKeyPartNum && i <= kIndexKeyColumns; ++i) {
      NumericKeyColumn column;
      column.type = static_cast<ValueType>(index->m_nKeyType[i]);
      column.precision = column.type == ValueType::Decimal ? index->m_nKeyLength[i] : 0;
      width += NumericColumnWidth(column);
    }
    if (width == 0) return kNullArgument;
  } else if (IsStoredKeyKind(key_kind)) {
    width = 6;
  } else if (key_kind == kDiskKeyKind) {
    index->m_nKeysPerBlock = 100;
    return kOk;
  } else {
    return kBtreeIndexTypeInvalid;
  }
  index->m_nKeysPerBlock = static_cast<int32_t>(kIndexBlockSize * 0.1 / width);
  return kOk;
}

int32_t CCacheIndexFile::CheckDuplicateKey(const IndexFileContext& context, IndexSearchState& state) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (state.index == nullptr) return kNullArgument;
  return RepeatAfterWaits(*services_.keys, context, state,
                          [&](bool first_attempt) { return CheckDuplicateKeyOnce(context, state, first_attempt); });
}

int32_t CCacheIndexFile::CheckDuplicateKeyOnce(const IndexFileContext& context, IndexSearchState& state,
                                               bool first_attempt) {
  HeldIndexLock lock(*services_.keys, context, state.index);
  uint32_t root = 0;
  int32_t code = RootUnderLock(*this, state.index, lock, &root);
  if (code != kOk || root == 0) return code;
  if (!IsTreeKeyKind(state.key_kind)) return kBtreeIndexTypeInvalid;
  TreeKeyCall call(*this, context, state, root, services_.keys->RowReader(context, state.index));
  code = call.Prepare(state);
  if (code != kOk) return code;
  // The check compares the key's values, the row reference left out.
  KeyConditionList key = call.key();
  --key.count;
  KeyLockSet locks(call.block_locks(), state.index_id, kIndexShared);
  locks.leaf_mode = first_attempt ? kIndexShared : kIndexExclusive;
  KeyUniqueCheck check = services_.keys->UniqueCheck(context, state.index);
  check.first_attempt = first_attempt;
  code = call.tree().CheckUniqueIndexKey(services_.keys->TreeStamps(context), key, locks, check);
  if (code == kUniqueKeyWait) state.conflicting_transaction = check.wait_stamp;
  state.duplicate_id = code == kDuplicateEntry ? static_cast<DataID>(check.data_id) : 0;
  return code;
}

int32_t CCacheIndexFile::OpenKeyTree(IndexInfo* index, uint32_t* root, uint8_t* state) {
  *state = kKeyTreeEmpty;
  *root = 0;
  if (index == nullptr) return kNullArgument;
  int32_t code = GetRootBlock(root, static_cast<uint32_t>(index->m_nIndexID));
  if (code != kOk) return code;
  if (*root != 0) *state = kKeyTreeOpen;
  return kOk;
}

int32_t CCacheIndexFile::GetMaxKey(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind,
                                   ValueCell* key, std::string* text) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (index == nullptr || key == nullptr) return kNullArgument;
  HeldIndexLock lock(*services_.keys, context, index);
  uint32_t root = 0;
  int32_t code = KeyedRootUnderLock(*this, index, lock, &root);
  if (code != kOk) return code;
  if (!IsTreeKeyKind(key_kind)) return kBtreeIndexTypeInvalid;
  TreeRead read(*this, context, *services_.keys, index, key_kind, root);
  code = read.Prepare();
  if (code != kOk) return code;
  BoundaryKeySearch search;
  search.text = text;
  code = read.call.tree().GetBoundaryKeyValue(services_.keys->TreeStamps(context), read.locks, search, kScanBackward,
                                              *key);
  if (code != kOk) return code;
  // Only NULL keys: nothing to count from.
  return key->type == ValueType::Null ? kBtreeRootNodeInvalid : kOk;
}

int32_t CCacheIndexFile::GetKeyFieldValue(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind,
                                          const TableBTreeNode* node, const uint8_t* key, int32_t position,
                                          ValueCell* value) {
  if (index == nullptr || node == nullptr || key == nullptr || value == nullptr) return kNullArgument;
  if (!IsTreeKeyKind(key_kind)) return kBtreeIndexTypeInvalid;
  IndexSearchState state = IndexCall(index, key_kind);
  const KeyRowReader* rows = services_.keys != nullptr ? services_.keys->RowReader(context, index) : nullptr;
  TreeKeyCall call(*this, context, state, 0, rows);
  int32_t code = call.PrepareColumns(state);
  if (code != kOk) return code;
  // The numeric class reads a NULL pattern's value from the row, so that
  // NULL and the smallest integer stay apart.
  return call.keys().GetKeyValue(node, key, position, *value);
}

int32_t CCacheIndexFile::GetPageStatistics(const IndexFileContext& context, IndexInfo* index, uint8_t key_kind,
                                           IndexPageStatistics* statistics) {
  if (services_.keys == nullptr) return kOperationNotSupported;
  if (index == nullptr || statistics == nullptr) return kNullArgument;
  HeldIndexLock lock(*services_.keys, context, index);
  uint32_t root = 0;
  int32_t code = KeyedRootUnderLock(*this, index, lock, &root);
  if (code != kOk) return code;
  // The tree kinds keep no page statistics: the record stays as given.
  return IsTreeKeyKind(key_kind) || IsStoredKeyKind(key_kind) ? kOk : kBtreeIndexTypeInvalid;
}

}  // namespace trelun
