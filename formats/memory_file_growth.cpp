/*
 * Two steps by which an image grows. AppendMapPage takes 524288 bytes at the allocation mark for a
 * map page and links it into the page list. RecordNewBlock describes a block in a page whose
 * address the caller passes, so the first block of a new page needs that page appended beforehand.
 */
#include "formats/memory_file_growth.h"

#include <algorithm>
#include <cstring>

#include "formats/layout_field.h"
#include "formats/shared_stamp.h"

namespace trelun {

GrowthResult AppendMapPage(MemoryImage image, uint8_t* previous, int32_t page_number, int64_t stamp,
                           uint8_t** page) {
  *page = nullptr;
  uint8_t* header = image.base;
  const int64_t mark = LAYOUT_LOAD(header, MemoryFileHeader, allocation_mark);
  // The refusals all come before the first write, so a failed call leaves the image as it was.
  if (mark + kMapPageReserve > LAYOUT_LOAD(header, MemoryFileHeader, file_size)) return GrowthResult::kNoRoom;
  if (mark < LAYOUT_LOAD(header, MemoryFileHeader, data_start)) return GrowthResult::kMarkDamaged;
  if (previous == nullptr) return GrowthResult::kNoPreviousPage;
  uint8_t* at = image.base + mark;
  std::memset(at, 0, kMapPageReserve);
  std::memcpy(at, kBlockMapPageTag, sizeof kBlockMapPageTag);
  LAYOUT_STORE(at, BlockMapPageHead, stamp, stamp);
  LAYOUT_STORE(at, BlockMapPageHead, page_number, page_number);
  LAYOUT_STORE(header, MemoryFileHeader, allocation_mark, mark + kMapPageReserve);
  // This replaces the old link, so the previous page must be the last of the list, or the pages
  // behind it drop off.
  LAYOUT_STORE(previous, BlockMapPageHead, next_page, mark);
  *page = at;
  return GrowthResult::kDone;
}

int64_t RecordNewBlock(MemoryImage image, uint8_t* page, int32_t n, int64_t offset, int64_t stamp) {
  uint8_t* header = image.base;
  const int32_t index = MapIndexOfBlock(n);
  const int64_t entry = MapEntryOffset(page - image.base, index);
  LAYOUT_STORE(image.base + entry, BlockMapEntry, block_number, n);
  LAYOUT_STORE(image.base + entry, BlockMapEntry, block_offset, offset);
  LAYOUT_STORE(image.base + entry, BlockMapEntry, next, int64_t{0});
  // Filling index 4 of a page with 10 used entries leaves 10; index 10 makes it 11.
  LAYOUT_STORE(page, BlockMapPageHead, used_entries,
               std::max(LAYOUT_LOAD(page, BlockMapPageHead, used_entries), index + 1));
  StoreSharedStamp(page + offsetof(BlockMapPageHead, stamp), stamp);
  LAYOUT_STORE(header, MemoryFileHeader, next_block_number,
               std::max(LAYOUT_LOAD(header, MemoryFileHeader, next_block_number), n + 1));
  LAYOUT_STORE(header, MemoryFileHeader, block_count, LAYOUT_LOAD(header, MemoryFileHeader, block_count) + 1);
  return entry;
}

}  // namespace trelun
