#pragma once
// What the block cache's threads reach of the service: the cache, the
// files, the stamp writer and the status block, and the bounds of their
// waits.
#include <cstdint>

#include "formats/status_block_view.h"
#include "storage_service/cache/cached_file_table.h"

namespace trelun::storage_service {

class CTrelunCacheStorage;
class CacheStampWriter;
class CFlashbackManage;

struct CacheThreadsSetup {
  CTrelunCacheStorage* cache = nullptr;
  const CachedFileTable* files = nullptr;
  // Null: no stamp can be confirmed (kind-4 entries complete with 252) and
  // disk space is not watched.
  CacheStampWriter* stamps = nullptr;
  // Where a failed start writes "Load failed!"; invalid: nowhere.
  formats::StatusBlockView status_block;
  CFlashbackManage* flashback = nullptr;
  uint8_t read_use_buffer = 0;
  // Waits on the other threads are bounded (ms).
  uint32_t storage_object_wait_ms = 120000;
  uint32_t handover_wait_ms = 60000;
  uint32_t stop_wait_ms = 30000;
};

}  // namespace trelun::storage_service
