#pragma once
// Returning a table-file block to the free chain of its size class: the
// block keeps its Map entry, which becomes the new head of the class's
// chain and links to the old head.
#include <cstdint>

#include "server/storage/cache/file_directory_growth.h"

namespace trelun {

// The owner's side of a block release: the table manager unlinks the block
// from its object's chain first.
class IObjectBlockUnlink {
 public:
  virtual ~IObjectBlockUnlink() = default;
  virtual void UnlinkBlock(uint32_t block_number) = 0;
};

// Frees block_number (of `size` bytes) under the file's lock: 0, or
// kDataIdToPointerFailed when the file holds no Map block for it (nothing
// changed then beyond the unlink).
[[nodiscard]] int32_t RecycleFileBlock(const CachedFileAccess& file, IObjectBlockUnlink* owner,
                                       uint32_t block_number, int32_t size);

}  // namespace trelun
