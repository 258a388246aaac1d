#pragma once
// The node of the disk index inside its index block. It shares the table
// node's offsets 0-51 and 56-71 (TableBTreeNode); at 52 it keeps the top
// of its key data area instead of a capacity, and at 72 the offset of the
// record of its largest key. Fixed-width entries follow at 74: the
// new-key area in ascending key order, right behind it the old-key area
// in descending order. Key records (disk_key_record.h) are packed from the
// node's end downward, so the free room lies between the last entry and
// the free-space top.
//   leaf entry:  2-byte record offset (never 0)
//   inner entry: 2-byte record offset (0: no upper bound), 4-byte child
#include <cstddef>
#include <cstdint>

#include "server/storage/btree/table_btree_node.h"

namespace trelun {

inline constexpr int32_t kDiskEntryArrayOffset = 74;
inline constexpr uint16_t kDiskLeafEntryWidth = 2;
inline constexpr uint16_t kDiskTrunkEntryWidth = 6;

#pragma pack(push, 1)

struct DiskIndexNode {
  char Tag[4];
  uint32_t BlockNumber;
  int64_t ChangeStamp;
  int64_t BlockLockOwner;
  int32_t BlockSize;         // the end of the key data area
  int32_t KeyArrayOffset;    // 74
  uint8_t BlockLockMode;
  uint8_t FileNumber;
  uint8_t Saved;
  uint8_t ShareLockCount;
  uint8_t BlockClass;
  uint8_t Level;
  uint8_t FlushCounter;
  uint8_t FlushQueued;
  int64_t OldKeyStamp;
  uint16_t EntryWidth;       // 2 in leaves, 6 in inner nodes
  uint8_t SplitPending;
  uint8_t Reserved51;
  uint16_t FreeTop;          // lowest byte of the key data area
  uint16_t Reserved54;
  int32_t NewKeyCount;
  int32_t OldKeyCount;
  uint32_t RightLink;
  uint32_t LeftLink;
  uint16_t MaxKey;           // record of the node's largest key; 0 the maximal key

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
  uint8_t* Entry(int32_t i) { return Bytes() + KeyArrayOffset + static_cast<int64_t>(i) * EntryWidth; }
  const uint8_t* Entry(int32_t i) const { return Bytes() + KeyArrayOffset + static_cast<int64_t>(i) * EntryWidth; }
  bool IsLeaf() const { return Level == kLeafLevel; }
  int32_t OldAreaFirst() const { return NewKeyCount; }
  int32_t OldAreaLast() const { return NewKeyCount + OldKeyCount - 1; }
  int32_t EntryEnd() const { return NewKeyCount + OldKeyCount; }
};

#pragma pack(pop)

static_assert(sizeof(DiskIndexNode) == kDiskEntryArrayOffset);
static_assert(offsetof(DiskIndexNode, BlockNumber) == offsetof(TableBTreeNode, BlockNumber));
static_assert(offsetof(DiskIndexNode, ChangeStamp) == offsetof(TableBTreeNode, ChangeStamp));
static_assert(offsetof(DiskIndexNode, BlockSize) == offsetof(TableBTreeNode, BlockSize));
static_assert(offsetof(DiskIndexNode, KeyArrayOffset) == offsetof(TableBTreeNode, KeyArrayOffset));
static_assert(offsetof(DiskIndexNode, FileNumber) == offsetof(TableBTreeNode, FileNumber));
static_assert(offsetof(DiskIndexNode, Saved) == offsetof(TableBTreeNode, Saved));
static_assert(offsetof(DiskIndexNode, Level) == offsetof(TableBTreeNode, Level));
static_assert(offsetof(DiskIndexNode, OldKeyStamp) == offsetof(TableBTreeNode, OldKeyStamp));
static_assert(offsetof(DiskIndexNode, EntryWidth) == offsetof(TableBTreeNode, EntryWidth));
static_assert(offsetof(DiskIndexNode, SplitPending) == offsetof(TableBTreeNode, SplitPending));
static_assert(offsetof(DiskIndexNode, FreeTop) == 52);
static_assert(offsetof(DiskIndexNode, NewKeyCount) == offsetof(TableBTreeNode, NewKeyCount));
static_assert(offsetof(DiskIndexNode, OldKeyCount) == offsetof(TableBTreeNode, OldKeyCount));
static_assert(offsetof(DiskIndexNode, RightLink) == offsetof(TableBTreeNode, RightLink));
static_assert(offsetof(DiskIndexNode, LeftLink) == offsetof(TableBTreeNode, LeftLink));
static_assert(offsetof(DiskIndexNode, MaxKey) == kNodeHighKeyOffset);

inline DiskIndexNode* AsDiskNode(uint8_t* block) { return reinterpret_cast<DiskIndexNode*>(block); }
inline const DiskIndexNode* AsDiskNode(const uint8_t* block) { return reinterpret_cast<const DiskIndexNode*>(block); }
// The same block seen through the tree's common header fields.
inline DiskIndexNode* AsDiskNode(TableBTreeNode* node) { return reinterpret_cast<DiskIndexNode*>(node); }
inline const DiskIndexNode* AsDiskNode(const TableBTreeNode* node) {
  return reinterpret_cast<const DiskIndexNode*>(node);
}
inline const TableBTreeNode* AsTreeNode(const DiskIndexNode* node) {
  return reinterpret_cast<const TableBTreeNode*>(node);
}

// An empty node: no keys, no neighbours, the maximal key as its largest.
// The block size must already be in the node; the split flag stays.
void InitDiskNode(DiskIndexNode* node, uint16_t entry_width, uint8_t level);
// Bytes between the last entry and the free-space top; 0 when the header
// is not sound.
int32_t DiskFreeSpace(const DiskIndexNode* node);
// True when counts, widths and the free-space top keep every entry and the
// key data area inside the block.
bool DiskNodeIsSound(const DiskIndexNode* node, int32_t block_size);
// The fields a leaf keeps while it lives (block size, entry array, entry
// width), which a reader may check before it locks the leaf; the key
// counts and the free-space top change under the leaf's lock.
bool DiskNodeShapeIsSound(const DiskIndexNode* node, int32_t block_size);
// A record offset that may be read: inside the key data area.
bool IsDiskRecordOffset(const DiskIndexNode* node, uint16_t offset);

// Fill tests, by bytes used.
bool CanMergeDiskNodes(const DiskIndexNode* left, const DiskIndexNode* right);
bool IsDiskNodeUnderfilled(const DiskIndexNode* node);
bool IsDiskNodeHalfEmpty(const DiskIndexNode* node);

}  // namespace trelun
