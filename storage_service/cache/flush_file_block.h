#pragma once
// The last write-back of the block cache when the server stopped without
// detaching: every block marked dirty or queued, every file header with
// its extension headers and every changed Map block go from the cache
// straight to their files, and each file is synced. A file whose Map
// chain is broken is logged and passed; the files after it are still
// written.
#include <cstdint>

#include "storage_service/cache/cached_file_table.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

class CTrelunCacheStorage;

// 0, or 1 when some write failed (each failure is logged).
[[nodiscard]] int32_t FlushFileBlock(StorageThreadContext* context, CTrelunCacheStorage& cache,
                                     const CachedFileTable& files);

}  // namespace trelun::storage_service
