#pragma once
// The head of a block of a cached index file, as the index code reads and
// writes it: the common block header (BlockHeader) with the block lock in
// its lock-owner and lock-mode fields, and behind it the fields of a
// key-storage block. Stored format: every offset is fixed.
#include <cstddef>
#include <cstdint>

#include "formats/row_block.h"

namespace trelun {

// Lock states of an index block.
inline constexpr uint8_t kBlockLockFree = 0;
inline constexpr uint8_t kBlockLockShared = 1;
inline constexpr uint8_t kBlockLockExclusive = 2;

// The block kind of a key-storage block (tree nodes hold their level).
inline constexpr uint8_t kKeyStorageBlockKind = 5;
inline constexpr int32_t kKeyStorageDataStart = 56;
// The header size an index block is allocated with.
inline constexpr int32_t kIndexBlockHeaderSize = 44;

#pragma pack(push, 1)
struct IndexBlockHead {
  char Tag[4];             // "QKDB"
  uint32_t BlockNumber;
  int64_t NewestChange;    // largest transaction stamp that changed the block
  int64_t LockStamp;       // shared: time of the last grant; exclusive: the holder's stamp
  int32_t UsableEnd;
  int32_t DataStart;       // 56 in key-storage blocks
  uint8_t LockState;       // kBlockLock*
  uint8_t FileNumber;
  uint8_t Dirty;
  uint8_t ShareCount;
  uint8_t BlockClass;
  uint8_t BlockKind;       // 1 leaf, 2-4 trunk levels, 5 key storage
  uint8_t ChangeCounter;
  uint8_t Queued;          // handed to the flush queue
  uint32_t OwnerIndexId;   // key-storage blocks
  uint8_t Reserved44[4];
  int32_t UsedEnd;         // key-storage blocks: first byte not handed out
  int32_t PieceCount;      // key-storage blocks
};
#pragma pack(pop)

static_assert(offsetof(IndexBlockHead, BlockNumber) == 0x04);
static_assert(offsetof(IndexBlockHead, NewestChange) == 0x08);
static_assert(offsetof(IndexBlockHead, LockStamp) == 0x10);
static_assert(offsetof(IndexBlockHead, UsableEnd) == 0x18);
static_assert(offsetof(IndexBlockHead, DataStart) == 0x1C);
static_assert(offsetof(IndexBlockHead, LockState) == 0x20);
static_assert(offsetof(IndexBlockHead, FileNumber) == 0x21);
static_assert(offsetof(IndexBlockHead, Dirty) == 0x22);
static_assert(offsetof(IndexBlockHead, BlockKind) == 0x25);
static_assert(offsetof(IndexBlockHead, Queued) == 0x27);
static_assert(offsetof(IndexBlockHead, OwnerIndexId) == 0x28);
static_assert(offsetof(IndexBlockHead, UsedEnd) == 0x30);
static_assert(offsetof(IndexBlockHead, PieceCount) == 0x34);
static_assert(sizeof(IndexBlockHead) == 56);
// The lock fields are the common header's lock-owner and lock-mode fields.
static_assert(offsetof(IndexBlockHead, LockStamp) == offsetof(BlockHeader, BlockLockOwner));
static_assert(offsetof(IndexBlockHead, LockState) == offsetof(BlockHeader, BlockLockMode));
static_assert(offsetof(IndexBlockHead, Dirty) == offsetof(BlockHeader, Dirty));
static_assert(offsetof(IndexBlockHead, BlockKind) == offsetof(BlockHeader, PreloadClass));
static_assert(offsetof(IndexBlockHead, Queued) == offsetof(BlockHeader, FlushQueued));
static_assert(offsetof(IndexBlockHead, ChangeCounter) == offsetof(BlockHeader, FlushCounter));

inline IndexBlockHead* IndexHeadOf(uint8_t* data) { return reinterpret_cast<IndexBlockHead*>(data); }

// Sets up a fresh key-storage block for its owner (does not mark it).
void InitKeyBlock(uint8_t* data, uint32_t index_id);

// The change mark every block change ends with (the base form, without
// registration): dirty flag set, newest-change stamp raised to `stamp`
// (an older stamp leaves it).
inline void MarkBlockChanged(uint8_t* data, int64_t stamp) {
  IndexBlockHead* head = IndexHeadOf(data);
  head->Dirty = 1;
  if (stamp > head->NewestChange) head->NewestChange = stamp;
}

}  // namespace trelun
