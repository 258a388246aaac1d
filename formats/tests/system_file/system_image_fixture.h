#pragma once
// Test images of the system file, built with the library's own allocation
// and record writers, and small readers for checking them.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "formats/system_file_kinds.h"

namespace trelun::testing {

inline constexpr int64_t kCreationStamp = 0x1000;

// The kinds a new file carries, in the order of their blocks.
inline constexpr OBJECTID kNewFileKinds[] = {1, 2, 3, 4, 8, 9, 11};

// A zeroed image of the first block offset plus `blocks` record blocks, its
// header laid out by WriteSystemFileGeometry.
class SystemImage {
 public:
  explicit SystemImage(int32_t blocks = 10);
  SystemImage(const SystemImage&) = delete;

  const SystemFileImage& image() const { return image_; }
  uint8_t* base() const { return image_.base(); }
  uint8_t* header() const { return image_.header(); }
  size_t size() const { return size_; }
  std::span<uint8_t> bytes() const { return {image_.base(), size_}; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> buffer_;
  SystemFileImage image_;
};

// Allocates one empty block for each kind of a new file (fails the test on
// any error).
void AllocateNewFileKinds(const SystemFileImage& image, int64_t stamp = kCreationStamp);

// A new block of `kind` at the head of its free-space chain, even when a
// block on the chain has room (fails the test on any error).
uint8_t* NewBlock(const SystemFileImage& image, OBJECTID kind, int64_t stamp = kCreationStamp);

// A record of the kind's size whose bytes after the first four are `fill`.
std::vector<uint8_t> RecordBytes(OBJECTID kind, uint8_t fill = 0);

// Adds a record and returns its position (fails the test on any error).
int32_t AddRecord(const SystemFileImage& image, uint8_t* block, std::span<const uint8_t> fixed,
                  std::span<const uint8_t> variable = {}, int64_t stamp = kCreationStamp);
// Data bytes 0, 1, 2 ... of a length.
std::vector<uint8_t> DataBytes(int32_t length, uint8_t first = 0);

// The record numbers of a block's records, in position order.
std::vector<int32_t> RecordNumbers(const uint8_t* block);

// The block head field read in place.
#define BLOCK_FIELD(block, member) LAYOUT_LOAD(block, ::trelun::SystemBlockHead, member)
#define HEADER_FIELD(header, member) LAYOUT_LOAD(header, ::trelun::SystemFileHeader, member)
// The OBJECTMAP entry of a kind.
inline uint8_t* KindEntry(uint8_t* header, OBJECTID kind) { return header + ObjectMapEntryOffset(kind); }
#define KIND_FIELD(header, kind, member) LAYOUT_LOAD(::trelun::testing::KindEntry(header, kind), ::trelun::ObjectMapEntry, member)

}  // namespace trelun::testing
