/*
 * Keeps room at the end of a cached file and adds Map blocks there. One function asks for a larger
 * file when the room runs low and tells the caller whether to go on, wait or look at the result.
 * The other tests the room itself, takes a cache block, fills it, links it behind its predecessor
 * and then moves the used end past it. Both read and change the file's header, so the caller's
 * lock has to span the whole call.
 */
#include "server/storage/cache/cached_file_map_growth.h"

#include <cstddef>
#include <cstring>

#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"
#include "formats/shared_stamp.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/shared_flag.h"

namespace trelun {

FileGrowth GrowFileWhenShort(ICachedFileSpace* space, formats::CachedFileHeader* header, int32_t* result) {
  *result = kOk;
  if (FileRoom(header) > kCachedFileGrowthThreshold || space == nullptr) return FileGrowth::kRoomLeft;
  const int32_t rc = space->TryAlterFileSize(header->FileNumber, header->FileSize + kCachedFileGrowthStep);
  if (rc == kFileTableBusy) {
    // Whoever holds the file table may just have grown this file, so the room is measured again
    // before the caller is told to wait.
    return FileRoom(header) > kCachedFileGrowthThreshold ? FileGrowth::kRoomLeft : FileGrowth::kBusy;
  }
  *result = rc;
  return FileGrowth::kAsked;
}

int32_t AppendMapBlock(CBufferCacheManage* cache, SessionTransaction* session, std::byte* header, CMapPtr& maps,
                       uint32_t number, int64_t stamp, int32_t behind, int32_t room_code) {
  using formats::CachedFileHeader;
  using formats::FileMapBlock;
  if (number < 2) return kFailed;
  auto* previous = static_cast<std::byte*>(maps.Find(number - 1));
  if (previous == nullptr) return kNullArgument;
  const int64_t used = BYTE_LAYOUT_LOAD(header, CachedFileHeader, UsedEnd);
  const int32_t map_size = BYTE_LAYOUT_LOAD(header, CachedFileHeader, MapBlockSize);
  // Tested before a cache block is taken, so a refusal here leaves the file and the cache as they
  // were.
  if (used + map_size + behind > BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileSize)) return room_code;
  if (cache == nullptr) return kNoBufferCache;
  int64_t offset = 0;
  const uint8_t file_number = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileNumber);
  if (const int32_t rc = cache->AppendFileBlock(session, file_number, &offset); rc != kOk) return rc;
  std::byte* map = cache->region().CacheBlockAt(offset);
  if (map == nullptr) return kNullArgument;
  std::memset(map, 0, formats::kCachedFileUnit);
  std::memcpy(map, formats::kMapBlockTag, 4);
  BYTE_LAYOUT_STORE(map, FileMapBlock, MapBlockNumber, static_cast<int32_t>(number));
  BYTE_LAYOUT_STORE(map, FileMapBlock, Stamp, stamp);
  SetSharedFlag(map + offsetof(FileMapBlock, Changed));
  // The old used end is the new block's place in the file and the offset its place in the cache;
  // the chain carries both.
  BYTE_LAYOUT_STORE(previous, FileMapBlock, NextPosition, used);
  BYTE_LAYOUT_STORE(previous, FileMapBlock, NextCacheOffset, offset);
  RaiseSharedStamp(formats::LayoutBytes(previous) + offsetof(FileMapBlock, Stamp), stamp);
  SetSharedFlag(previous + offsetof(FileMapBlock, Changed));
  if (maps.Insert(number, map) != kOk) return kOutOfMemory;
  BYTE_LAYOUT_STORE(header, CachedFileHeader, UsedEnd, used + map_size);
  SetSharedFlag(header + offsetof(CachedFileHeader, Changed));
  return kOk;
}

}  // namespace trelun
