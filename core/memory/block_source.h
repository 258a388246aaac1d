#pragma once
// Something that hands out large blocks and takes them back: a document
// buffer, whose arenas and scratch pools draw their blocks from it.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

class CBlockSource {
 public:
  // Gives a block of at least `size` bytes; `size` comes back as the real
  // size of the block and `token` as what FreeBlock needs to take it back.
  // `roundUp` lets a source round small requests up to its preferred size.
  // Returns kOk, or kOutOfMemory when no block can be had.
  [[nodiscard]] virtual int AllocBlock(void*& block, uint32_t& size, uint64_t& token, int roundUp = 1) = 0;
  virtual void FreeBlock(void* block, uint64_t token) = 0;

 protected:
  ~CBlockSource() = default;
};

}  // namespace trelun
