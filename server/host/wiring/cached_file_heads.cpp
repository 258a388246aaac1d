/*
 * Takes a new cached file's header blocks and then its load slots from the buffer cache, and gives
 * them back if either step fails.
 */
#include "server/host/wiring/cached_file_heads.h"

#include "core/common/result_codes.h"
#include "formats/cached_file.h"
#include "server/storage/cache/buffer_cache_manage.h"

namespace trelun {

int32_t PrepareCachedFileHeads(CBufferCacheManage* cache, uint8_t file_number,
                               const formats::CachedFileKind& file_kind, int32_t max_objects) {
  if (cache == nullptr) return kNoBufferCache;
  const int32_t extensions = formats::ExtensionHeaderCount(file_kind, max_objects);
  // Checked before anything is taken, so this return has nothing to give back.
  if (extensions > formats::kMaxExtensionHeaders) return kTooManyObjects;
  // One block more than the extension headers, for the header itself: 3 extension headers ask for
  // 4 blocks.
  if (const int32_t rc = cache->AllocFileHeadBlocks(nullptr, file_number, extensions + 1); rc != kOk) {
    ReleaseCachedFileHeads(cache, file_number);
    return rc;
  }
  if (const int32_t rc = cache->io().AllocLoadSlots(nullptr, file_number); rc != kOk) {
    ReleaseCachedFileHeads(cache, file_number);
    return rc;
  }
  return kOk;
}

void ReleaseCachedFileHeads(CBufferCacheManage* cache, uint8_t file_number) {
  // A chain that was never made has nothing to give back.
  if (cache != nullptr) (void)cache->RecycleCacheFileInfo(nullptr, file_number);
}

}  // namespace trelun
