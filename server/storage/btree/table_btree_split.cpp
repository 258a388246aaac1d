// Splitting a full node into itself and a new right sibling, and merging a
// node into its right neighbour.
#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {

namespace {

// Multi-column string keys split in the middle even when appended in order.
bool KeepsHalfOnSequentialSplit(uint8_t key_type) { return key_type == 16 || key_type == 18 || key_type == 25; }

// Makes two nodes of a level neighbours; either may be absent (no node,
// block 0).
void JoinLinks(TableBTreeNode* before, uint32_t before_block, TableBTreeNode* after, uint32_t after_block) {
  if (before != nullptr) before->RightLink = after_block;
  if (after != nullptr) after->LeftLink = before_block;
}

}  // namespace

int32_t CMemoryTableBTree::PlanSplit(const TableBTreeNode* node, bool sequential, SplitPlan& plan) const {
  int32_t live = node->NewKeyCount;
  int32_t old = node->OldKeyCount;
  int32_t capacity = node->Capacity;
  uint8_t level = node->Level;
  KeyConditionList split_key;
  AreaSearch search;
  search.search_kind = kSearchInsert;
  search.match_kind = kMatchAfter;
  if (live < old) {
    // Mostly old keys: the smaller half of them stays.
    int32_t stay = old / 2;
    if (old - stay < (capacity - 1) / 4) return kBtreeSplitKeyCount;
    plan.split_entry = capacity - stay;
    plan.old_first = node->OldAreaStart();
    plan.old_moved = old - stay;
    int32_t code = keys_->GetMultiKeyValue(node, keys_->GetEntryKey(node->Entry(plan.split_entry), level), level,
                                           split_key);
    if (code != kOk) return code;
    search.last_column = split_key.count - 1;
    search.area = kNewKeyArea;
    search.low = 0;
    search.high = live - 1;
    code = BinarySearchArea(split_key, node, search);
    if (code != kOk) return code;
    if (search.result > live || search.result > node->OldAreaStart()) {
      Trace("SplitIndexNode", kLogSearchingNEWKEYAreaDichotomy, 0, live - 1, search.result);
      return kBtreeSearchPosition;
    }
    plan.live_kept = search.result;
  } else {
    int32_t keep = live / 2;
    // Keys appended in order leave most live keys where they are, unless
    // the few moved would not relieve the leaf (about half its entries
    // are old keys): then it splits in half like any other.
    if (sequential && !KeepsHalfOnSequentialSplit(index_.key_type)) {
      const auto most = static_cast<int32_t>(live * 0.9);
      if (live - most >= (capacity - 1) / 18) keep = most;
    }
    int32_t moved = live - keep;
    if (keep < 1 || moved < 1 || (moved < (capacity - 1) / 4 && moved < (capacity - 1) / 18)) {
      return kBtreeSplitKeyCount;
    }
    plan.live_kept = keep;
    plan.split_entry = keep - 1;
    if (old > 0) {
      int32_t code = keys_->GetMultiKeyValue(node, keys_->GetEntryKey(node->Entry(plan.split_entry), level), level,
                                             split_key);
      if (code != kOk) return code;
      search.last_column = split_key.count - 1;
      search.area = kOldKeyArea;
      search.low = node->OldAreaStart();
      search.high = capacity - 1;
      code = BinarySearchArea(split_key, node, search);
      if (code != kOk) return code;
      int32_t p = search.result;
      if (p < node->OldAreaStart() - 1 || p < live - 1) {
        Trace("SplitIndexNode", kLogLocationOLDKEYAreaOutBoundsSearching, node->OldAreaStart(), capacity - 1, p, live);
        return kBtreeSearchPosition;
      }
      plan.old_first = node->OldAreaStart();
      plan.old_moved = p >= node->OldAreaStart() ? p - node->OldAreaStart() + 1 : 0;
    }
  }
  return kOk;
}

int32_t CMemoryTableBTree::SplitIndexNode(const TreeContext& context, TableBTreeNode* node, uint32_t block,
                                          bool sequential, uint32_t* new_block) const {
  NodeGuard right;
  int32_t code = SplitIntoNewNode(context, node, block, sequential, right);
  *new_block = right.block;
  return code;
}

int32_t CMemoryTableBTree::SplitIntoNewNode(const TreeContext& context, TableBTreeNode* node, uint32_t block,
                                            bool sequential, NodeGuard& right_guard) const {
  right_guard.Release();
  SplitPlan plan;
  int32_t code = PlanSplit(node, sequential, plan);
  if (code != kOk) return code;
  uint8_t level = node->Level;
  // The right sibling takes a new left link. It is read before anything
  // changes: a read that fails leaves the node whole and nothing allocated.
  uint32_t sibling = node->RightLink;
  NodeGuard sibling_guard;
  code = LoadNeighbour(sibling_guard, sibling, level);
  if (code != kOk) return code;

  uint32_t right_block = 0;
  code = file_->AllocBlock(index_.index_id, level, &right_block);
  if (code != kOk) return code;
  if (right_guard.Pin(file_, right_block, level) != kOk) return GiveBackBlock(right_block, kBtreeNodeNumberInvalid);
  TableBTreeNode* right = right_guard.node();
  keys_->InitNode(right, node->EntryWidth, node->KeyArrayOffset, level);
  right->SplitPending = 0;
  if (node->BlockNumber != block) {
    // The cache reused the node's block meanwhile: nothing was moved yet.
    right_guard.Release();
    return GiveBackBlock(right_block, kCacheExpired);
  }
  MoveSplitEntries(node, right, plan);
  JoinLinks(right, right_block, sibling_guard.node(), sibling);
  JoinLinks(node, block, right, right_block);
  if (sibling_guard.Holds()) MarkNode(context, sibling_guard.node());
  MarkNode(context, right);
  if ((keys_->IsMaxKey(right->HighKey()) && right->RightLink != 0) || keys_->IsMaxKey(node->HighKey())) {
    return kKeyIsNull;
  }
  return kOk;
}

void CMemoryTableBTree::MoveSplitEntries(TableBTreeNode* node, TableBTreeNode* right, const SplitPlan& plan) const {
  int32_t live = node->NewKeyCount;
  int32_t old = node->OldKeyCount;
  int32_t capacity = node->Capacity;
  node->SplitPending = 0;
  int32_t live_moved = live - plan.live_kept;
  std::memcpy(right->Entry(0), node->Entry(plan.live_kept), static_cast<size_t>(live_moved) * node->EntryWidth);
  ClearEntries(node, plan.live_kept, live_moved);
  if (plan.old_moved > 0) {
    std::memcpy(right->Entry(capacity - plan.old_moved), node->Entry(plan.old_first),
                static_cast<size_t>(plan.old_moved) * node->EntryWidth);
    ClearEntries(node, plan.old_first, plan.old_moved);
  }
  node->NewKeyCount = plan.live_kept;
  node->OldKeyCount = old - plan.old_moved;
  right->NewKeyCount = live_moved;
  right->OldKeyCount = plan.old_moved;
  right->OldKeyStamp = node->OldKeyStamp;
  // The moved keys bring the stamps of the transactions that changed them:
  // a writer older than those stamps must not leave the new node looking
  // untouched by them.
  right->ChangeStamp = std::max(right->ChangeStamp, node->ChangeStamp);
  keys_->SetMaxKey(right->HighKey(), node->HighKey(), true);
  keys_->SetMaxKey(node->HighKey(), keys_->GetEntryKey(node->Entry(plan.split_entry), node->Level), true);
}

int32_t CMemoryTableBTree::MergeNode(const TreeContext& context, NodeGuard& left_guard, NodeGuard& right_guard) const {
  TableBTreeNode* left = left_guard.node();
  TableBTreeNode* right = right_guard.node();
  if (left->Level != right->Level || left->EntryWidth != right->EntryWidth ||
      left->KeyArrayOffset != right->KeyArrayOffset || left->RightLink != right_guard.block ||
      right->LeftLink != left_guard.block) {
    return kInternalDataIncorrect;
  }
  // The left node leaves its level: the node before it, whose right link
  // changes, is read before any key moves, so a failed read changes nothing.
  uint8_t level = left->Level;
  uint32_t before_block = left->LeftLink;
  NodeGuard before;
  int32_t code = LoadNeighbour(before, before_block, level);
  if (code != kOk) return code;
  code = MoveKeysIntoRight(left, right);
  if (code != kOk) return code;
  // The surviving node holds the left node's keys and their stamps now.
  right->ChangeStamp = std::max(right->ChangeStamp, left->ChangeStamp);
  JoinLinks(before.node(), before_block, right, right_guard.block);
  if (before.Holds()) MarkNode(context, before.node());
  MarkNode(context, right);
  uint32_t left_block = left_guard.block;
  left_guard.Release();
  return FreeNodeBlock(left_block);
}

int32_t CMemoryTableBTree::MoveKeysIntoRight(TableBTreeNode* left, TableBTreeNode* right) const {
  if (const BTreeNodeOperations* ops = keys_->OwnNodeOperations()) {
    int32_t code = ops->MergeNodes(left, right);
    return code == kOutOfMemory ? kBtreeDataCountIncorrect : code;
  }
  // Checked before anything is copied: a merge that does not fit leaves
  // both nodes as they were.
  if (left->Capacity != right->Capacity) return kInternalDataIncorrect;
  if (static_cast<int64_t>(left->KeyCount()) + right->KeyCount() > right->Capacity) {
    Trace("MergeNode", kLogMergeOperationCausesBlockDataVolume,
          left->OldKeyCount + right->OldKeyCount, left->NewKeyCount + right->NewKeyCount, right->Capacity);
    return kBtreeDataCountIncorrect;
  }
  uint16_t width = left->EntryWidth;
  int32_t capacity = right->Capacity;
  std::memcpy(left->Entry(left->NewKeyCount), right->Entry(0), static_cast<size_t>(right->NewKeyCount) * width);
  if (right->OldKeyCount > 0) {
    // The right node's old keys are the larger ones: lower entry numbers.
    std::memcpy(left->Entry(left->OldAreaStart() - right->OldKeyCount), right->Entry(right->OldAreaStart()),
                static_cast<size_t>(right->OldKeyCount) * width);
  }
  left->NewKeyCount += right->NewKeyCount;
  left->OldKeyCount += right->OldKeyCount;
  std::memcpy(right->Entry(0), left->Entry(0), static_cast<size_t>(capacity) * width);
  right->NewKeyCount = left->NewKeyCount;
  right->OldKeyCount = left->OldKeyCount;
  right->OldKeyStamp = std::max(right->OldKeyStamp, left->OldKeyStamp);
  return kOk;
}

int32_t CMemoryTableBTree::FreeNodeBlock(uint32_t block) const {
  if (index_.block_map != nullptr) index_.block_map->Remove(block);
  return file_->FreeBlock(index_.index_id, block);
}

int32_t CMemoryTableBTree::GiveBackBlock(uint32_t block, int32_t failure) const {
  int32_t freed = FreeNodeBlock(block);
  return freed != kOk ? freed : failure;
}

int32_t CMemoryTableBTree::LoadNeighbour(NodeGuard& guard, uint32_t block, uint8_t level) const {
  if (block == 0) return kOk;
  return LoadNode(guard, block, level, kBtreeNodeNumberInvalid);
}

int32_t CMemoryTableBTree::UnlinkAndFreeNode(const TreeContext& context, uint32_t block, uint8_t level) const {
  uint32_t left = 0;
  uint32_t right = 0;
  {
    NodeGuard guard;
    int32_t code = LoadNode(guard, block, level, kBtreeNodeNumberInvalid);
    if (code != kOk) return code;
    left = guard.node()->LeftLink;
    right = guard.node()->RightLink;
  }
  // Both neighbours are read before either link changes: a failed read
  // leaves the level's links as they were.
  NodeGuard before;
  NodeGuard after;
  int32_t code = LoadNeighbour(before, left, level);
  if (code == kOk) code = LoadNeighbour(after, right, level);
  if (code != kOk) return code;
  JoinLinks(before.node(), left, after.node(), right);
  if (before.Holds()) MarkNode(context, before.node());
  if (after.Holds()) MarkNode(context, after.node());
  return FreeNodeBlock(block);
}

}  // namespace trelun
