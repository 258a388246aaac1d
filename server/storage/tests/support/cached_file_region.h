#pragma once
// A block cache region formatted in memory, and cached files whose header
// chains (header, extension headers, Map blocks) are built in its blocks as
// the persistence service leaves them after loading a file: each block
// linked by file position and by cache offset, all of them on the file's
// system-block chain.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/cached_file.h"

namespace trelun::storage::testing {

struct BuiltFile {
  std::byte* header = nullptr;
  std::vector<int64_t> extensions;  // cache offsets
  std::vector<int64_t> maps;        // cache offsets
};

// A file of `extensions` extension headers and `maps` Map blocks built in
// the free blocks of `view`, its header handed over at `stamp` and
// unchanged since.
inline BuiltFile MakeCachedFile(const formats::CacheRegionView& view, uint8_t file_number,
                                const formats::CachedFileKind& kind, int32_t extensions, int32_t maps,
                                int64_t stamp = 10, int64_t file_size = 4194304) {
  auto TakeBlock = [&view]() {
    uint32_t block = 0;
    EXPECT_EQ(view.TakeFreeBlock(&block), kOk);
    *view.NextBlockEntry(block) = 0;
    std::memset(view.BlockAt(block), 0, formats::kCacheBlockSize);
    return block;
  };
  auto OffsetOf = [](uint32_t block) { return static_cast<int64_t>(block) * formats::kCacheBlockSize; };
  using formats::CachedFileHeader;
  using formats::FileExtensionHeader;
  using formats::FileMapBlock;
  constexpr int64_t kUnit = formats::kCachedFileUnit;
  BuiltFile built;
  const uint32_t head_block = TakeBlock();
  view.header()->FileHeadBlock[file_number] = head_block;
  built.header = view.BlockAt(head_block);
  std::byte* h = built.header;
  std::memcpy(h, kind.header_tag, 4);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, NewestChange, stamp);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, HandedOverStamp, stamp);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, FileNumber, file_number);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, FileType, static_cast<uint8_t>(kind.type));
  BYTE_LAYOUT_STORE(h, CachedFileHeader, MaxObjectCount, kind.header_capacity + extensions * kind.extension_capacity);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, FileSize, file_size);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, BlockSize, formats::kCachedFileUnit);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, MapEntrySize, formats::kCachedMapEntrySize);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, MapBlockSize, formats::kCachedFileUnit);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, FirstMapPosition, static_cast<int32_t>((extensions + 1) * kUnit));
  BYTE_LAYOUT_STORE(h, CachedFileHeader, InitialMark, formats::FirstBlocksSize(extensions));
  BYTE_LAYOUT_STORE(h, CachedFileHeader, UsedEnd, (extensions + 1 + maps) * kUnit);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, NextBlockNumber, 1);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, EntriesPerMapBlock, formats::kMapEntriesPerBlock);
  BYTE_LAYOUT_STORE(h, CachedFileHeader, FirstExtensionPosition, extensions > 0 ? kUnit : int64_t{0});
  BYTE_LAYOUT_STORE(h, CachedFileHeader, DirectoryCapacity, static_cast<uint16_t>(kind.header_capacity));
  uint32_t previous = head_block;
  auto link = [&](uint32_t block) {
    *view.NextBlockEntry(previous) = block;
    previous = block;
  };
  std::byte* before = h;
  bool before_is_header = true;
  auto point = [&](int64_t offset) {
    if (before_is_header) {
      BYTE_LAYOUT_STORE(before, CachedFileHeader, NextHeaderCacheOffset, offset);
    } else {
      BYTE_LAYOUT_STORE(before, FileExtensionHeader, NextCacheOffset, offset);
    }
  };
  for (int32_t k = 1; k <= extensions; ++k) {
    const uint32_t block = TakeBlock();
    link(block);
    std::byte* e = view.BlockAt(block);
    std::memcpy(e, kind.extension_tag, 4);
    BYTE_LAYOUT_STORE(e, FileExtensionHeader, FileNumber, file_number);
    BYTE_LAYOUT_STORE(e, FileExtensionHeader, FileType, static_cast<uint8_t>(kind.type));
    BYTE_LAYOUT_STORE(e, FileExtensionHeader, Sequence, static_cast<uint8_t>(k));
    BYTE_LAYOUT_STORE(e, FileExtensionHeader, DirectoryCapacity, static_cast<uint16_t>(kind.extension_capacity));
    BYTE_LAYOUT_STORE(e, FileExtensionHeader, NextPosition, (k + 1) * kUnit);
    point(OffsetOf(block));
    before = e;
    before_is_header = false;
    built.extensions.push_back(OffsetOf(block));
  }
  std::byte* previous_map = nullptr;
  for (int32_t j = 1; j <= maps; ++j) {
    const uint32_t block = TakeBlock();
    link(block);
    std::byte* m = view.BlockAt(block);
    std::memcpy(m, formats::kMapBlockTag, 4);
    BYTE_LAYOUT_STORE(m, FileMapBlock, Stamp, stamp);
    BYTE_LAYOUT_STORE(m, FileMapBlock, MapBlockNumber, j);
    if (previous_map == nullptr) {
      point(OffsetOf(block));
    } else {
      BYTE_LAYOUT_STORE(previous_map, FileMapBlock, NextPosition, (extensions + j) * kUnit);
      BYTE_LAYOUT_STORE(previous_map, FileMapBlock, NextCacheOffset, OffsetOf(block));
    }
    previous_map = m;
    built.maps.push_back(OffsetOf(block));
  }
  return built;
}

class CachedFileRegion {
 public:
  explicit CachedFileRegion(int32_t megabytes = 32) {
    EXPECT_TRUE(formats::LayoutOfCache(megabytes, 80, &layout_));
    bytes_.assign(static_cast<size_t>(layout_.total_size), std::byte{0});
    view_ = formats::CacheRegionView(bytes_.data(), bytes_.size());
    formats::CacheBufferHeader* head = view_.header();
    std::memcpy(head->Tag, formats::kCacheRegionTag, 4);
    head->LastBlock = layout_.last_block;
    head->TotalSize = layout_.total_size;
    head->FifoSize = layout_.fifo_size;
    head->FifoStart = layout_.fifo_start;
    head->FifoEnd = layout_.fifo_end;
    head->TableRingOffset = formats::kTableFlushRingOffset;
    head->IndexRingOffset = formats::kIndexFlushRingOffset;
    head->HeaderStagingOffset = formats::kHeaderStagingOffset;
    head->StampStagingOffset = formats::kStampStagingOffset;
    for (uint32_t b = layout_.first_free_block; b < layout_.last_block; ++b) *view_.NextBlockEntry(b) = b + 1;
    head->FreeBlockHead = static_cast<int32_t>(layout_.first_free_block);
  }
  const formats::CacheRegionView& view() const { return view_; }
  const formats::CacheRegionLayout& layout() const { return layout_; }

  uint32_t TakeBlock() {
    uint32_t block = 0;
    EXPECT_EQ(view_.TakeFreeBlock(&block), kOk);
    *view_.NextBlockEntry(block) = 0;
    return block;
  }
  static int64_t OffsetOf(uint32_t block) { return static_cast<int64_t>(block) * formats::kCacheBlockSize; }

  // A file of `extensions` extension headers and `maps` Map blocks, its
  // header handed over at `stamp` and unchanged since.
  BuiltFile MakeFile(uint8_t file_number, const formats::CachedFileKind& kind, int32_t extensions, int32_t maps,
                     int64_t stamp = 10, int64_t file_size = 4194304) {
    return MakeCachedFile(view_, file_number, kind, extensions, maps, stamp, file_size);
  }

  // The blocks on a file's system-block chain, in order.
  std::vector<uint32_t> FileChain(uint8_t file_number) const {
    std::vector<uint32_t> chain;
    for (uint32_t b = view_.header()->FileHeadBlock[file_number]; b != 0 && chain.size() < 1000;
         b = *view_.NextBlockEntry(b)) {
      chain.push_back(b);
    }
    return chain;
  }

 private:
  formats::CacheRegionLayout layout_;
  std::vector<std::byte> bytes_;
  formats::CacheRegionView view_;
};

}  // namespace trelun::storage::testing
