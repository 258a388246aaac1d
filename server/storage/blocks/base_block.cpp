/*
 * Records a transaction's change in the header of a shared block image, ignoring a null image.
 */
#include "server/storage/blocks/base_block.h"

#include <atomic>
#include <cstddef>

#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"

namespace trelun {

void CBaseBlock::MarkChanged(const StorageCallContext& context, uint8_t* image) {
  if (image == nullptr) return;
  RaiseSharedStamp(image + offsetof(BlockHeader, ChangeStamp), context.stamp);
  // Release order matters: a relaxed store could become visible before the stamp.
  SharedByte(image, offsetof(BlockHeader, Dirty)).store(1, std::memory_order_release);
}

}  // namespace trelun
