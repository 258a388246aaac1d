#pragma once
// The byte layout of the block cache region "Global\CacheBuffer", shared by
// the server and the persistence service. Every reference inside it is a
// byte offset from the start of the mapping; cache block b lies at
// b x 16384.
//
//   offset / block       content
//   0 .. 5223            CacheBufferHeader
//   5224                 table data flush ring (128 FlushQueueEntry)
//   11368                index flush ring (128 FlushQueueEntry)
//   17512                timestamp staging table (32 StagingRecord)
//   17576                header staging table (16 StagingRecord)
//   17608 .. 32743       load slot area (473 LoadSlot)
//   block 2 ..           next-block table: one uint32 per block index
//   first free .. last   cache blocks, all first linked into the free chain
//   FIFO start .. end    the FIFO area
//   end .. total         the reserved tail (393216 bytes)
//
// Little-endian, packed. The persistence service creates and formats it
// (storage_service/cache/); the server attaches once the load state has
// left 1.
#include <cstddef>
#include <cstdint>

#include "formats/load_slot.h"

namespace trelun::formats {

inline constexpr const char* kCacheRegionName = "Global\\CacheBuffer";
inline constexpr char kCacheRegionTag[4] = {'C', 'C', 'D', 'D'};

inline constexpr int64_t kCacheBlockSize = 16384;
inline constexpr int32_t kCacheHeaderBlocks = 2;
inline constexpr int64_t kCacheHeaderBlocksEnd = kCacheHeaderBlocks * kCacheBlockSize;  // 32768
inline constexpr uint32_t kNextBlockEntriesPerBlock = 4096;
inline constexpr int64_t kCacheReservedTail = 393216;
inline constexpr int32_t kCacheFileNumbers = 256;

inline constexpr int32_t kFlushRingEntries = 128;
inline constexpr int32_t kTableFlushRingOffset = 5224;
inline constexpr int32_t kIndexFlushRingOffset = 11368;
inline constexpr int32_t kStampStagingOffset = 17512;
inline constexpr int32_t kStampStagingRecords = 32;
inline constexpr int32_t kHeaderStagingOffset = 17576;
inline constexpr int32_t kHeaderStagingRecords = 16;
inline constexpr int32_t kLoadSlotAreaOffset = 17608;
// As many 32-byte slots as fit between the area's start and the end of the
// header blocks: no slot of the area reaches into the next-block table.
inline constexpr int32_t kLoadSlotAreaCapacity =
    static_cast<int32_t>((kCacheHeaderBlocksEnd - kLoadSlotAreaOffset) / kLoadSlotSize);

// The smallest cache the service starts with, in MB.
inline constexpr int32_t kMinimumCacheMegabytes = 32;

enum class CacheLoadState : uint8_t { kReady = 0, kLoading = 1, kFailed = 255 };

#pragma pack(push, 1)

// A record of a staging table: {busy byte, index}.
struct StagingRecord {
  uint8_t Busy;
  uint8_t Index;
};

struct CacheBufferHeader {
  char Tag[4];                  // "CCDD"
  uint8_t LoadState;            // CacheLoadState
  uint8_t HeaderBlockCount;     // 2: the next-block table starts at this block
  uint8_t TableRingWritePos;    // server
  uint8_t TableRingReadPos;     // persistence service
  uint8_t IndexRingWritePos;    // server
  uint8_t IndexRingReadPos;     // persistence service
  uint8_t NextCopySlot;
  uint8_t reserved11;
  uint8_t FreeLoadGroup;        // file number heading the released groups; 0 ends
  uint8_t NextTableListSlot;
  uint8_t NextIndexListSlot;
  uint8_t reserved15;
  uint32_t FileHeadBlock[kCacheFileNumbers];   // header block per file number, 0 = none
  FileLoadRing LoadGroups[kCacheFileNumbers];  // load slot group per file number
  int32_t LoadSlotCapacity;     // slots of the load slot area
  int32_t LoadSlotsFree;        // of those, not yet given to a group
  uint32_t LoadBlock;           // cache block being carved into load slots, 0 = none
  uint32_t LoadBlockUsed;       // bytes of it given out
  int32_t FreeBlockHead;        // first block of the free chain, 0 = empty
  uint32_t LastBlock;           // last block index d
  int32_t NextBlockEntriesPerBlock;
  int32_t ReservedTailSize;
  int32_t LoadSlotAreaOffset;
  int32_t TableRingOffset;
  int32_t IndexRingOffset;
  int32_t HeaderStagingOffset;
  int32_t StampStagingOffset;
  int32_t reserved5188;
  int64_t FifoSize;
  int64_t TotalSize;
  int64_t FifoStart;
  int64_t FifoEnd;
};

#pragma pack(pop)

static_assert(sizeof(StagingRecord) == 2);
static_assert(offsetof(CacheBufferHeader, Tag) == 0);
static_assert(offsetof(CacheBufferHeader, LoadState) == 4);
static_assert(offsetof(CacheBufferHeader, HeaderBlockCount) == 5);
static_assert(offsetof(CacheBufferHeader, TableRingWritePos) == 6);
static_assert(offsetof(CacheBufferHeader, TableRingReadPos) == 7);
static_assert(offsetof(CacheBufferHeader, IndexRingWritePos) == 8);
static_assert(offsetof(CacheBufferHeader, IndexRingReadPos) == 9);
static_assert(offsetof(CacheBufferHeader, NextCopySlot) == 10);
static_assert(offsetof(CacheBufferHeader, FreeLoadGroup) == 12);
static_assert(offsetof(CacheBufferHeader, NextTableListSlot) == 13);
static_assert(offsetof(CacheBufferHeader, NextIndexListSlot) == 14);
static_assert(offsetof(CacheBufferHeader, FileHeadBlock) == 16);
static_assert(offsetof(CacheBufferHeader, LoadGroups) == 1040);
static_assert(offsetof(CacheBufferHeader, LoadSlotCapacity) == 5136);
static_assert(offsetof(CacheBufferHeader, LoadSlotsFree) == 5140);
static_assert(offsetof(CacheBufferHeader, LoadBlock) == 5144);
static_assert(offsetof(CacheBufferHeader, LoadBlockUsed) == 5148);
static_assert(offsetof(CacheBufferHeader, FreeBlockHead) == 5152);
static_assert(offsetof(CacheBufferHeader, LastBlock) == 5156);
static_assert(offsetof(CacheBufferHeader, NextBlockEntriesPerBlock) == 5160);
static_assert(offsetof(CacheBufferHeader, ReservedTailSize) == 5164);
static_assert(offsetof(CacheBufferHeader, LoadSlotAreaOffset) == 5168);
static_assert(offsetof(CacheBufferHeader, TableRingOffset) == 5172);
static_assert(offsetof(CacheBufferHeader, IndexRingOffset) == 5176);
static_assert(offsetof(CacheBufferHeader, HeaderStagingOffset) == 5180);
static_assert(offsetof(CacheBufferHeader, StampStagingOffset) == 5184);
static_assert(offsetof(CacheBufferHeader, FifoSize) == 5192);
static_assert(offsetof(CacheBufferHeader, TotalSize) == 5200);
static_assert(offsetof(CacheBufferHeader, FifoStart) == 5208);
static_assert(offsetof(CacheBufferHeader, FifoEnd) == 5216);
static_assert(sizeof(CacheBufferHeader) == kTableFlushRingOffset);
static_assert(kLoadSlotAreaCapacity == 473);
static_assert(kTableFlushRingOffset + kFlushRingEntries * 48 == kIndexFlushRingOffset);
static_assert(kIndexFlushRingOffset + kFlushRingEntries * 48 == kStampStagingOffset);
static_assert(kStampStagingOffset + kStampStagingRecords * 2 == kHeaderStagingOffset);
static_assert(kHeaderStagingOffset + kHeaderStagingRecords * 2 == kLoadSlotAreaOffset);

// The sizes a cache of a given size and LRU percentage is laid out with.
struct CacheRegionLayout {
  int64_t total_size = 0;
  int64_t fifo_size = 0;
  int64_t fifo_start = 0;  // total - tail - FIFO
  int64_t fifo_end = 0;    // total - tail
  uint32_t last_block = 0; // d: the last cache block before the FIFO
  uint32_t first_free_block = 0;  // after the header and the next-block table
};

// The layout of a total size with a FIFO size; false when the region is too
// small to hold the header, the next-block table and one free block.
bool LayoutOfSizes(int64_t total_size, int64_t fifo_size, CacheRegionLayout* layout);
// Cache size in MB and LRU percentage, as configured.
bool LayoutOfCache(int32_t cache_megabytes, int32_t lru_percent, CacheRegionLayout* layout);

}  // namespace trelun::formats
