/*
 * Turns a mapping without a map page into an image with no blocks: the head of page 1 goes in at
 * the data start, then the header fields that describe it. The file type picks the tag, the
 * default capacity and the directory size. Map entries and directory entries are not written and
 * keep the bytes they have.
 */
#include "formats/memory_file_init.h"

#include <cstring>

#include "formats/layout_field.h"

namespace trelun {

void InitMemoryFileImage(MemoryImage image, int64_t stamp, uint8_t file_type) {
  const DirectoryGeometry geometry = DirectoryGeometryOf(file_type);
  const bool btree = file_type == kMemoryBTreeFileType;
  const bool hash = file_type == kMemoryHashFileType;
  const char* tag = btree ? kMemoryBTreeFileTag : hash ? kMemoryHashFileTag : kMemoryDataFileTag;
  uint8_t* header = image.base;
  int32_t capacity = LAYOUT_LOAD(header, MemoryFileHeader, directory_capacity);
  if (capacity == 0) capacity = geometry.default_capacity;
  // For a data file of 4678 entries: 4678 * 56 + 114 = 262082, less than one unit, so the data
  // starts at 262144.
  const int64_t data_start = geometry.data_start_for(capacity);
  uint8_t* page = header + data_start;
  std::memset(page, 0, kMapPageHeadSize);
  std::memcpy(page, kBlockMapPageTag, sizeof kBlockMapPageTag);
  LAYOUT_STORE(page, BlockMapPageHead, stamp, stamp);
  LAYOUT_STORE(page, BlockMapPageHead, page_number, 1);

  std::memcpy(header, tag, sizeof kMemoryDataFileTag);
  LAYOUT_STORE(header, MemoryFileHeader, directory_capacity, capacity);
  LAYOUT_STORE(header, MemoryFileHeader, block_count, 0);
  LAYOUT_STORE(header, MemoryFileHeader, recycle_chain_head, int64_t{0});
  LAYOUT_STORE(header, MemoryFileHeader, next_block_number, 1);
  LAYOUT_STORE(header, MemoryFileHeader, object_count, 0);
  LAYOUT_STORE(header, MemoryFileHeader, file_type, btree || hash ? file_type : kMemoryDataFileType);
  LAYOUT_STORE(header, MemoryFileHeader, newest_change, stamp);
  LAYOUT_STORE(header, MemoryFileHeader, data_start, static_cast<int32_t>(data_start));
  // Once this is not 0, CheckMemoryFileHeader applies its full set of tests to the image.
  LAYOUT_STORE(header, MemoryFileHeader, first_map_page, static_cast<int32_t>(data_start));
  LAYOUT_STORE(header, MemoryFileHeader, map_entry_size, kMapEntrySize);
  LAYOUT_STORE(header, MemoryFileHeader, map_page_size, kMapPageSize);
  LAYOUT_STORE(header, MemoryFileHeader, entries_per_map_page, kEntriesPerMapPage);
  // Both halves of page 1 count as taken: with the default capacity the next free byte is 262144 +
  // 524288 = 786432.
  LAYOUT_STORE(header, MemoryFileHeader, allocation_mark, data_start + kMapPageReserve);
  LAYOUT_STORE(header, MemoryFileHeader, initial_mark, data_start + kMapPageReserve);
  // The B-tree index file leaves the directory offset unwritten.
  if (!btree) LAYOUT_STORE(header, MemoryFileHeader, directory_offset, kDirectoryOffset);
  if (LAYOUT_LOAD(header, MemoryFileHeader, file_size) == 0) {
    LAYOUT_STORE(header, MemoryFileHeader, file_size, static_cast<int64_t>(image.size));
  }
}

}  // namespace trelun
