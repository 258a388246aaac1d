#pragma once
// A cache block pinned for a holder, and how it is given back. The cached
// table and index code fills a reference when it pins a block; every path
// that pinned one, on success and on error, ends with ReleaseCacheBlockRef.
// The buffer cache implements CacheBlockRelease; the reference only knows
// that interface, so this layer does not depend on the cache.
#include <cstdint>

namespace trelun {

class CacheBlockRelease {
 public:
  virtual ~CacheBlockRelease() = default;
  virtual void ReleaseCacheBlock(void* holder, void* block, uint8_t pin_mode, uint8_t slot, uint8_t flag,
                                 uint32_t pin_value) = 0;
};

struct CacheBlockRef {
  uint64_t block_id = 0;
  void* block = nullptr;  // null when nothing is held
  CacheBlockRelease* cache = nullptr;
  void* holder = nullptr;  // the session for which the block is pinned
  uint32_t pin_value = 0;
  uint8_t pin_mode = 0;
  uint8_t slot = 0;
  uint8_t flag = 0;
};

// Gives a held block back to its cache and clears the block, its id and the
// pin mode; a reference without a block is left as it is.
void ReleaseCacheBlockRef(CacheBlockRef& ref);

}  // namespace trelun
