#pragma once
// A memory data file image in ordinary memory for tests: initialised as the
// server initialises a zero-filled mapping, with blocks appended at the
// allocation mark and described in the map pages as the format lays them
// out (a new page is taken when a block number needs one).
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>

#include "formats/layout_field.h"
#include "formats/memory_file_init.h"
#include "formats/memory_file_walk.h"
#include "formats/row_block_access.h"

namespace trelun::formats::testing {

class TestMemoryImage {
 public:
  explicit TestMemoryImage(size_t size) : owned_(new uint8_t[size]()), base_(owned_.get()), size_(size) {}
  // Builds in zero-filled memory the caller keeps, a shared region for one.
  TestMemoryImage(uint8_t* base, size_t size) : base_(base), size_(size) {}

  MemoryImage image() const { return {base_, size_}; }
  uint8_t* base() const { return base_; }
  size_t size() const { return size_; }

  void Initialise(int64_t stamp = 100) { InitMemoryFileImage(image(), stamp); }

  // Appends a block of `size` bytes taken as a row block of object 1 and
  // returns its number; 0 when the image is full.
  int32_t AddBlock(int32_t size, uint32_t object_id = 1) {
    const int32_t number = LAYOUT_LOAD(base(), MemoryFileHeader, next_block_number);
    int64_t page = PageOffset(MapPageOfBlock(number));
    if (page == 0 && (page = AddPage(MapPageOfBlock(number))) == 0) return 0;
    const int64_t mark = LAYOUT_LOAD(base(), MemoryFileHeader, allocation_mark);
    if (mark + size > static_cast<int64_t>(size_)) return 0;
    InitBlockHeader(base() + mark, static_cast<uint32_t>(number), size, 0, 100);
    if (size >= kRowBlockHeaderSize) InitRowBlock(base() + mark, object_id);
    const int32_t index = MapIndexOfBlock(number);
    uint8_t* entry = base() + MapEntryOffset(page, index);
    LAYOUT_STORE(entry, BlockMapEntry, block_number, number);
    LAYOUT_STORE(entry, BlockMapEntry, block_offset, mark);
    LAYOUT_STORE(entry, BlockMapEntry, next, int64_t{0});
    LAYOUT_STORE(base() + page, BlockMapPageHead, used_entries, index + 1);
    LAYOUT_STORE(base(), MemoryFileHeader, allocation_mark, mark + size);
    LAYOUT_STORE(base(), MemoryFileHeader, next_block_number, number + 1);
    LAYOUT_STORE(base(), MemoryFileHeader, block_count, LAYOUT_LOAD(base(), MemoryFileHeader, block_count) + 1);
    return number;
  }

  int64_t BlockOffset(int32_t number) const {
    return LAYOUT_LOAD(base() + EntryOffset(number), BlockMapEntry, block_offset);
  }
  int64_t EntryOffset(int32_t number) const {
    return MapEntryOffset(PageOffset(MapPageOfBlock(number)), MapIndexOfBlock(number));
  }
  // Links the entries of the blocks into a chain, in the order given.
  void Chain(std::initializer_list<int32_t> numbers, int64_t* head) {
    int64_t next = 0;
    for (auto it = std::rbegin(numbers); it != std::rend(numbers); ++it) {
      LAYOUT_STORE(base() + EntryOffset(*it), BlockMapEntry, next, next);
      next = EntryOffset(*it);
    }
    *head = next;
  }

  int64_t PageOffset(int32_t page_number) const {
    int64_t page = LAYOUT_LOAD(base(), MemoryFileHeader, first_map_page);
    for (int32_t n = 1; page != 0; ++n) {
      if (n == page_number) return page;
      page = LAYOUT_LOAD(base() + page, BlockMapPageHead, next_page);
    }
    return 0;
  }

 private:
  int64_t AddPage(int32_t page_number) {
    const int64_t mark = LAYOUT_LOAD(base(), MemoryFileHeader, allocation_mark);
    if (mark + kMapPageReserve > static_cast<int64_t>(size_)) return 0;
    uint8_t* page = base() + mark;
    std::memcpy(page, kBlockMapPageTag, sizeof kBlockMapPageTag);
    LAYOUT_STORE(page, BlockMapPageHead, page_number, page_number);
    LAYOUT_STORE(base() + PageOffset(page_number - 1), BlockMapPageHead, next_page, mark);
    LAYOUT_STORE(base(), MemoryFileHeader, allocation_mark, mark + kMapPageReserve);
    return mark;
  }

  std::unique_ptr<uint8_t[]> owned_;
  uint8_t* base_;
  size_t size_;
};

}  // namespace trelun::formats::testing
