// A row's key leaving the tree: found by the delete search, confirmed
// among equal keys of other rows where the key class cannot tell rows
// apart by the key, then moved to its leaf's OLDKEY AREA by the removal.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {
namespace {

// The string kinds whose leaf entries begin with the 48-bit position of
// the key's original-keyword record; a delete of the common-string kinds
// takes it too.
bool EveryRemovalTakesPosition(uint8_t key_type) { return key_type == 16 || key_type == 18 || key_type == 25; }
bool DeleteTakesPosition(uint8_t key_type) { return key_type == 19 || key_type == 20; }

int64_t MetadataPositionOf(const uint8_t* key) {
  uint32_t low = 0;
  uint16_t high = 0;
  std::memcpy(&low, key, sizeof low);
  std::memcpy(&high, key + sizeof low, sizeof high);
  return static_cast<int64_t>(low) | (static_cast<int64_t>(high) << 32);
}

}  // namespace

int32_t CMemoryTableBTree::DeleteIndex(const TreeContext& context, const KeyConditionList& key, KeyLockSet* locks,
                                       KeyRemoval& removal) {
  return RemoveRowKey(context, key, locks, removal, false);
}

int32_t CMemoryTableBTree::UndoInsertIndex(const TreeContext& context, const KeyConditionList& key,
                                           KeyLockSet* locks, KeyRemoval& removal) {
  return RemoveRowKey(context, key, locks, removal, true);
}

int32_t CMemoryTableBTree::RemoveRowKey(const TreeContext& context, const KeyConditionList& key, KeyLockSet* locks,
                                        KeyRemoval& removal, bool undo) {
  if (root_ == 0) {
    TraceText(undo ? "CMemoryTableBTree::UndoInsertIndex" : "CMemoryTableBTree::DeleteIndex",
              undo ? kLogRootEmptyIndexDeletedWhenUndo : kLogRootEmptyIndexDeleted);
    return undo ? kNothingToUndo : kOk;
  }
  if (locks == nullptr) return kNullArgument;
  // The leaf is changed: under the shared index lock it is locked alone.
  locks->leaf_mode = locks->index_mode == kIndexShared ? kIndexExclusive : 0;
  TreePath path;
  AreaSearch search;
  search.search_kind = kSearchDelete;
  int32_t code = SetSearchKinds(key, search);
  if (code == kOk) code = DescendToLeaf(context, key, search, path, locks->index_mode);
  if (code == kOk) code = LeaveNodeSearch(key, search, path, *locks);
  if (code == kBtreeNoKeyMatched && undo) return kNullArgument;
  if (code != kOk) return code;
  if (path.Node(kLeafLevel) == nullptr || path.entry[kLeafLevel] < 0) return undo ? kNullArgument : kBtreeNoKeyMatched;
  if (removal.confirm_equal) {
    code = WalkEqualKeys(key, path, *locks, removal, undo);
    if (code != kOk) return code;
  }
  TakeMetadataPosition(path, removal, undo);
  code = RemoveAndRebalance(context, path, kLeafLevel);
  if (code == kOk && undo) removal.done = true;
  return code;
}

int32_t CMemoryTableBTree::WalkEqualKeys(const KeyConditionList& key, TreePath& path, KeyLockSet& locks,
                                         const KeyRemoval& removal, bool undo) const {
  for (;;) {
    const int32_t check = keys_->CheckKeyTimestamp(path.Node(kLeafLevel), path.entry[kLeafLevel], removal.data_id);
    if (check == kOk) return kOk;
    if (check != kBtreeKeyStatusError) return kBtreeKeyStatusError;
    if (const int32_t code = NextEqualCandidate(key, path, locks, undo); code != kOk) return code;
  }
}

int32_t CMemoryTableBTree::NextEqualCandidate(const KeyConditionList& key, TreePath& path, KeyLockSet& locks,
                                              bool undo) const {
  const TableBTreeNode* leaf = path.Node(kLeafLevel);
  if (leaf->NewKeyCount > 0 && path.entry[kLeafLevel] < leaf->NewKeyCount - 1) {
    ++path.entry[kLeafLevel];
    return kOk;
  }
  // Into the next leaf that holds keys; empty leaves are passed while the
  // key is not below their high key.
  for (;;) {
    if (path.Node(kLeafLevel)->RightLink == 0) return kBtreeOldKeyPosition;
    int32_t code = MoveToRightSibling(path, kLeafLevel, kNewKeyArea, true);
    if (code == kOk && path.Node(kLeafLevel) == nullptr) code = kBtreeOldKeyPosition;
    if (code == kOk && !undo) code = LockAndCheckLeaf(locks, path);
    if (code != kOk) return code;
    leaf = path.Node(kLeafLevel);
    if (leaf->NewKeyCount > 0) {
      path.entry[kLeafLevel] = 0;
      path.old_entry = -1;
      return kOk;
    }
    int32_t sign = 0;
    code = keys_->CompareMaxKey(key, leaf, kSearchModeLower, &sign);
    if (code != kOk) return code;
    if (sign < 0) return kBtreeOldKeyPosition;
  }
}

void CMemoryTableBTree::TakeMetadataPosition(const TreePath& path, KeyRemoval& removal, bool undo) const {
  const uint8_t type = index_.key_type;
  const bool every = EveryRemovalTakesPosition(type);
  if (!every && (undo || !DeleteTakesPosition(type))) return;
  const TableBTreeNode* leaf = path.Node(kLeafLevel);
  const int64_t position = MetadataPositionOf(keys_->GetEntryKey(leaf->Entry(path.entry[kLeafLevel]), kLeafLevel));
  if (every && removal.allowed_base != 0 &&
      (position < removal.allowed_base || position - removal.allowed_base > removal.allowed_distance)) {
    Trace("DeleteIndex", undo ? kLogErrorDeletingKeywordMetadataOffsetWhenUndo : kLogErrorDeletingKeywordMetadataOffset,
          static_cast<long long>(removal.allowed_base), static_cast<long long>(position));
  }
  if (!every || removal.metadata_position == 0) removal.metadata_position = position;
}

}  // namespace trelun
