#pragma once
// Where a set of data ids asks a cached table to load the blocks of the
// rows it will visit again, ahead of the visit. The cached table answers;
// the set ignores a failure, since the row is read either way.
#include <cstdint>

namespace trelun {

class IBlockPrefetcher {
 public:
  // Asks for `block` of the table to be loaded ahead; kOk or the failure
  // of the step that failed (logged where it failed).
  [[nodiscard]] virtual int32_t PrefetchBlock(uint32_t block) = 0;

 protected:
  ~IBlockPrefetcher() = default;
};

}  // namespace trelun
