/*
 * Sets up index block headers, checks stored ones and measures how full a node is. The soundness
 * tests build on each other, shape first and key counts second. The fill tests use counts and
 * capacity unchecked, so they need a node that has passed both.
 */
#include "server/storage/btree/table_btree_node.h"

#include <cstring>

namespace trelun {

void InitNodeHeader(TableBTreeNode* node, uint16_t entry_width, int32_t key_array_offset, uint8_t level) {
  if (entry_width == 0) entry_width = kSmallestEntryWidth;
  node->KeyArrayOffset = key_array_offset;
  node->Level = level;
  node->OldKeyStamp = 0;
  node->EntryWidth = entry_width;
  node->SplitPending = 0;
  node->Reserved51 = 0;
  node->NewKeyCount = 0;
  node->OldKeyCount = 0;
  node->RightLink = 0;
  node->LeftLink = 0;
  // Rounds down, so the last entry ends inside the block: 16384 bytes, offset 100 and width 20
  // give 814 entries and 4 unused bytes.
  node->Capacity = (node->BlockSize - key_array_offset) / entry_width;
}

void WriteMetaKeyBlockHeader(uint8_t* block, int32_t owner) {
  auto* header = reinterpret_cast<MetaKeyBlockHeader*>(block);
  header->Owner = owner;
  header->FirstFreeByte = kMetaKeyDataStart;
  header->KeyArrayOffset = kMetaKeyDataStart;
  header->Reserved52 = 0;
  header->Level = kMetaKeyBlockLevel;
}

bool NodeShapeIsSound(const TableBTreeNode* node, int32_t block_size) {
  if (node->Level < kLeafLevel || node->Level > kTopLevel) return false;
  if (node->BlockSize <= 0 || node->BlockSize > block_size) return false;
  if (node->EntryWidth == 0) return false;
  if (node->KeyArrayOffset < kNodeHighKeyOffset || node->KeyArrayOffset > node->BlockSize) return false;
  if (node->Capacity < 0) return false;
  // In 64 bits, since a damaged capacity times the width could overflow 32 bits and seem to fit.
  int64_t end = node->KeyArrayOffset + static_cast<int64_t>(node->Capacity) * node->EntryWidth;
  return end <= node->BlockSize;
}

bool NodeHeaderIsSound(const TableBTreeNode* node, int32_t block_size) {
  if (!NodeShapeIsSound(node, block_size)) return false;
  if (node->NewKeyCount < 0 || node->OldKeyCount < 0) return false;
  if (static_cast<int64_t>(node->NewKeyCount) + node->OldKeyCount > node->Capacity) return false;
  // Inner nodes keep no old keys.
  return node->Level == kLeafLevel || node->OldKeyCount == 0;
}

static int32_t Keys(const TableBTreeNode* node) { return node->NewKeyCount + node->OldKeyCount; }

// The level of `a` picks the factor, the capacity of `b` the base: at capacity 100, leaves merge
// up to 80 keys together, inner nodes up to 40.
bool CanMergeNodes(const TableBTreeNode* a, const TableBTreeNode* b) {
  double limit = b->Capacity * (a->IsLeaf() ? 0.8 : 0.4);
  return static_cast<double>(Keys(a)) + Keys(b) <= limit;
}

// The bound is inclusive: a leaf of capacity 100 is underfilled at 20 keys, not at 21.
bool IsNodeUnderfilled(const TableBTreeNode* node) {
  return Keys(node) <= node->Capacity * (node->IsLeaf() ? 0.2 : 0.4);
}

bool IsNodeHalfEmpty(const TableBTreeNode* node) { return Keys(node) <= node->Capacity * 0.5; }

}  // namespace trelun
