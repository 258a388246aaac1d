#pragma once
// A cached file's load requests: the server posts a LoadSlot into its
// file's ring, the persistence service reads the block into the cache and
// answers in the slot. Each file number owns one FileLoadRing in the cache
// header naming its slot array (formats/cache_region.h).
#include <cstddef>
#include <cstdint>

namespace trelun::formats {

inline constexpr int32_t kLoadSlotSize = 32;

enum class LoadSlotState : uint8_t { kFree = 0, kPosted = 1, kDone = 2 };

enum class LoadSlotResult : uint8_t {
  kLoaded = 0,
  kPostedByServer = 1,
  kReadFailed = 252,
  kNoStorageObject = 254,
  kNoFileEntry = 255,
};

#pragma pack(push, 1)

struct LoadSlot {
  uint8_t State;       // LoadSlotState; the server sets 1 last
  uint8_t Result;      // LoadSlotResult
  uint8_t FileNumber;
  uint8_t CheckByte;   // LoadSlotCheckByte(CacheOffset)
  uint32_t BlockNumber;
  int64_t CacheOffset;
  int64_t FilePosition;
  int32_t Size;
  uint8_t reserved28[4];
};

// The load slot group of one file number (16 bytes at 1040 + 16 x number).
struct FileLoadRing {
  uint8_t Released;     // 1 once the file was dropped and the group released
  uint8_t reserved1[3];
  uint8_t NextReleased; // next file number in the chain of released groups; 0 ends it
  uint8_t ProducerPos;  // written by the server
  uint8_t ConsumerPos;  // written by the persistence service
  uint8_t SlotCount;
  int64_t SlotArrayOffset;  // offset of the first LoadSlot from the mapping's start
};

#pragma pack(pop)

static_assert(sizeof(LoadSlot) == kLoadSlotSize);
static_assert(offsetof(LoadSlot, State) == 0);
static_assert(offsetof(LoadSlot, Result) == 1);
static_assert(offsetof(LoadSlot, FileNumber) == 2);
static_assert(offsetof(LoadSlot, CheckByte) == 3);
static_assert(offsetof(LoadSlot, BlockNumber) == 4);
static_assert(offsetof(LoadSlot, CacheOffset) == 8);
static_assert(offsetof(LoadSlot, FilePosition) == 16);
static_assert(offsetof(LoadSlot, Size) == 24);
static_assert(sizeof(FileLoadRing) == 16);
static_assert(offsetof(FileLoadRing, Released) == 0);
static_assert(offsetof(FileLoadRing, NextReleased) == 4);
static_assert(offsetof(FileLoadRing, ProducerPos) == 5);
static_assert(offsetof(FileLoadRing, ConsumerPos) == 6);
static_assert(offsetof(FileLoadRing, SlotCount) == 7);
static_assert(offsetof(FileLoadRing, SlotArrayOffset) == 8);

// The check byte of a slot for a cache offset: (offset / 16384) mod 255 + 1.
constexpr uint8_t LoadSlotCheckByte(int64_t cache_offset) {
  return static_cast<uint8_t>((cache_offset / 16384) % 255 + 1);
}

}  // namespace trelun::formats
