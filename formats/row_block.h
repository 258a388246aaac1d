#pragma once
// The byte layout of a row block: the 76-byte BlockHeader, the table of
// 32-byte RecordSlot entries that grows upward from the header, and the data
// pieces, each a RowVersionHeader and its bytes, that grow downward from the
// block end. Memory data files and the block cache hold such blocks, and the
// persistence service saves them unchanged, so every width is stored format.
//
//   0 .. 75                BlockHeader
//   76 .. SlotEnd - 1      slot n (from 1) at 44 + 32 n
//   SlotEnd .. FreeEnd - 1 free gap
//   FreeEnd .. BlockSize   data pieces
#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr char kRowBlockTag[4] = {'Q', 'K', 'D', 'B'};
inline constexpr char kRowVersionTag[4] = {'Q', 'K', 'B', 'V'};

// Bytes 0..43 are common to every block kind; 44..75 belong to row blocks.
inline constexpr int32_t kCommonBlockHeaderSize = 44;
inline constexpr int32_t kRowBlockHeaderSize = 76;
inline constexpr int32_t kRecordSlotSize = 32;
inline constexpr int32_t kRowVersionHeaderSize = 16;
inline constexpr int32_t kPieceUnit = 32;
inline constexpr int32_t kMaxBlockRound = 15;

#pragma pack(push, 1)

struct BlockHeader {
  char Tag[4];                 // "QKDB"
  uint32_t BlockNumber;
  int64_t ChangeStamp;         // shared: newest stamp that changed the block
  int64_t BlockLockOwner;      // holder of the mutex or merge block lock
  int32_t BlockSize;
  int32_t HeaderSize;          // 44 when taken, 76 once a row block
  uint8_t BlockLockMode;       // 0 none, 2 mutex, 4 merge
  uint8_t FileNumber;
  uint8_t Dirty;               // shared: changed since the last save
  uint8_t ShareLockCount;      // 255 stands for 255 or more
  uint8_t BlockClass;          // 1 empty-block chain, 2 full-block chain
  uint8_t PreloadClass;        // index block kinds; 0 in row blocks
  uint8_t FlushCounter;
  uint8_t FlushQueued;
  uint32_t ObjectId;
  uint8_t SlotSize;            // always 32
  uint8_t Reserved45;
  uint16_t MigratedBytes;
  uint16_t NextSlotNumber;     // with BlockRound: one 32-bit word, see RoundWord
  uint16_t BlockRound;         // 0..15
  int32_t SlotEnd;
  int32_t FreeEnd;
  int32_t FirstFreeSlot;       // first entry of the free-slot chain, 0 = empty
  int32_t RecyclableBytes;
  int32_t ReserveEnd;          // 0 when not set
  uint32_t ChangeGuard;        // shared: changes inside the block, see block_change_guard.h; 0 on disk
};

struct RecordSlot {
  uint32_t SlotId;             // slot number bits 0..15, round bits 16..19
  uint8_t LockPending;
  uint8_t State;               // RecordState
  int16_t CheckValue;          // row token
  int32_t DataOffset;          // first data piece; 0 = no data
  int32_t DataLength;          // bytes of the whole row
  int64_t Link;                // by State: rollback id, new DataID or next free slot
  int64_t Stamp;               // last writer or row locker
};

struct RowVersionHeader {
  char Tag[4];                 // "QKBV"
  int32_t Capacity;
  int32_t Length;
  int32_t Next;                // continuation piece; 0 for the last
};

#pragma pack(pop)

static_assert(offsetof(BlockHeader, Tag) == 0);
static_assert(offsetof(BlockHeader, BlockNumber) == 4);
static_assert(offsetof(BlockHeader, ChangeStamp) == 8);
static_assert(offsetof(BlockHeader, BlockLockOwner) == 16);
static_assert(offsetof(BlockHeader, BlockSize) == 24);
static_assert(offsetof(BlockHeader, HeaderSize) == 28);
static_assert(offsetof(BlockHeader, BlockLockMode) == 32);
static_assert(offsetof(BlockHeader, FileNumber) == 33);
static_assert(offsetof(BlockHeader, Dirty) == 34);
static_assert(offsetof(BlockHeader, ShareLockCount) == 35);
static_assert(offsetof(BlockHeader, BlockClass) == 36);
static_assert(offsetof(BlockHeader, PreloadClass) == 37);
static_assert(offsetof(BlockHeader, FlushCounter) == 38);
static_assert(offsetof(BlockHeader, FlushQueued) == 39);
static_assert(offsetof(BlockHeader, ObjectId) == 40);
static_assert(offsetof(BlockHeader, SlotSize) == kCommonBlockHeaderSize);
static_assert(offsetof(BlockHeader, Reserved45) == 45);
static_assert(offsetof(BlockHeader, MigratedBytes) == 46);
static_assert(offsetof(BlockHeader, NextSlotNumber) == 48);
static_assert(offsetof(BlockHeader, BlockRound) == 50);
static_assert(offsetof(BlockHeader, SlotEnd) == 52);
static_assert(offsetof(BlockHeader, FreeEnd) == 56);
static_assert(offsetof(BlockHeader, FirstFreeSlot) == 60);
static_assert(offsetof(BlockHeader, RecyclableBytes) == 64);
static_assert(offsetof(BlockHeader, ReserveEnd) == 68);
static_assert(offsetof(BlockHeader, ChangeGuard) == 72);
static_assert(sizeof(BlockHeader) == kRowBlockHeaderSize);

static_assert(offsetof(RecordSlot, SlotId) == 0);
static_assert(offsetof(RecordSlot, LockPending) == 4);
static_assert(offsetof(RecordSlot, State) == 5);
static_assert(offsetof(RecordSlot, CheckValue) == 6);
static_assert(offsetof(RecordSlot, DataOffset) == 8);
static_assert(offsetof(RecordSlot, DataLength) == 12);
static_assert(offsetof(RecordSlot, Link) == 16);
static_assert(offsetof(RecordSlot, Stamp) == 24);
static_assert(sizeof(RecordSlot) == kRecordSlotSize);

static_assert(offsetof(RowVersionHeader, Tag) == 0);
static_assert(offsetof(RowVersionHeader, Capacity) == 4);
static_assert(offsetof(RowVersionHeader, Length) == 8);
static_assert(offsetof(RowVersionHeader, Next) == 12);
static_assert(sizeof(RowVersionHeader) == kRowVersionHeaderSize);

enum class RecordState : uint8_t { kLive = 0, kMigrated = 1, kDeleted = 2, kFree = 3 };

enum class BlockChainClass : uint8_t { kNone = 0, kEmptyBlocks = 1, kFullBlocks = 2 };

// The words at 48 and 50 read together: its bits 16..19 carry the round
// that a new slot's SlotId takes.
inline constexpr size_t kRoundWordOffset = offsetof(BlockHeader, NextSlotNumber);
inline constexpr uint32_t kSlotIdMask = 0xFFFFF;

// Slot n (from 1) lies at 44 + 32 n.
constexpr int64_t RecordSlotOffset(int64_t slot_number) {
  return kCommonBlockHeaderSize + kRecordSlotSize * slot_number;
}
static_assert(RecordSlotOffset(1) == kRowBlockHeaderSize);

// Bytes a first piece takes for n data bytes: header and data in 32-byte
// units, one unit more when n + 16 is already a multiple of 32.
constexpr int32_t FirstPieceSize(int32_t n) {
  return kPieceUnit * ((n + kRowVersionHeaderSize) / kPieceUnit + 1);
}
// A continuation piece that an update adds keeps one unit for growth.
constexpr int32_t ContinuationPieceSize(int32_t n) {
  return kPieceUnit * ((n + kRowVersionHeaderSize) / kPieceUnit + 2);
}
static_assert(FirstPieceSize(16) == 64 && FirstPieceSize(15) == 32);

}  // namespace trelun
