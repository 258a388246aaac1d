#pragma once
// A view of a mapped system-file image and the checks every reader applies
// before it trusts a stored offset: map entries lie inside the map block on
// its 20-byte grid and below its entry count, blocks lie at
// 0x84000 + k * 0x40000 inside the file, and a block head's counts and area
// ends stay inside the block. The geometry is the format's constant, never
// the header's stored copy, so a damaged header cannot send a reader
// outside the image.
#include <cstdint>

#include "formats/system_file.h"

namespace trelun {

class SystemFileImage {
 public:
  SystemFileImage() = default;
  SystemFileImage(uint8_t* base, uint64_t mapped_size) : base_(base), mapped_size_(mapped_size) {}

  // True when the header and both map areas are inside the mapping; every
  // operation refuses an image that is not (result kNullArgument).
  bool valid() const { return base_ != nullptr && mapped_size_ >= static_cast<uint64_t>(kSystemFirstBlockOffset); }
  uint8_t* base() const { return base_; }
  uint8_t* header() const { return base_; }
  uint8_t* map_block() const { return base_ + kSystemMapBlockOffset; }
  uint64_t mapped_size() const { return mapped_size_; }
  // The file size readers trust: the header's, never beyond the mapping.
  int64_t Limit() const;

 private:
  uint8_t* base_ = nullptr;
  uint64_t mapped_size_ = 0;
};

// Where a record block lies: its bytes, its file offset, the file offset of
// its map entry and its number.
struct SystemBlockRef {
  uint8_t* data = nullptr;
  int64_t offset = 0;
  int64_t entry_offset = 0;
  int32_t number = 0;
};

// 0 when the image carries the format's magic and geometry; 4 otherwise.
// The map entry size may still be 0 before the first block is allocated.
// FindSystemHeaderDefect (system_file_start_check.h) names the field.
[[nodiscard]] int32_t CheckSystemFileHeader(const SystemFileImage& image);

// The map block's entry count, or -1 when it is outside 0 to 13105.
int32_t MapEntryCount(const SystemFileImage& image);

// True when `entry_offset` names one of the map's allocated entries.
bool IsMapEntryOffset(const SystemFileImage& image, int64_t entry_offset);

// The block at a file offset, or null when the offset is off the block grid
// or the block does not end inside the file.
uint8_t* BlockAtOffset(const SystemFileImage& image, int64_t offset);

// 0 when a block head is consistent (magic, block size, first-record offset,
// record size, count, area ends inside the block); 15 otherwise.
[[nodiscard]] int32_t CheckBlockHead(const uint8_t* block);

// CheckBlockHead, then 20 when the block holds another kind and 15 when its
// record size is not the kind's. Kinds 8 and 11 also accept their old sizes
// so that the start-up load can widen them.
[[nodiscard]] int32_t CheckBlockOfKind(const uint8_t* block, OBJECTID kind);

// Reads a map entry and finds its block: 4 when the entry or the block
// offset is not valid, 15 when the block head is damaged or carries
// another number than its entry.
[[nodiscard]] int32_t OpenMapEntryBlock(const SystemFileImage& image, int64_t entry_offset, SystemBlockRef* block);

// The block with this number, by a scan of the map; null when there is none.
// The system manager keeps its own map for this; tools and tests use this.
uint8_t* FindBlockByNumber(const SystemFileImage& image, int32_t number);

// Free bytes between the fixed records and the variable area.
int32_t BlockFreeSpace(const uint8_t* block);

}  // namespace trelun
