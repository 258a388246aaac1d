#pragma once
// The byte layout of a B-tree node inside its 16 KiB index block. The first
// 40 bytes are the common block header (BlockHeader); the node's own fields
// follow from offset 40, then the node's high key, then the key array. The
// persistence service writes these blocks to the index file unchanged, so
// every offset here is stored format.
//
//   0 .. 39                        block header (tag, number, stamps, flags)
//   40 .. 71                       node fields
//   72 .. 72 + key width - 1       high key
//   KeyArrayOffset ..              entries: NEWKEY AREA from entry 0 upward,
//                                  OLDKEY AREA from entry capacity - 1 down
#include <cstddef>
#include <cstdint>

#include "formats/row_block.h"

namespace trelun {

inline constexpr uint8_t kLeafLevel = 1;
inline constexpr uint8_t kTopLevel = 4;
// A block whose level byte holds this is a meta-key block, not a node.
inline constexpr uint8_t kMetaKeyBlockLevel = 5;
inline constexpr int32_t kNodeHighKeyOffset = 72;
inline constexpr uint16_t kSmallestEntryWidth = 4;

// Key areas of a node.
inline constexpr uint8_t kNewKeyArea = 1;
inline constexpr uint8_t kOldKeyArea = 2;

#pragma pack(push, 1)

struct TableBTreeNode {
  // Shared with BlockHeader.
  char Tag[4];
  uint32_t BlockNumber;
  int64_t ChangeStamp;       // newest transaction stamp that changed the node
  int64_t BlockLockOwner;
  int32_t BlockSize;         // the capacity is computed from it
  int32_t KeyArrayOffset;    // where entry 0 begins
  uint8_t BlockLockMode;
  uint8_t FileNumber;
  uint8_t Saved;             // 1 while changes are not handed over for saving
  uint8_t ShareLockCount;
  uint8_t BlockClass;
  uint8_t Level;             // 0 not set up, 1 leaf, 2 .. 4 inner levels
  uint8_t FlushCounter;
  uint8_t FlushQueued;
  // The node's own fields.
  int64_t OldKeyStamp;       // newest deletion that moved a key to the OLDKEY AREA
  uint16_t EntryWidth;
  uint8_t SplitPending;      // a writer under a shared index lock found it nearly full
  uint8_t Reserved51;
  int32_t Capacity;          // entries that fit in the key array
  int32_t NewKeyCount;
  int32_t OldKeyCount;
  uint32_t RightLink;        // 0 for the last node of its level
  uint32_t LeftLink;         // 0 for the first node of its level

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
  uint8_t* HighKey() { return Bytes() + kNodeHighKeyOffset; }
  const uint8_t* HighKey() const { return Bytes() + kNodeHighKeyOffset; }
  uint8_t* Entry(int32_t i) { return Bytes() + KeyArrayOffset + static_cast<int64_t>(i) * EntryWidth; }
  const uint8_t* Entry(int32_t i) const { return Bytes() + KeyArrayOffset + static_cast<int64_t>(i) * EntryWidth; }
  bool IsLeaf() const { return Level == kLeafLevel; }
  int32_t LastEntryIndex() const { return Capacity - 1; }
  int32_t OldAreaStart() const { return Capacity - OldKeyCount; }
  int32_t KeyCount() const { return NewKeyCount + OldKeyCount; }
  int32_t FreeEntries() const { return Capacity - KeyCount(); }
  bool IsEmpty() const { return KeyCount() == 0; }
};

// The header the meta-key block classes write; it shares the node's
// KeyArrayOffset and Level bytes, which tell a meta-key block from a node.
struct MetaKeyBlockHeader {
  uint8_t Common[28];
  int32_t KeyArrayOffset;    // 56
  uint8_t Common32[5];
  uint8_t Level;             // kMetaKeyBlockLevel
  uint8_t Common38[2];
  int32_t Owner;
  uint8_t Reserved44[4];
  uint32_t FirstFreeByte;    // 56
  int32_t Reserved52;        // 0
};

#pragma pack(pop)

static_assert(sizeof(TableBTreeNode) == kNodeHighKeyOffset);
static_assert(offsetof(TableBTreeNode, Tag) == offsetof(BlockHeader, Tag));
static_assert(offsetof(TableBTreeNode, BlockNumber) == offsetof(BlockHeader, BlockNumber));
static_assert(offsetof(TableBTreeNode, ChangeStamp) == offsetof(BlockHeader, ChangeStamp));
static_assert(offsetof(TableBTreeNode, BlockLockOwner) == offsetof(BlockHeader, BlockLockOwner));
static_assert(offsetof(TableBTreeNode, BlockSize) == offsetof(BlockHeader, BlockSize));
static_assert(offsetof(TableBTreeNode, KeyArrayOffset) == offsetof(BlockHeader, HeaderSize));
static_assert(offsetof(TableBTreeNode, BlockLockMode) == offsetof(BlockHeader, BlockLockMode));
static_assert(offsetof(TableBTreeNode, FileNumber) == offsetof(BlockHeader, FileNumber));
static_assert(offsetof(TableBTreeNode, Saved) == offsetof(BlockHeader, Dirty));
static_assert(offsetof(TableBTreeNode, ShareLockCount) == offsetof(BlockHeader, ShareLockCount));
static_assert(offsetof(TableBTreeNode, BlockClass) == offsetof(BlockHeader, BlockClass));
static_assert(offsetof(TableBTreeNode, Level) == offsetof(BlockHeader, PreloadClass));
static_assert(offsetof(TableBTreeNode, FlushCounter) == offsetof(BlockHeader, FlushCounter));
static_assert(offsetof(TableBTreeNode, FlushQueued) == offsetof(BlockHeader, FlushQueued));
static_assert(offsetof(TableBTreeNode, Tag) == 0);
static_assert(offsetof(TableBTreeNode, BlockNumber) == 4);
static_assert(offsetof(TableBTreeNode, ChangeStamp) == 8);
static_assert(offsetof(TableBTreeNode, BlockSize) == 24);
static_assert(offsetof(TableBTreeNode, KeyArrayOffset) == 28);
static_assert(offsetof(TableBTreeNode, FileNumber) == 33);
static_assert(offsetof(TableBTreeNode, Saved) == 34);
static_assert(offsetof(TableBTreeNode, Level) == 37);
static_assert(offsetof(TableBTreeNode, OldKeyStamp) == 40);
static_assert(offsetof(TableBTreeNode, EntryWidth) == 48);
static_assert(offsetof(TableBTreeNode, SplitPending) == 50);
static_assert(offsetof(TableBTreeNode, Capacity) == 52);
static_assert(offsetof(TableBTreeNode, NewKeyCount) == 56);
static_assert(offsetof(TableBTreeNode, OldKeyCount) == 60);
static_assert(offsetof(TableBTreeNode, RightLink) == 64);
static_assert(offsetof(TableBTreeNode, LeftLink) == 68);

static_assert(sizeof(MetaKeyBlockHeader) == 56);
static_assert(offsetof(MetaKeyBlockHeader, KeyArrayOffset) == 28);
static_assert(offsetof(MetaKeyBlockHeader, Level) == 37);
static_assert(offsetof(MetaKeyBlockHeader, Owner) == 40);
static_assert(offsetof(MetaKeyBlockHeader, FirstFreeByte) == 48);
static_assert(offsetof(MetaKeyBlockHeader, Reserved52) == 52);

inline constexpr int32_t kMetaKeyDataStart = 56;

inline TableBTreeNode* AsNode(uint8_t* block) { return reinterpret_cast<TableBTreeNode*>(block); }

// Writes the header fields of a node that holds no keys yet (the key
// class then writes its maximal key as high key). The block size must
// already be in the node; a width of 0 is taken as 4.
void InitNodeHeader(TableBTreeNode* node, uint16_t entry_width, int32_t key_array_offset, uint8_t level);

// Makes the block a meta-key block owned by `owner`.
void WriteMetaKeyBlockHeader(uint8_t* block, int32_t owner);

// True when the stored counts, widths and offsets keep every entry inside
// the block: the tree checks each node it reads before it trusts them.
bool NodeHeaderIsSound(const TableBTreeNode* node, int32_t block_size);
// The same without the key counts.
bool NodeShapeIsSound(const TableBTreeNode* node, int32_t block_size);

// Fill tests (keys counted over both areas).
bool CanMergeNodes(const TableBTreeNode* a, const TableBTreeNode* b);
bool IsNodeUnderfilled(const TableBTreeNode* node);
bool IsNodeHalfEmpty(const TableBTreeNode* node);

}  // namespace trelun
