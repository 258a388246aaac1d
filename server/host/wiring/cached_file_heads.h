#pragma once
// The buffer cache's part of a cached file (table or index) about to be
// added: the blocks of its header chain (header and extension headers) and
// its load slots, where the persistence service installs the file and
// reads its blocks.
#include <cstdint>

#include "formats/cached_file.h"

namespace trelun {

class CBufferCacheManage;

// 0, kNoBufferCache, kTooManyObjects, or the cache's failure; a failure
// gives back what was taken.
[[nodiscard]] int32_t PrepareCachedFileHeads(CBufferCacheManage* cache, uint8_t file_number,
                                             const formats::CachedFileKind& file_kind,
                                             int32_t max_objects);
// Gives back what PrepareCachedFileHeads took (nothing when none was made).
void ReleaseCachedFileHeads(CBufferCacheManage* cache, uint8_t file_number);

}  // namespace trelun
