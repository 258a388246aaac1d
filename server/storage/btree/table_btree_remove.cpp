// Removing entries: a removed leaf key moves into the leaf's OLDKEY AREA,
// where readers with older snapshots still find it; emptied inner nodes
// are freed at once and underfilled leaves are marked in the block map for
// the deferred merge pass.
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {

// Deletes the entry a search path points at and repairs the tree upwards from there.
// RemoveAndRebalance checks the path against the parent, lets RemoveNodeEntry take the entry out
// and then goes by what remains: an emptied inner node goes to EmptiedInnerNode, an underfilled
// one to TryMergeWithSibling, and both may call RemoveAndRebalance one level up to drop the
// matching separator. For a leaf the work ends at its own level, with at most a mark in the block
// map. The methods share the TreePath, whose guards and entry numbers must match the nodes as they
// stand.
int32_t CMemoryTableBTree::DropExpiredOldKeys(const TreeContext& context, TableBTreeNode* leaf) const {
  if (const BTreeNodeOperations* ops = keys_->OwnNodeOperations()) {
    return ops->PurgeOldKeys(leaf, context.oldest_active_stamp);
  }
  if (leaf->OldKeyCount != 0 && OldKeysExpired(context, leaf)) leaf->OldKeyCount = 0;
  return kOk;
}

// The old area ends at the node's last entry and grows towards the live keys. With old keys 50, 40
// and 20 in entries 7 to 9, inserting 30 finds position 8, moves 50 and 40 to entries 6 and 7 and
// writes 30 into entry 8.
int32_t CMemoryTableBTree::InsertKeyIntoOldArea(const KeyConditionList& key, TableBTreeNode* leaf) const {
  if (leaf->KeyCount() >= leaf->Capacity) return kBtreeDataCountIncorrect;
  int32_t start = leaf->OldAreaStart();
  int32_t position = leaf->LastEntryIndex();
  if (leaf->OldKeyCount > 0) {
    AreaSearch search;
    search.search_kind = kSearchInsert;
    // This match kind answers with the entry just before the first old key that is not above the
    // new one. An answer of start - 1 means no old key is larger, so nothing shifts.
    search.match_kind = kMatchAfter;
    search.area = kOldKeyArea;
    search.last_column = key.count - 1;
    search.low = start;
    search.high = leaf->LastEntryIndex();
    int32_t code = BinarySearchArea(key, leaf, search);
    if (code != kOk) return code;
    position = search.result;
    if (position < start - 1 || position < leaf->NewKeyCount - 1) {
      Trace("InsertKeyIntoOldArea", kLogLocationOLDKEYAreaOutBoundsSearchingInInsertKeyIntoOldArea,
            start, leaf->LastEntryIndex(), position, leaf->NewKeyCount);
      return kBtreeSearchPosition;
    }
    // The old keys above the new one shift one entry towards the start.
    if (position >= start) MoveEntries(leaf, start, start - 1, position - start + 1);
  }
  keys_->BuildLeaveKey(leaf->Entry(position), key);
  ++leaf->OldKeyCount;
  return kOk;
}

int32_t CMemoryTableBTree::RemoveNodeEntry(const TreeContext& context, TreePath& path, uint8_t level,
                                           int32_t entry) const {
  TableBTreeNode* node = path.Node(level);
  if (node == nullptr || entry < 0 || entry >= node->NewKeyCount) return kNullArgument;
  if (const BTreeNodeOperations* ops = keys_->OwnNodeOperations()) {
    // The leaf's key keeps its data and moves into the old-key area.
    int32_t code = ops->DeleteNodeKey(node, entry, context.transaction_stamp, context.oldest_active_stamp);
    if (code != kOk) return code;
    MarkNode(context, node);
    return kOk;
  }
  KeyConditionList removed;
  if (node->IsLeaf()) {
    int32_t code = DropExpiredOldKeys(context, node);
    if (code != kOk) return code;
    code = keys_->GetMultiKeyValue(node, keys_->GetEntryKey(node->Entry(entry), level), level, removed);
    if (code != kOk) return code;
  }
  // One stamp covers the whole old area, so it may only rise. NextRangeKey skips the area when the
  // stamp is below the snapshot: at stamp 50, a snapshot of 40 still reads the old keys and one of
  // 60 does not.
  if (context.transaction_stamp > node->OldKeyStamp && node->IsLeaf()) node->OldKeyStamp = context.transaction_stamp;
  int32_t live = node->NewKeyCount;
  bool was_last = entry == live - 1;
  // With 5 live entries and entry 2 removed, entries 3 and 4 move to 2 and 3, and the stale copy
  // in entry 4 is cleared.
  MoveEntries(node, entry + 1, entry, live - entry - 1);
  ClearEntries(node, live - 1, 1);
  --node->NewKeyCount;
  // An inner node's high key follows its last separator, and the parent must learn the lower value
  // too. A maximal high key stays, because the node at the right edge must go on covering every
  // larger key.
  if (was_last && node->NewKeyCount > 0 && !node->IsLeaf() && !keys_->IsMaxKey(node->HighKey())) {
    const uint8_t* last = keys_->GetEntryKey(node->Entry(node->NewKeyCount - 1), level);
    keys_->SetMaxKey(node->HighKey(), last, true);
    int32_t code = keys_->UpdateParentMaxKey(path, node->HighKey(), level);
    if (code != kOk) return code;
  }
  // The removed key was copied out first, so a full leaf has the entry it
  // needs for it.
  if (node->IsLeaf()) {
    int32_t code = InsertKeyIntoOldArea(removed, node);
    if (code != kOk) return code;
  }
  MarkNode(context, node);
  return kOk;
}

int32_t CMemoryTableBTree::RemoveAndRebalance(const TreeContext& context, TreePath& path, uint8_t level) {
  TableBTreeNode* node = path.Node(level);
  int32_t entry = level == kLeafLevel ? path.entry[kLeafLevel] : path.entry[level];
  if (node == nullptr || entry < 0) return kNullArgument;
  uint32_t block = path.guard[level].block;
  uint8_t up = static_cast<uint8_t>(level + 1);
  TableBTreeNode* parent = level < kTopLevel ? path.Node(up) : nullptr;
  // Checked before anything changes: a later step may remove this parent entry, so it must be the
  // one that points at this block.
  if (parent != nullptr) {
    int32_t parent_entry = path.entry[up];
    if (parent_entry < 0 || parent_entry >= parent->NewKeyCount ||
        keys_->GetChildNode(parent->Entry(parent_entry)) != block) {
      return kChildBlockNumberError;
    }
  }
  node->Saved = 1;
  if (level == 2) {
    // The key is read from the entry itself, so this has to come before RemoveNodeEntry shifts
    // other entries over it.
    int32_t code = keys_->ReleaseTrunkKey(node, keys_->GetEntryKey(node->Entry(entry), level));
    if (code != kOk) return code;
  }
  int32_t code = RemoveNodeEntry(context, path, level, entry);
  if (code != kOk) return code;
  if (node->IsEmpty()) {
    if (node->IsLeaf()) {
      // Best effort: a leaf the map cannot mark stays, empty but valid, and
      // the tree is only less compact.
      if (index_.block_map != nullptr) (void)index_.block_map->Insert(block, kLeafEmpty);
      return kOk;
    }
    return EmptiedInnerNode(context, path, level);
  }
  if (node->IsLeaf()) {
    MarkUnderfilledLeaf(context, path);
    return kOk;
  }
  if (keys_->IsUnderfilled(node)) return TryMergeWithSibling(context, path, level);
  return kOk;
}

int32_t CMemoryTableBTree::EmptiedInnerNode(const TreeContext& context, TreePath& path, uint8_t level) {
  const TableBTreeNode* node = path.Node(level);
  uint32_t block = path.guard[level].block;
  uint8_t up = static_cast<uint8_t>(level + 1);
  bool has_parent = level < kTopLevel && path.Node(up) != nullptr;
  uint32_t left = node->LeftLink;
  uint32_t right = node->RightLink;
  if (has_parent) {
    // The separator goes before the block is freed, so that no parent entry is left pointing at a
    // freed block.
    int32_t code = RemoveAndRebalance(context, path, up);
    if (code != kOk) return code;
  } else if (level == kTopLevel) {
    // Top-level nodes form a chain that starts at the root block. When the first one empties, its
    // right neighbour becomes the root, or the index has no root if there is none.
    if (block == file_->GetRootBlock(index_.index_id)) {
      if (left != 0) return kBtreeStringKeyNodeError;
      if (right == 0) {
        root_ = 0;
        int32_t code = file_->DropRootBlock(index_.index_id);
        if (code != kOk) return code;
      } else {
        NodeGuard next;
        int32_t code = LoadNode(next, right, kTopLevel, kBtreeNodeNumberInvalid);
        if (code != kOk) return code;
        // The root must have no left neighbour; a leftover link would fail the check above once
        // this node empties in turn.
        next.node()->LeftLink = 0;
        MarkNode(context, next.node());
        root_ = right;
        code = file_->SetRootBlock(index_.index_id, right);
        if (code != kOk) return code;
      }
    } else if (left == 0) {
      return kBtreeStringKeyNodeError;
    }
  } else {
    // Without a parent below the top level, the node can only be the single root, so a sibling or
    // another root block means the tree is inconsistent.
    if (left != 0 || right != 0 || block != root_) return kBtreeStringKeyNodeError;
    root_ = 0;
    int32_t code = file_->DropRootBlock(index_.index_id);
    if (code != kOk) return code;
  }
  path.guard[level].Release();
  path.entry[level] = -1;
  return UnlinkAndFreeNode(context, block, level);
}

int32_t CMemoryTableBTree::LiveOrUnexpiredKeys(const TreeContext& context, const TableBTreeNode* node) const {
  // A single expired old key is still counted: 30 live and 5 expired old keys give 30, but 30 live
  // and 1 expired give 31.
  bool drops_old = index_.key_type != 28 && OldKeysExpired(context, node) && node->OldKeyCount > 1;
  return node->NewKeyCount + (drops_old ? 0 : node->OldKeyCount);
}

bool CMemoryTableBTree::InMap(uint32_t block) const {
  int32_t value = 0;
  return block != 0 && index_.block_map != nullptr && index_.block_map->Find(block, &value);
}

bool CMemoryTableBTree::LeavesMerge(const TableBTreeNode* left, int32_t left_keys, const TableBTreeNode* right,
                                    int32_t right_keys) const {
  if (keys_->OwnNodeOperations() != nullptr) return keys_->CanMerge(left, right);
  // The merged leaf may be at most 80 percent full: with a capacity of 100, 50 and 30 keys merge,
  // 50 and 31 do not.
  return static_cast<double>(left_keys) + right_keys <= right->Capacity * 0.8;
}

void CMemoryTableBTree::MarkUnderfilledLeaf(const TreeContext& context, TreePath& path) const {
  const TableBTreeNode* leaf = path.Node(kLeafLevel);
  uint32_t block = path.guard[kLeafLevel].block;
  if (index_.block_map == nullptr || !keys_->IsUnderfilled(leaf)) return;
  // A leaf takes part in one pending merge at a time, so a mark on it or on either neighbour rules
  // out another.
  if (InMap(block) || InMap(leaf->LeftLink) || InMap(leaf->RightLink)) return;
  // Old keys that have expired count as gone. The sibling is only read:
  // under a shared index lock this session holds no lock on it.
  int32_t keys = leaf->KeyCount();
  if (leaf->LeftLink != 0) {
    NodeGuard left;
    if (LoadNode(left, leaf->LeftLink, kLeafLevel, kNullArgument) == kOk &&
        LeavesMerge(left.node(), LiveOrUnexpiredKeys(context, left.node()), leaf, keys)) {
      (void)index_.block_map->Insert(block, kLeafMergeLeft);  // best effort: an unmarked leaf stays as it is
      return;
    }
  }
  if (leaf->RightLink != 0) {
    NodeGuard right;
    if (LoadNode(right, leaf->RightLink, kLeafLevel, kNullArgument) == kOk &&
        LeavesMerge(leaf, keys, right.node(), LiveOrUnexpiredKeys(context, right.node()))) {
      (void)index_.block_map->Insert(block, kLeafMergeRight);  // as above
    }
  }
}

int32_t CMemoryTableBTree::TryMergeWithSibling(const TreeContext& context, TreePath& path, uint8_t level) {
  TableBTreeNode* node = path.Node(level);
  if (node == nullptr) return kNullArgument;
  uint8_t up = static_cast<uint8_t>(level + 1);
  TableBTreeNode* parent = level < kTopLevel ? path.Node(up) : nullptr;
  int32_t parent_entry = parent != nullptr ? path.entry[up] : -1;
  auto expire = [&](TableBTreeNode* sibling) {
    if (keys_->OwnNodeOperations() == nullptr && index_.key_type != 28 && OldKeysExpired(context, sibling) &&
        sibling->OldKeyCount > 1) {
      sibling->OldKeyCount = 0;
      MarkNode(context, sibling);
    }
  };
  // A sibling is merged only when it hangs under the same parent, so the
  // separator to remove is the neighbouring entry of the same node.
  auto same_parent = [&](int32_t sibling_entry, uint32_t sibling) {
    return sibling_entry >= 0 && sibling_entry < parent->NewKeyCount &&
           keys_->GetChildNode(parent->Entry(sibling_entry)) == sibling;
  };
  if (node->LeftLink != 0) {
    NodeGuard left;
    int32_t code = LoadNode(left, node->LeftLink, level, kNullArgument);
    if (code != kOk) return code;
    expire(left.node());
    if (keys_->CanMerge(left.node(), node)) {
      // Top-level siblings have no parent and simply stay apart; on a lower level a sibling
      // without a parent is an error.
      if (parent == nullptr) return level == kTopLevel ? kOk : kBtreeMergeError;
      if (!same_parent(parent_entry - 1, left.block)) return kOk;
      code = MergeNode(context, left, path.guard[level]);
      if (code != kOk) return code;
      // In both directions the separator of the pair's left node goes. The right node's separator
      // is the higher one and then covers both key ranges, so here the entry steps back by one,
      // while the right-hand case keeps it.
      path.entry[up] = parent_entry - 1;
      return RemoveAndRebalance(context, path, up);
    }
  }
  if (node->RightLink != 0) {
    NodeGuard right;
    int32_t code = LoadNode(right, node->RightLink, level, kNullArgument);
    if (code != kOk) return code;
    expire(right.node());
    if (keys_->CanMerge(node, right.node())) {
      if (parent == nullptr) return level == kTopLevel ? kOk : kBtreeMergeError;
      if (!same_parent(parent_entry + 1, right.block)) return kOk;
      code = MergeNode(context, path.guard[level], right);
      if (code != kOk) return code;
      return RemoveAndRebalance(context, path, up);
    }
  }
  return kOk;
}

}  // namespace trelun
