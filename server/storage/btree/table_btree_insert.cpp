// Inserting one key: the uniqueness hand-off, the leaf insert with its
// escalation to the exclusive index lock, and the separators sent up after
// a split, up to new roots at levels 2 to 4.
#include <algorithm>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {

// Nodes a new root takes over at most; a longer chain is damage.
inline constexpr size_t kMaxRootChain = 64;

// The uniqueness check's key: every column but the row reference, compared
// for equality. False when a value is NULL: NULLs never collide.
static bool UniqueCheckKey(const KeyConditionList& key, KeyConditionList& check) {
  check.count = key.count - 1;
  for (int32_t i = 0; i < check.count; ++i) {
    if (key.items[i].high.type == ValueType::Null) return false;
    check.items[i] = key.items[i];
    check.items[i].kind = kKindEqual;
    check.items[i].low = key.items[i].high;
  }
  return true;
}

int32_t CMemoryTableBTree::InsertIndex(const TreeContext& context, const KeyConditionList& key, bool check_unique,
                                       KeyLockSet& locks, int64_t* waited) {
  uint8_t mode = locks.index_mode;
  // A changing operation under the shared index lock holds its leaf
  // exclusively.
  locks.leaf_mode = mode == kIndexShared ? kIndexExclusive : 0;
  int32_t valid = keys_->CheckEntryValues(key);
  if (valid != kOk) return valid;
  // The check's descent ends in the leaf where keys equal to the new one
  // begin; the new key's place is there or to its right, which the leaf
  // search below moves to, so the insert goes on from that path.
  TreePath path;
  if (check_unique) {
    KeyConditionList check;
    if (UniqueCheckKey(key, check)) {
      int32_t code = keys_->CheckUniqueKey(check, waited, &path);
      if (code != kOk) return code;
    }
  }
  AreaSearch search;
  search.search_kind = kSearchInsert;
  int32_t code = SetSearchKinds(key, search);
  if (code == kOk && path.leaf_block == 0) code = DescendToLeaf(context, key, search, path, mode);
  if (code != kOk) return code;
  if (path.root_uninitialised) {
    // The first node is written under the exclusive lock only.
    ++locks.attempts;
    locks.UnlockKeyLockHolders();
    return kInsertNeedsExclusive;
  }
  code = LeaveNodeSearch(key, search, path, locks);
  // The row's key is in the tree already (a revert puts back a key whose
  // removal failed): a second entry would name the row twice.
  if (code == kOk) return kOk;
  if (code != kBtreeNoEqualKey) return code;
  TableBTreeNode* leaf = path.Node(kLeafLevel);
  if (leaf == nullptr) return kNullArgument;
  leaf->Saved = 1;
  if (leaf->BlockNumber != path.leaf_block) return kCacheError;
  uint32_t leaf_block = path.leaf_block;
  uint32_t new_block = 0;
  code = InsertLeaveStruct(context, path, key, mode, &new_block);
  if (code == kInsertNeedsExclusive) {
    if (mode == kIndexExclusive) return kInsertIndexFailed;
    locks.split_pending_seen = leaf->SplitPending;
    if (leaf->SplitPending == 0) leaf->SplitPending = 1;
    ++locks.attempts;
    locks.UnlockKeyLockHolders();
    return kInsertNeedsExclusive;
  }
  if (code != kOk && code != kInsertRepeatOnce) return code;
  MarkNode(context, path.Node(kLeafLevel));
  if (new_block != 0) {
    int32_t propagated = Propagate(context, path, leaf_block, new_block);
    if (propagated != kOk) return propagated;
  }
  return code;
}

int32_t CMemoryTableBTree::InsertLeaveStruct(const TreeContext& context, TreePath& path, const KeyConditionList& key,
                                             uint8_t index_mode, uint32_t* new_block) {
  TableBTreeNode* node = path.Node(kLeafLevel);
  int32_t entry = path.entry[kLeafLevel] < 0 ? 0 : path.entry[kLeafLevel];
  if (keys_->IsNearlyFull(node, key) && index_mode == kIndexShared) return kInsertNeedsExclusive;
  if (const BTreeNodeOperations* ops = keys_->OwnNodeOperations()) {
    return InsertOwnLeafKey(context, *ops, path, key, entry, new_block);
  }
  if (node->KeyCount() >= node->Capacity) {
    // Only a split that failed earlier leaves a leaf full of live keys.
    if (node->OldKeyCount == 0) return InsertAfterSplit(context, path, key, new_block);
    // Full: only old keys no reader needs any more can make room.
    if (!OldKeysExpired(context, node) || node->OldKeyCount == 0) {
      Trace("InsertLeaveStruct", kLogIndexInsertsDataFindsBlockFull,
            static_cast<int32_t>(path.guard[kLeafLevel].block));
      return kBtreeDataCountIncorrect;
    }
    if (node->OldKeyCount >= 2) {
      MoveEntries(node, node->OldAreaStart(), node->LastEntryIndex(), 1);
      node->OldKeyCount = 1;
    } else {
      node->OldKeyCount = 0;
    }
  }
  int32_t live = node->NewKeyCount;
  if (entry > live) return kBtreeSearchPosition;
  if (entry < live) MoveEntries(node, entry, entry + 1, live - entry);
  keys_->BuildLeaveKey(node->Entry(entry), key);
  ++node->NewKeyCount;
  bool sequential = keys_->IsMaxKey(node->HighKey()) && entry == live;
  int32_t dropped = DropExpiredOldKeys(context, node);
  if (dropped != kOk) return dropped;
  if (node->KeyCount() + 1 >= node->Capacity) {
    int32_t code = SplitIndexNode(context, node, path.guard[kLeafLevel].block, sequential, new_block);
    if (code == kCacheExpired) {
      uint32_t block = path.guard[kLeafLevel].block;
      code = LoadNode(path.guard[kLeafLevel], block, kLeafLevel, kNullArgument);
      if (code != kOk) return code;
      node = path.Node(kLeafLevel);
      code = SplitIndexNode(context, node, block, sequential, new_block);
      if (code == kCacheExpired) {
        Trace("InsertLeaveStruct", kLogIndexSplitFoundCacheMissingRetry, static_cast<int32_t>(block));
      }
    }
    if (code != kOk) return code;
  }
  MarkNode(context, node);
  return kOk;
}

int32_t CMemoryTableBTree::InsertOwnLeafKey(const TreeContext& context, const BTreeNodeOperations& ops,
                                            TreePath& path, const KeyConditionList& key, int32_t entry,
                                            uint32_t* new_block) {
  TableBTreeNode* node = path.Node(kLeafLevel);
  if (entry > node->NewKeyCount) return kBtreeSearchPosition;
  int32_t code = ops.InsertNodeKey(node, entry, &key, 0);
  if (code == kOutOfMemory && node->OldKeyCount != 0 && OldKeysExpired(context, node)) {
    // Old keys no reader needs any more may make the room.
    code = ops.PurgeOldKeys(node, context.oldest_active_stamp);
    if (code == kOk) code = ops.InsertNodeKey(node, entry, &key, 0);
  }
  if (code == kOutOfMemory) code = SplitOwnNode(context, ops, path.guard[kLeafLevel], entry, &key, 0, new_block);
  if (code != kOk) return code;
  node = path.Node(kLeafLevel);
  code = ops.PurgeOldKeys(node, context.oldest_active_stamp);
  if (code != kOk) return code;
  MarkNode(context, node);
  return kOk;
}

int32_t CMemoryTableBTree::SplitOwnNode(const TreeContext& context, const BTreeNodeOperations& ops, NodeGuard& guard,
                                        int32_t position, const KeyConditionList* key, uint32_t child,
                                        uint32_t* new_block) const {
  uint8_t level = guard.node()->Level;
  int32_t code = ops.SplitNodeAndInsert(file_, index_.index_id, guard, guard.block, position, key, child, new_block);
  if (code != kOk) return code;
  NodeGuard right;
  code = LoadNode(right, *new_block, level, kBtreeNodeNumberInvalid);
  if (code != kOk) return code;
  // Its keys came from the split node, with the stamps of their writers.
  right.node()->ChangeStamp = std::max(right.node()->ChangeStamp, guard.node()->ChangeStamp);
  MarkNode(context, right.node());
  MarkNode(context, guard.node());
  return kOk;
}

int32_t CMemoryTableBTree::InsertOwnTrunkKey(const TreeContext& context, const BTreeNodeOperations& ops,
                                             NodeGuard& parent, int32_t entry, const KeyConditionList& separator,
                                             uint32_t left, uint32_t right, uint32_t* new_block) {
  // As in InsertTrunkStruct: the entry points to the new node and the
  // split node's separator goes in front of it; a failed insert leaves the
  // node as it was, so the entry gets its child back.
  keys_->SetChildNode(parent.node()->Entry(entry), right);
  int32_t code = ops.InsertNodeKey(parent.node(), entry, &separator, left);
  if (code == kOutOfMemory) code = SplitOwnNode(context, ops, parent, entry, &separator, left, new_block);
  if (code != kOk) {
    if (parent.Holds()) keys_->SetChildNode(parent.node()->Entry(entry), left);
    return code;
  }
  MarkNode(context, parent.node());
  return kOk;
}

int32_t CMemoryTableBTree::InsertAfterSplit(const TreeContext& context, TreePath& path, const KeyConditionList& key,
                                            uint32_t* new_block) {
  TableBTreeNode* node = path.Node(kLeafLevel);
  NodeGuard right;
  int32_t code = SplitIntoNewNode(context, node, path.guard[kLeafLevel].block, false, right);
  *new_block = right.block;
  if (code != kOk) return code;
  MarkNode(context, node);
  // The key goes into the half whose key range covers it.
  int32_t sign = 0;
  code = HighKeySign(key, node, kSearchModeUpper, key.count - 1, &sign);
  if (code != kOk) return code;
  TableBTreeNode* target = sign > 0 ? right.node() : node;
  AreaSearch search;
  search.search_kind = kSearchInsert;
  search.match_kind = kMatchFirst;
  search.last_column = key.count - 1;
  search.low = 0;
  search.high = target->NewKeyCount - 1;
  code = BinarySearchArea(key, target, search);
  if (code != kOk) return code;
  int32_t live = target->NewKeyCount;
  MoveEntries(target, search.result, search.result + 1, live - search.result);
  keys_->BuildLeaveKey(target->Entry(search.result), key);
  ++target->NewKeyCount;
  MarkNode(context, target);
  return kOk;
}

int32_t CMemoryTableBTree::InsertTrunkStruct(const TreeContext& context, NodeGuard& parent, int32_t entry,
                                             const KeyConditionList& separator, uint32_t left, uint32_t right,
                                             uint32_t* new_block) {
  TableBTreeNode* node = parent.node();
  if (entry < 0 || entry >= node->NewKeyCount || keys_->GetChildNode(node->Entry(entry)) != left) {
    return kChildBlockNumberError;
  }
  if (const BTreeNodeOperations* ops = keys_->OwnNodeOperations()) {
    return InsertOwnTrunkKey(context, *ops, parent, entry, separator, left, right, new_block);
  }
  bool nearly_full = node->KeyCount() + 2 >= node->Capacity;
  TableBTreeNode* target = node;
  NodeGuard half;
  if (node->NewKeyCount >= node->Capacity) {
    // Only a split that failed earlier leaves a parent full. It is split
    // before it changes, so a failed split leaves every entry in place.
    int32_t code = SplitIntoNewNode(context, node, parent.block, false, half);
    *new_block = half.block;
    if (code != kOk) return code;
    nearly_full = false;
    if (entry >= node->NewKeyCount) {
      entry -= node->NewKeyCount;
      target = half.node();
    }
  }
  // The entry keeps its key (the split node's former high key, now the new
  // node's) and points to the new node; the split node's separator goes in
  // front of it.
  int32_t live = target->NewKeyCount;
  keys_->SetChildNode(target->Entry(entry), right);
  MoveEntries(target, entry, entry + 1, live - entry);
  keys_->BuildTrunkKey(target->Entry(entry), separator, left);
  ++target->NewKeyCount;
  MarkNode(context, target);
  if (nearly_full) {
    bool sequential = keys_->IsMaxKey(node->HighKey()) && entry == live;
    int32_t code = SplitIndexNode(context, node, parent.block, sequential, new_block);
    if (code != kOk) return code;
  }
  MarkNode(context, node);
  return kOk;
}

int32_t CMemoryTableBTree::CollectRootChain(uint8_t level, uint32_t left, std::vector<uint32_t>& chain,
                                            std::vector<KeyConditionList>& separators) const {
  NodeGuard guard;
  uint32_t first = left;
  for (size_t steps = 0;; ++steps) {
    int32_t code = LoadNode(guard, first, level, kBtreeNodeNumberInvalid);
    if (code != kOk) return code;
    if (guard.node()->LeftLink == 0) break;
    if (steps > kMaxRootChain) return kInternalDataIncorrect;
    first = guard.node()->LeftLink;
  }
  for (uint32_t block = first; block != 0;) {
    if (chain.size() > kMaxRootChain) return kInternalDataIncorrect;
    int32_t code = LoadNode(guard, block, level, kBtreeNodeNumberInvalid);
    if (code != kOk) return code;
    const TableBTreeNode* node = guard.node();
    chain.push_back(block);
    separators.emplace_back();
    // The last node's maximal high key stays the maximal key (count 0).
    if (!keys_->IsMaxKey(node->HighKey())) {
      code = keys_->GetMultiKeyValue(node, node->HighKey(), level, separators.back());
      if (code != kOk) return code;
    }
    block = node->RightLink;
  }
  return kOk;
}

int32_t CMemoryTableBTree::FillNewRoot(TableBTreeNode* root, const std::vector<uint32_t>& chain,
                                       const std::vector<KeyConditionList>& separators) const {
  int32_t count = static_cast<int32_t>(chain.size());
  if (const BTreeNodeOperations* ops = keys_->OwnNodeOperations()) {
    for (int32_t i = 0; i < count; ++i) {
      const KeyConditionList* key = separators[i].count == 0 ? nullptr : &separators[i];
      int32_t code = ops->InsertNodeKey(root, i, key, chain[i]);
      if (code != kOk) return code == kOutOfMemory ? kInternalDataIncorrect : code;
    }
    return kOk;
  }
  if (count > root->Capacity) return kInternalDataIncorrect;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* entry = root->Entry(i);
    if (separators[i].count == 0) {
      keys_->SetChildNode(entry, chain[i]);
      keys_->WriteMaxKey(keys_->GetEntryKey(entry, root->Level));
    } else {
      keys_->BuildTrunkKey(entry, separators[i], chain[i]);
    }
  }
  root->NewKeyCount = count;
  return kOk;
}

int32_t CMemoryTableBTree::NewRoot(const TreeContext& context, uint8_t level, uint32_t left, uint32_t right) {
  // Usually the two halves of the old root; when an earlier root split
  // could not be finished, the level below is a longer chain and every node
  // of it gets its entry. All of it is read before the new block is taken.
  std::vector<uint32_t> chain;
  std::vector<KeyConditionList> separators;
  int32_t code = CollectRootChain(static_cast<uint8_t>(level - 1), left, chain, separators);
  if (code != kOk) return code;
  if (chain.size() < 2 || std::find(chain.begin(), chain.end(), right) == chain.end()) return kChildBlockNumberError;
  uint32_t block = 0;
  code = file_->AllocBlock(index_.index_id, level, &block);
  if (code != kOk) return code;
  NodeGuard guard;
  if (guard.Pin(file_, block, level) != kOk) return GiveBackBlock(block, kBtreeNodeNumberInvalid);
  TableBTreeNode* root = guard.node();
  keys_->InitNode(root, static_cast<uint16_t>(keys_->GetTrunkKeySize()), keys_->GetKeyAreaOffset(level), level);
  code = FillNewRoot(root, chain, separators);
  if (code == kOk) code = file_->SetRootBlock(index_.index_id, block);
  if (code != kOk) {
    guard.Release();
    return GiveBackBlock(block, code);
  }
  MarkNode(context, root);
  root_ = block;
  return kOk;
}

int32_t CMemoryTableBTree::Propagate(const TreeContext& context, TreePath& path, uint32_t split_block,
                                     uint32_t new_block) {
  uint8_t level = kLeafLevel;
  uint32_t left = split_block;
  uint32_t right = new_block;
  while (right != 0 && level < kTopLevel) {
    uint8_t up = static_cast<uint8_t>(level + 1);
    if (path.Node(up) == nullptr) return NewRoot(context, up, left, right);
    // The split node is still held by the path; its separator is its new
    // high key.
    const TableBTreeNode* split = path.Node(level);
    if (split == nullptr || path.guard[level].block != left) return kChildBlockNumberError;
    KeyConditionList separator;
    int32_t code = keys_->GetMultiKeyValue(split, split->HighKey(), level, separator);
    if (code != kOk) return code;
    uint32_t parent_right = 0;
    code = InsertTrunkStruct(context, path.guard[up], path.entry[up], separator, left, right, &parent_right);
    if (code != kOk) return code;
    left = path.guard[up].block;
    right = parent_right;
    level = up;
  }
  // A split of a top-level node leaves the new node as its right sibling
  // in the top-level chain.
  return kOk;
}

}  // namespace trelun
