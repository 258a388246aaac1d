// The exchange after a block was compacted into a spare: the block's map
// entry takes the spare's image, the spare's entry takes the old image and
// goes to the tail of the recycle chain, where the old image stays
// readable for older snapshots until its ChangeStamp passes the horizon.
#include <algorithm>

#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/memory_file_recycle.h"
#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/block_context_session.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/system/execute_context.h"

namespace trelun {

// Swaps the offsets in two map entries under the file lock, so no row data is copied here. With
// block 7 at offset 1000 and spare 12 at 5000, entry 7 ends at 5000 and entry 12 at 1000. Block 7
// keeps its number and map entry, and both block objects are rebound to match.
int32_t CMemoryFile::ExchangeBlock(BlockContext& context, CMemoryBlock* block, uint8_t* image_bytes) {
  if (header_ == nullptr || block == nullptr || context.manager == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
  auto pending = std::find_if(pending_spares_.begin(), pending_spares_.end(),
                              [image_bytes](const PendingSpare& spare) { return spare.image == image_bytes; });
  if (pending == pending_spares_.end()) return kNullArgument;
  // Copied, because the erase below invalidates the iterator while the entry and number are still
  // needed.
  const PendingSpare spare = *pending;
  const uint32_t number = block->GetBlockNumber();
  const int64_t own_entry = MapEntryOf(number);
  if (own_entry == 0 || context.manager->FindBlock(number) == nullptr) return kNullArgument;
  if (LAYOUT_LOAD(base_ + spare.map_entry, BlockMapEntry, block_number) != static_cast<int32_t>(spare.block_number)) {
    return kBlockDataLocationIncorrect;
  }
  CMemoryBlock* spare_block = GetBlock(spare.block_number);
  if (spare_block == nullptr) return kNullArgument;
  // Every refusal lies above this line, so a refused exchange changes nothing and leaves the spare
  // pending for CompactIntoSpare to recycle. Once erased here, that cleanup no longer finds it and
  // cannot append its entry a second time.
  pending_spares_.erase(pending);
  uint8_t* old_image = block->GetImage();
  const int64_t old_offset = LAYOUT_LOAD(base_ + own_entry, BlockMapEntry, block_offset);
  const int64_t new_offset = LAYOUT_LOAD(base_ + spare.map_entry, BlockMapEntry, block_offset);
  LAYOUT_STORE(base_ + own_entry, BlockMapEntry, block_offset, new_offset);
  LAYOUT_STORE(base_ + spare.map_entry, BlockMapEntry, block_offset, old_offset);
  {
    BlockChangeScope new_changing(image_bytes);
    BlockChangeScope old_changing(old_image);
    LAYOUT_STORE(image_bytes, BlockHeader, BlockNumber, number);
    block->Rebind(image_bytes);
    spare_block->Rebind(old_image);
    // The old image leaves with no lock owner; the statement's lock goes on in the new image.
    LAYOUT_STORE(old_image, BlockHeader, BlockLockMode, uint8_t{0});
    LAYOUT_STORE(old_image, BlockHeader, BlockLockOwner, int64_t{0});
    LAYOUT_STORE(old_image, BlockHeader, BlockNumber, spare.block_number);
    StoreSharedStamp(old_image + offsetof(BlockHeader, ChangeStamp), context.stamp());
  }
  // Only now, with the entry pointing at the old image and its ChangeStamp set, does it join the
  // chain.
  AppendRecycled(spare.map_entry);
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
  return kOk;
}

}  // namespace trelun
