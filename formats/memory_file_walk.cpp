/*
 * Checks the numbers in an image before they are used as offsets into it. CheckMemoryFileHeader
 * has to come first: the page, block and chain checks take the data start and the allocation mark
 * from the header as they stand and measure offsets against them. CheckChainEntry combines the
 * page and block checks to get from a bare entry offset to its block. Damage comes back as a
 * result code, and the image is only read.
 */
#include "formats/memory_file_walk.h"

#include <algorithm>
#include <cstring>

#include "formats/row_block.h"

namespace trelun {

namespace {

int64_t DataStartOf(MemoryImage image) { return LAYOUT_LOAD(image.base, MemoryFileHeader, data_start); }
int64_t AllocationMarkOf(MemoryImage image) { return LAYOUT_LOAD(image.base, MemoryFileHeader, allocation_mark); }

// Index files do not write the directory offset.
bool FixedGeometry(const uint8_t* header, uint8_t file_type) {
  // The offset arithmetic uses the constants, not these fields, so a file with other sizes has to
  // be refused.
  return LAYOUT_LOAD(header, MemoryFileHeader, map_entry_size) == kMapEntrySize &&
         LAYOUT_LOAD(header, MemoryFileHeader, map_page_size) == kMapPageSize &&
         LAYOUT_LOAD(header, MemoryFileHeader, entries_per_map_page) == kEntriesPerMapPage &&
         (file_type == kMemoryBTreeFileType ||
          LAYOUT_LOAD(header, MemoryFileHeader, directory_offset) == kDirectoryOffset);
}

// A block header at `offset`, aligned, inside the handed-out part of the
// image and at least as large as its own header.
bool BlockFits(MemoryImage image, int64_t offset) {
  const int64_t mark = AllocationMarkOf(image);
  // The header size is taken from the mark, not added to the offset, so a huge offset in a damaged
  // file cannot overflow the sum.
  if (offset < DataStartOf(image) || offset > mark - kCommonBlockHeaderSize) return false;
  if (offset % kBlockAlignment != 0) return false;
  const uint8_t* block = image.base + offset;
  const int32_t size = LAYOUT_LOAD(block, BlockHeader, BlockSize);
  const int32_t header_size = LAYOUT_LOAD(block, BlockHeader, HeaderSize);
  // The block must also end by the mark: at offset 786432 with the mark at 794624 it may have at
  // most 8192 bytes.
  return header_size >= kCommonBlockHeaderSize && size >= header_size && size % kBlockAlignment == 0 &&
         size <= mark - offset;
}

}  // namespace

// An image too short for a tag, or with a tag of neither index type, counts as a data file.
uint8_t ImageFileType(MemoryImage image) {
  if (image.base == nullptr || image.size < sizeof kMemoryBTreeFileTag) return kMemoryDataFileType;
  if (std::memcmp(image.base, kMemoryBTreeFileTag, sizeof kMemoryBTreeFileTag) == 0) return kMemoryBTreeFileType;
  if (std::memcmp(image.base, kMemoryHashFileTag, sizeof kMemoryHashFileTag) == 0) return kMemoryHashFileType;
  return kMemoryDataFileType;
}

// An upper limit for chain walks. Block numbers stay below the next block number, and a block
// takes at least a common header's bytes, so the smaller figure still bounds a walk when the
// counter itself is damaged.
int64_t MostChainEntries(MemoryImage image) {
  const int64_t handed_out = AllocationMarkOf(image) - DataStartOf(image);
  return std::min<int64_t>(LAYOUT_LOAD(image.base, MemoryFileHeader, next_block_number),
                           handed_out / kCommonBlockHeaderSize + 1);
}

int32_t CheckMemoryFileHeader(MemoryImage image) { return CheckMemoryFileHeader(image, ImageFileType(image)); }

int32_t CheckMemoryFileHeader(MemoryImage image, uint8_t file_type) {
  if (image.base == nullptr || image.size < sizeof(MemoryFileHeader)) return kMemoryFileDamaged;
  const DirectoryGeometry geometry = DirectoryGeometryOf(file_type);
  const uint8_t* header = image.base;
  const int64_t size = static_cast<int64_t>(image.size);
  const int64_t file_size = LAYOUT_LOAD(header, MemoryFileHeader, file_size);
  const int64_t capacity = LAYOUT_LOAD(header, MemoryFileHeader, directory_capacity);
  // A file size of 0 passes here but suits only an image not yet initialised; later the mark,
  // which is above 0, must not exceed it.
  if (file_size < 0 || file_size > size || capacity < 0) return kMemoryFileDamaged;
  // Without a first map page the other geometry fields are not set yet, so the only question is
  // whether InitMemoryFileImage would have room: 786432 bytes for a data file of default capacity.
  if (LAYOUT_LOAD(header, MemoryFileHeader, first_map_page) == 0) {
    const int64_t wanted = capacity == 0 ? geometry.default_capacity : capacity;
    const int64_t room = file_size == 0 ? size : file_size;  // 0: the mapping's size is taken
    return geometry.data_start_for(wanted) + kMapPageReserve <= room ? kOk : kMemoryFileDamaged;
  }
  const int64_t data_start = LAYOUT_LOAD(header, MemoryFileHeader, data_start);
  const int64_t mark = LAYOUT_LOAD(header, MemoryFileHeader, allocation_mark);
  const int32_t objects = LAYOUT_LOAD(header, MemoryFileHeader, object_count);
  // The data start is worked out again from the capacity, which proves that the whole directory
  // ends before the first map page.
  const bool sound = capacity > 0 && data_start == geometry.data_start_for(capacity) &&
                     FixedGeometry(header, file_type) && mark >= data_start + kMapPageReserve && mark <= file_size &&
                     mark % kBlockAlignment == 0 &&
                     LAYOUT_LOAD(header, MemoryFileHeader, next_block_number) >= 1 &&
                     LAYOUT_LOAD(header, MemoryFileHeader, block_count) >= 0 && objects >= 0 &&
                     objects <= capacity;
  return sound ? kOk : kMemoryFileDamaged;
}

int32_t CheckMapPage(MemoryImage image, int64_t page_offset, int32_t expected_number, int32_t* used_entries) {
  *used_entries = 0;
  // The whole reserve must lie below the mark, the shadow half included.
  if (page_offset < DataStartOf(image) || page_offset > AllocationMarkOf(image) - kMapPageReserve) {
    return kMemoryFileDamaged;
  }
  const uint8_t* page = image.base + page_offset;
  const int32_t used = LAYOUT_LOAD(page, BlockMapPageHead, used_entries);
  // The page number must match the caller's count, so a page list that loops back is caught at the
  // first page met twice, provided the caller counts up from page to page.
  if (std::memcmp(page, kBlockMapPageTag, sizeof kBlockMapPageTag) != 0 ||
      LAYOUT_LOAD(page, BlockMapPageHead, page_number) != expected_number || used < 0 ||
      used > kEntriesPerMapPage) {
    return kMemoryFileDamaged;
  }
  *used_entries = used;
  return kOk;
}

// The caller sets the entry offset beforehand, and it must already be known to lie inside the
// image, as it is read here untested. A result of kOk with block number 0 means an unused entry.
int32_t CheckMappedBlock(MemoryImage image, int32_t page_number, int32_t index, MappedBlock* block) {
  const uint8_t* entry = image.base + block->entry_offset;
  const int32_t number = LAYOUT_LOAD(entry, BlockMapEntry, block_number);
  const int64_t offset = LAYOUT_LOAD(entry, BlockMapEntry, block_offset);
  block->block_number = 0;
  if (number == 0 || offset < DataStartOf(image)) return kOk;  // no block behind the entry
  // The reverse of MapPageOfBlock and MapIndexOfBlock: page 2, index 0 must hold block 1 * 13105 +
  // 0 + 1 = 13106.
  const int64_t expected = int64_t{page_number - 1} * kEntriesPerMapPage + index + 1;
  if (number != expected || !BlockFits(image, offset)) return kMemoryFileDamaged;
  block->block_number = number;
  block->block_offset = offset;
  return kOk;
}

int32_t CheckChainEntry(MemoryImage image, int64_t entry_offset, MappedBlock* block) {
  // An entry names its own place: its block number gives the page number
  // and index, so the page head must sit right before it.
  if (entry_offset < DataStartOf(image) || entry_offset > AllocationMarkOf(image) - kMapEntrySize) {
    return kMemoryFileDamaged;
  }
  const int32_t number = LAYOUT_LOAD(image.base + entry_offset, BlockMapEntry, block_number);
  // This comes before the index is worked out, since number 0 would give index -1.
  if (number <= 0) return kMemoryFileDamaged;
  // Steps back from the entry to its page head: block 13107 has index 1, so its page starts 32 +
  // 20 = 52 bytes earlier. A wrong number leads to a place where the tag or page number does not
  // fit.
  const int64_t page = entry_offset - MapEntryOffset(0, MapIndexOfBlock(number));
  int32_t used = 0;
  if (CheckMapPage(image, page, MapPageOfBlock(number), &used) != kOk || MapIndexOfBlock(number) >= used) {
    return kMemoryFileDamaged;
  }
  block->entry_offset = entry_offset;
  if (int32_t rc = CheckMappedBlock(image, MapPageOfBlock(number), MapIndexOfBlock(number), block); rc != kOk) {
    return rc;
  }
  // An entry without a block is normal when walking a map page, but on a chain it means damage.
  return block->block_number == 0 ? kMemoryFileDamaged : kOk;
}

}  // namespace trelun
