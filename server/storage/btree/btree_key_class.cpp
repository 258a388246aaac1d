/*
 * Answers the tree's questions about a node's largest and smallest keys, its high key and whether
 * a scan needs the next leaf, without knowing how keys are stored. Comparisons go through the
 * virtual Compare and CompareLeaveKeyPtr of the concrete key class. IsContinueScan builds on
 * NodeMaxEntry and NodeMinEntry, which look only at the ends of the two sorted key areas. Nothing
 * here takes a lock or changes a node except InitNode.
 */
#include "server/storage/btree/btree_key_class.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t BTreeKeyClass::CompareMaxKey(const KeyConditionList& list, const TableBTreeNode* node, uint8_t search_mode,
                                     int32_t* result, int32_t last_column) const {
  if (!node->IsLeaf()) return kBtreeNodeTypeInvalid;
  int32_t bound_end = 0;
  int32_t last = last_column < 0 ? list.count - 1 : last_column;
  return Compare(list, node, node->HighKey(), search_mode, kLeafLevel, last, &bound_end, result);
}

void BTreeKeyClass::InitNode(TableBTreeNode* node, uint16_t entry_width, int32_t key_array_offset,
                             uint8_t level) const {
  InitNodeHeader(node, entry_width, key_array_offset, level);
  // A fresh node has no upper limit: HighKeyRises and NodeMaxEntry recognise this key through
  // IsMaxKey.
  WriteMaxKey(node->HighKey());
}

int32_t BTreeKeyClass::EstimateKeyCount(int32_t block_size) const {
  int32_t width = KeyWidth();
  if (width == 0) return 4;
  // With a block of 8192 and a width of 16, 819.2 / 16 is cut to 51; a key wider than a tenth of
  // the block gives 0.
  return static_cast<int32_t>(block_size * 0.1 / width);
}

// The sign of (entry a - entry b) of one node; 0 when a key cannot be read.
static int32_t EntrySign(const BTreeKeyClass& keys, const TableBTreeNode* node, int32_t a, int32_t b) {
  uint8_t level = node->Level;
  int32_t sign = 0;
  // Mode 0 keeps the DataID in the comparison, so equal values in different rows still have an
  // order.
  if (keys.CompareLeaveKeyPtr(node, keys.GetEntryKey(node->Entry(a), level), node,
                              keys.GetEntryKey(node->Entry(b), level), 0, &sign) != kOk) {
    return 0;
  }
  return sign;
}

int32_t BTreeKeyClass::NodeMaxEntry(const TableBTreeNode* node, bool skip_rightmost) const {
  if (node->IsEmpty()) return -1;
  if (skip_rightmost && IsMaxKey(node->HighKey())) return -1;
  // New keys rise with the entry number and old keys fall, so the maximum is either the last new
  // entry or the first old one.
  int32_t last_new = node->NewKeyCount - 1;
  if (node->OldKeyCount == 0) return last_new;
  int32_t old_max = OldAreaFirst(node);
  if (node->NewKeyCount == 0) return old_max;
  // An unreadable key gives sign 0, which selects the new-area entry.
  return EntrySign(*this, node, last_new, old_max) >= 0 ? last_new : old_max;
}

int32_t BTreeKeyClass::NodeMinEntry(const TableBTreeNode* node) const {
  if (node->IsEmpty()) return -1;
  if (node->OldKeyCount == 0) return 0;
  int32_t old_min = OldAreaLast(node);
  if (node->NewKeyCount == 0) return old_min;
  return EntrySign(*this, node, 0, old_min) <= 0 ? 0 : old_min;
}

bool BTreeKeyClass::HighKeyRises(const TableBTreeNode* from, const TableBTreeNode* to) const {
  if (IsMaxKey(from->HighKey()) || to->Level != from->Level) return false;
  int32_t sign = 0;
  // Equal high keys and a failed comparison both count as not rising.
  return CompareLeaveKeyPtr(to, to->HighKey(), from, from->HighKey(), 0, &sign) == 0 && sign > 0;
}

int32_t BTreeKeyClass::IsContinueScan(const KeyConditionList& list, const TableBTreeNode* leaf,
                                      uint8_t direction) const {
  if (!leaf->IsLeaf()) return 0;
  // This must precede the entry lookup, which would give -1 for an empty leaf.
  if (leaf->IsEmpty() || list.count <= 0) return 1;
  bool forward = direction == kScanForward;
  int32_t column = RangeColumn(list);
  uint8_t kind = list.items[column].kind;
  int32_t entry = forward ? NodeMaxEntry(leaf, false) : NodeMinEntry(leaf);
  const uint8_t* key = GetEntryKey(leaf->Entry(entry), kLeafLevel);
  // Two-sided ranges bound a forward scan by their high end.
  uint8_t mode = forward && IsTwoSidedKind(kind) ? kSearchModeUpper : kSearchModeLower;
  int32_t bound_end = 0;
  int32_t sign = 0;
  if (Compare(list, leaf, key, mode, kLeafLevel, column, &bound_end, &sign) != 0) return 1;
  // For a forward scan with v = 50 and M = 50 the sign is 0: kind 25 goes on, kind 24 stops.
  return ContinueScanBySign(kind, forward, sign);
}

}  // namespace trelun
