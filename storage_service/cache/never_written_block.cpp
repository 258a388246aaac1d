#include "storage_service/cache/never_written_block.h"

#include <algorithm>

#include "formats/byte_layout_field.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"

namespace trelun::storage_service {

bool NeverWrittenBlock(const std::byte* block, size_t size) {
  return block != nullptr && size > 0 && std::all_of(block, block + size, [](std::byte b) { return b == std::byte{0}; });
}

void FormatNeverWrittenBlock(std::byte* block, const formats::MapEntry& entry, uint8_t file_number) {
  auto* image = reinterpret_cast<uint8_t*>(block);
  // Stamp 0: older than any change the redo holds for it.
  InitBlockHeader(image, entry.BlockNumber, entry.Size, file_number, 0);
  InitRowBlock(image, entry.OwnerTableId);
  // Clean: what the disk holds (zeros) loads as this same block again.
  BYTE_LAYOUT_STORE(block, BlockHeader, Dirty, uint8_t{0});
}

}  // namespace trelun::storage_service
