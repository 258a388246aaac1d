/*
 * Resets a node header to the empty state and judges stored headers by arithmetic on their own
 * fields. Entries grow upward from offset 74 while records grow downward to FreeTop, and the gap
 * between the two drives the fill tests. The full soundness test begins with the shape test and
 * then adds the counts and FreeTop.
 */
#include "server/storage/btree/disk_index_node.h"

namespace trelun {

void InitDiskNode(DiskIndexNode* node, uint16_t entry_width, uint8_t level) {
  node->KeyArrayOffset = kDiskEntryArrayOffset;
  node->Level = level;
  node->OldKeyStamp = 0;
  node->EntryWidth = entry_width;
  // FreeTop has 16 bits, so a 65536-byte block would wrap to 0; it starts at 65534 instead, while
  // 8192 stays 8192.
  node->FreeTop = (node->BlockSize & 0xFFFF) == 0 ? 0xFFFE : static_cast<uint16_t>(node->BlockSize);
  node->Reserved54 = 0;
  node->NewKeyCount = 0;
  node->OldKeyCount = 0;
  node->RightLink = 0;
  node->LeftLink = 0;
  node->MaxKey = 0;
}

int32_t DiskFreeSpace(const DiskIndexNode* node) {
  int64_t entries_end = node->KeyArrayOffset + static_cast<int64_t>(node->EntryEnd()) * node->EntryWidth;
  int64_t free = static_cast<int64_t>(node->FreeTop) - entries_end;
  return free < 0 ? 0 : static_cast<int32_t>(free);
}

bool DiskNodeShapeIsSound(const DiskIndexNode* node, int32_t block_size) {
  if (node->BlockSize != block_size || node->KeyArrayOffset != kDiskEntryArrayOffset) return false;
  if (node->EntryWidth != kDiskLeafEntryWidth && node->EntryWidth != kDiskTrunkEntryWidth) return false;
  return (node->EntryWidth == kDiskLeafEntryWidth) == node->IsLeaf();
}

bool DiskNodeIsSound(const DiskIndexNode* node, int32_t block_size) {
  if (!DiskNodeShapeIsSound(node, block_size)) return false;
  if (node->FreeTop > block_size || node->FreeTop < node->KeyArrayOffset) return false;
  if (node->NewKeyCount < 0 || node->OldKeyCount < 0) return false;
  // The counts are widened before they are added, so two huge stored counts cannot overflow into a
  // small sum.
  int64_t entries_end = node->KeyArrayOffset + static_cast<int64_t>(node->NewKeyCount + static_cast<int64_t>(node->OldKeyCount)) * node->EntryWidth;
  return entries_end <= node->FreeTop;
}

bool IsDiskRecordOffset(const DiskIndexNode* node, uint16_t offset) {
  // Offset 0 fails here, and two bytes must remain for the record's length field.
  return offset >= node->FreeTop && offset >= node->KeyArrayOffset && offset + 2 <= node->BlockSize;
}

static int32_t UsedBytes(const DiskIndexNode* node) {
  return node->BlockSize - node->KeyArrayOffset - DiskFreeSpace(node);
}

bool CanMergeDiskNodes(const DiskIndexNode* left, const DiskIndexNode* right) {
  // With 8192-byte blocks the two nodes together may use at most 4915 bytes.
  return UsedBytes(left) + UsedBytes(right) < 0.6 * right->BlockSize;
}

bool IsDiskNodeUnderfilled(const DiskIndexNode* node) { return DiskFreeSpace(node) > 0.6 * node->BlockSize; }

bool IsDiskNodeHalfEmpty(const DiskIndexNode* node) { return DiskFreeSpace(node) > 0.5 * node->BlockSize; }

}  // namespace trelun
