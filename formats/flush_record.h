#pragma once
// What a header collection hands to the flush writer, and the copy area at
// the end of the cache region that carries snapshots and open-transaction
// lists to the persistence service.
//
//   copy area (fifoEnd .. total)
//   + 0                  16 copy slots of 16384 bytes (header, extension
//                        header or Map block snapshots)
//   + 262144             32 list slots of 4096 bytes (open-transaction
//                        stamps; 0..15 table ring, 16..31 index ring)
#include <cstddef>
#include <cstdint>

#include "formats/cache_region.h"
#include "formats/cached_file.h"

namespace trelun::formats {

inline constexpr int32_t kCopySlotCount = 16;
inline constexpr int64_t kCopySlotSize = kCachedFileUnit;
inline constexpr int32_t kListSlotCount = 32;
inline constexpr int32_t kListSlotsPerRing = 16;
inline constexpr int64_t kListSlotSize = 4096;
inline constexpr int64_t kListSlotAreaStart = kCopySlotCount * kCopySlotSize;  // 262144
inline constexpr int64_t kCopyAreaSize = kListSlotAreaStart + kListSlotCount * kListSlotSize;
static_assert(kCopyAreaSize == kCacheReservedTail);

inline constexpr int32_t kOpenTransactionCapacity = 512;
inline constexpr int32_t kFlushRecordBufferSize = 1700;

#pragma pack(push, 1)

// One snapshot of a header-chain block waiting in a copy slot.
struct FlushRecord {
  uint8_t Kind;          // FlushKind: 1 header, 2 Map block, 5 extension header
  int64_t FilePosition;  // 0 for the header
  int64_t CopyOffset;    // copy slot x 16384, inside the copy area
  int32_t Size;          // 0 ends a record list
  int32_t Number;        // 0, the Map block number or the extension sequence
};

// The transactions still open when a confirmed stamp was taken, oldest
// first.
struct OpenTransactionList {
  uint16_t Count;
  uint8_t reserved2[6];
  int64_t Stamps[kOpenTransactionCapacity];
};

#pragma pack(pop)

static_assert(sizeof(FlushRecord) == 25);
static_assert(offsetof(FlushRecord, FilePosition) == 1);
static_assert(offsetof(FlushRecord, CopyOffset) == 9);
static_assert(offsetof(FlushRecord, Size) == 17);
static_assert(offsetof(FlushRecord, Number) == 21);
inline constexpr int32_t kFlushRecordCapacity = kFlushRecordBufferSize / static_cast<int32_t>(sizeof(FlushRecord));
static_assert(kFlushRecordCapacity == 68);
static_assert(sizeof(OpenTransactionList) == 4104);
static_assert(offsetof(OpenTransactionList, Stamps) == 8);
// A list slot holds the stamps of a whole list.
static_assert(kOpenTransactionCapacity * 8 <= kListSlotSize);

}  // namespace trelun::formats
