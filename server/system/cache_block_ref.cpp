/*
 * Gives a pinned block back once: the block pointer is cleared afterwards, so a second call does
 * nothing.
 */
#include "server/system/cache_block_ref.h"

namespace trelun {

void ReleaseCacheBlockRef(CacheBlockRef& ref) {
  if (ref.block == nullptr) return;
  if (ref.cache != nullptr) {
    ref.cache->ReleaseCacheBlock(ref.holder, ref.block, ref.pin_mode, ref.slot, ref.flag, ref.pin_value);
  }
  ref.block = nullptr;
  ref.block_id = 0;
  ref.pin_mode = 0;
}

}  // namespace trelun
