/*
 * Works out a file's size, used and free bytes in one pass over its header and recycle chain.
 */
#include "server/storage/memfile/memory_file_usage.h"

#include "formats/layout_field.h"
#include "formats/row_block.h"

namespace trelun {

int32_t MeasureFileUsage(MemoryImage image, FileUsage* usage) {
  *usage = FileUsage{};
  const int64_t size = LAYOUT_LOAD(image.base, MemoryFileHeader, file_size);
  // With size 1000, mark 600 and one recycled block of 100, free becomes 500.
  int64_t free = size - LAYOUT_LOAD(image.base, MemoryFileHeader, allocation_mark);
  const int64_t recycle = LAYOUT_LOAD(image.base, MemoryFileHeader, recycle_chain_head);
  const int32_t rc = WalkMapChain(image, recycle, [&](const MappedBlock& block) {
    free += LAYOUT_LOAD(image.base + block.block_offset, BlockHeader, BlockSize);
  });
  if (rc != kOk) return rc;
  *usage = FileUsage{size, size - free, free};
  return kOk;
}

}  // namespace trelun
