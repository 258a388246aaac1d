#pragma once
// One request in a flush ring of the block cache (128 entries per file
// kind, at the ring offsets of the cache header): the server fills an entry,
// sets Ready to 1 last and signals the flush event; the persistence service
// writes what it names and clears Ready.
#include <cstddef>
#include <cstdint>

namespace trelun::formats {

inline constexpr int32_t kFlushQueueEntrySize = 48;

enum class FlushKind : uint8_t {
  kFileHeader = 1,
  kMapBlock = 2,
  kBlock = 3,
  kConfirmedStamp = 4,
  kExtensionHeader = 5,
};

#pragma pack(push, 1)

struct FlushQueueEntry {
  uint8_t Ready;        // 1 posted, 0 free again
  uint8_t Kind;         // FlushKind
  uint8_t StagingOrResult;  // staging record index on posting, result on completion
  uint8_t FileNumber;
  uint8_t FlushCounter; // compared with the block's flush counter (BlockHeader offset 38)
  uint8_t reserved5[3];
  uint32_t BlockNumber; // the Map block number for kind 2
  int32_t Size;
  int64_t Stamp;
  int64_t SecondStamp;
  int64_t CacheOffset;
  int64_t FilePosition;
};

#pragma pack(pop)

static_assert(sizeof(FlushQueueEntry) == kFlushQueueEntrySize);
static_assert(offsetof(FlushQueueEntry, Ready) == 0);
static_assert(offsetof(FlushQueueEntry, Kind) == 1);
static_assert(offsetof(FlushQueueEntry, StagingOrResult) == 2);
static_assert(offsetof(FlushQueueEntry, FileNumber) == 3);
static_assert(offsetof(FlushQueueEntry, FlushCounter) == 4);
static_assert(offsetof(FlushQueueEntry, BlockNumber) == 8);
static_assert(offsetof(FlushQueueEntry, Size) == 12);
static_assert(offsetof(FlushQueueEntry, Stamp) == 16);
static_assert(offsetof(FlushQueueEntry, SecondStamp) == 24);
static_assert(offsetof(FlushQueueEntry, CacheOffset) == 32);
static_assert(offsetof(FlushQueueEntry, FilePosition) == 40);

// An entry as a writer fills it (Ready and the staging byte left 0; both
// stamps the same).
inline FlushQueueEntry MakeFlushEntry(FlushKind kind, uint8_t file, uint32_t number, int32_t size, int64_t stamp,
                                      int64_t cache_offset, int64_t position) {
  FlushQueueEntry entry{};
  entry.Kind = static_cast<uint8_t>(kind);
  entry.FileNumber = file;
  entry.BlockNumber = number;
  entry.Size = size;
  entry.Stamp = stamp;
  entry.SecondStamp = stamp;
  entry.CacheOffset = cache_offset;
  entry.FilePosition = position;
  return entry;
}

}  // namespace trelun::formats
