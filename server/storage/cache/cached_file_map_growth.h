#pragma once
// The growth steps a cached file's block allocation shares between table
// and index files: the room left between the used end and the file size,
// the 64 MiB extension when little is left, and a new Map block made at
// the used end and linked behind the last one. The caller holds the file's
// lock.
#include <cstdint>

#include "core/maps/map_ptr.h"
#include "formats/cached_file.h"
#include "server/storage/cache/file_directory_growth.h"

namespace trelun {

class CBufferCacheManage;
struct SessionTransaction;

inline constexpr int64_t kCachedFileGrowthThreshold = 524288;  // room at or below which the file grows
inline constexpr int64_t kCachedFileGrowthStep = 67108864;     // 64 MiB

// Bytes between the used end and the file size.
inline int64_t FileRoom(const formats::CachedFileHeader* header) { return header->FileSize - header->UsedEnd; }

// Raises a stamp field to `stamp` when that is newer.
inline int64_t NewerStamp(int64_t current, int64_t stamp) { return stamp > current ? stamp : current; }

enum class FileGrowth : uint8_t {
  kRoomLeft,   // more than the threshold is left: nothing was asked
  kBusy,       // the file table was busy and the room is still short: try again after the pause
  kAsked,      // an extension was asked for (its result is in *result)
};

// Extends the file by 64 MiB when the room is at or below the threshold.
FileGrowth GrowFileWhenShort(ICachedFileSpace* space, formats::CachedFileHeader* header, int32_t* result);

// Makes Map block `number` (2 or more) in a new system block of the
// file's cache chain at the used end, links it behind Map block number - 1
// (whose stamp is raised) and enters it into `maps`: 0; kFailed for Map
// block 1 (made with the file); kNullArgument when the previous one is not
// in `maps`; `room_code` when the used end leaves no room for it and
// `behind` more bytes; kNoBufferCache; the cache's failure; kOutOfMemory.
// Every field goes to the shared image by an atomic or byte-layout store
// (the persistence service reads the chain). The caller holds the file's
// lock.
[[nodiscard]] int32_t AppendMapBlock(CBufferCacheManage* cache, SessionTransaction* session, std::byte* header,
                                     CMapPtr& maps, uint32_t number, int64_t stamp, int32_t behind,
                                     int32_t room_code);

}  // namespace trelun
