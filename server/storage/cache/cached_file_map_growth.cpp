#include "server/storage/cache/cached_file_map_growth.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "server/storage/cache/buffer_cache_manage.h"

namespace trelun {

FileGrowth GrowFileWhenShort(ICachedFileSpace* space, formats::CachedFileHeader* header, int32_t* result) {
  *result = kOk;
  if (FileRoom(header) > kCachedFileGrowthThreshold || space == nullptr) return FileGrowth::kRoomLeft;
  const int32_t rc = space->TryAlterFileSize(header->FileNumber, header->FileSize + kCachedFileGrowthStep);
  if (rc == kFileTableBusy) {
    return FileRoom(header) > kCachedFileGrowthThreshold ? FileGrowth::kRoomLeft : FileGrowth::kBusy;
  }
  *result = rc;
  return FileGrowth::kAsked;
}

int32_t AppendMapBlock(CBufferCacheManage& cache, SessionTransaction* session, formats::CachedFileHeader* header,
                       formats::FileMapBlock* previous, uint32_t number, int64_t stamp,
                       formats::FileMapBlock** made) {
  int64_t offset = 0;
  if (const int32_t rc = cache.AppendFileBlock(session, header->FileNumber, &offset); rc != kOk) return rc;
  std::byte* block = cache.region().CacheBlockAt(offset);
  if (block == nullptr) return kNullArgument;
  std::memset(block, 0, formats::kCachedFileUnit);
  auto* map = reinterpret_cast<formats::FileMapBlock*>(block);
  std::memcpy(map->Tag, formats::kMapBlockTag, 4);
  map->MapBlockNumber = static_cast<int32_t>(number);
  map->Stamp = stamp;
  map->Changed = 1;
  previous->NextPosition = header->UsedEnd;
  previous->NextCacheOffset = offset;
  previous->Stamp = NewerStamp(previous->Stamp, stamp);
  previous->Changed = 1;
  header->UsedEnd += header->MapBlockSize;
  header->Changed = 1;
  *made = map;
  return kOk;
}

}  // namespace trelun
