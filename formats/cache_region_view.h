#pragma once
// Addressing inside the block cache region and the small steps both
// services take on it: a block's next-block entry, taking the head of the
// free chain, and walking a cached file's header blocks to its Map blocks.
// Every offset read from the region is checked against the mapping before
// it is followed, and every walk is bounded by the number of blocks, so a
// damaged region gives "none", never a wild access or an endless loop.
#include <cstddef>
#include <cstdint>

#include "formats/cache_region.h"
#include "formats/cached_file.h"

namespace trelun::formats {

// FirstMapOffset results besides 0.
inline constexpr int32_t kFileHasNoMapLink = 4;
inline constexpr int32_t kMapChainBroken = 1;

class CacheRegionView {
 public:
  CacheRegionView() = default;
  CacheRegionView(std::byte* base, size_t size) : base_(base), size_(size) {}

  // A mapping large enough for its header blocks.
  bool valid() const { return base_ != nullptr && size_ >= static_cast<size_t>(kCacheHeaderBlocksEnd); }
  std::byte* base() const { return base_; }
  size_t size() const { return size_; }
  CacheBufferHeader* header() const { return reinterpret_cast<CacheBufferHeader*>(base_); }

  // The last block index the header states, when every block up to it and
  // its next-block entry lie inside the mapping; else 0.
  uint32_t CheckedLastBlock() const;
  // The next-block entry of a block index up to the last block; null
  // beyond it.
  uint32_t* NextBlockEntry(uint32_t block) const;
  // The cache block (16384 bytes) at a cache offset: a multiple of 16384
  // past the header blocks, not beyond the last block. Null otherwise.
  std::byte* CacheBlockAt(int64_t offset) const;
  std::byte* BlockAt(uint32_t block) const { return CacheBlockAt(static_cast<int64_t>(block) * kCacheBlockSize); }

  // Takes the head of the free chain (its next-block entry becomes the head
  // and is cleared): 0 with the block, or kNoFreeCacheBlock.
  [[nodiscard]] int32_t TakeFreeBlock(uint32_t* block) const;
  // Takes the head of the free chain and copies size bytes (at most one
  // block) into it: 0, or kNoPreloadedBlock when the chain is empty.
  [[nodiscard]] int32_t TakeFreeBlockAndFill(const void* data, size_t size, uint32_t* block = nullptr) const;

  // The cache offset of a cached file's first Map block, reached from the
  // header's NextHeaderCacheOffset past its extension headers: 0 with the
  // offset; kFileHasNoMapLink when the header links nothing; kMapChainBroken
  // when the chain ends or meets a block that is not what it must be.
  [[nodiscard]] int32_t FirstMapOffset(const std::byte* file_header, int64_t* offset) const;
  // The Map block that holds the entry of a block number: the
  // ((number - 1) / entries per Map block)-th of the file's Map chain.
  // Null when there is none.
  std::byte* FindMapBlock(const std::byte* file_header, uint32_t block_number) const;
  // The bytes of a block number's MapEntry in that Map block; null when
  // there is no Map block for it or the header's entry count is not one a
  // Map block can hold.
  std::byte* FindMapEntry(const std::byte* file_header, uint32_t block_number) const;

 private:
  std::byte* base_ = nullptr;
  size_t size_ = 0;
};

// Whether a block starts with a four-byte tag.
bool BlockHasTag(const std::byte* block, const char* tag);

// The slot of a block number inside its Map block; -1 without a valid
// entry count in the header.
int32_t MapSlotOf(const std::byte* file_header, uint32_t block_number);

}  // namespace trelun::formats
