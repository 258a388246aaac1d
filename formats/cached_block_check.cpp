#include "formats/cached_block_check.h"

#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/row_block.h"

namespace trelun::formats {

bool BlockMatchesMapEntry(const std::byte* block, size_t available, const MapEntry& entry, uint8_t file_number) {
  if (block == nullptr || available < sizeof(BlockHeader) || entry.BlockNumber == 0 || entry.Size <= 0 ||
      available < static_cast<size_t>(entry.Size)) {
    return false;
  }
  return BlockHasTag(block, kRowBlockTag) && BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber) == entry.BlockNumber &&
         BYTE_LAYOUT_LOAD(block, BlockHeader, FileNumber) == file_number &&
         BYTE_LAYOUT_LOAD(block, BlockHeader, BlockSize) == entry.Size;
}

}  // namespace trelun::formats
