#pragma once
// A pool that is always exhausted, for the out-of-memory paths of copies and
// conversions.
#include <cstdint>

#include "core/memory/arena_pool.h"

namespace trelun::testing {

class ExhaustedPool : public CTrelunBufferPool {
 public:
  void* Alloc(uint32_t) override { return nullptr; }
};

}  // namespace trelun::testing
