#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/load_slot_group.h"

namespace trelun::formats {
namespace {

TEST(CacheRegionLayout, SizesOfAConfiguredCache) {
  struct Case {
    int32_t megabytes;
    int32_t lru_percent;
    int64_t fifo_size;
    uint32_t last_block;
    uint32_t first_free;
  };
  const Case cases[] = {
      {32, 80, 6291456, 1639, 3},
      {32, 98, 0, 2023, 3},      // (2 x 32 / 100) MB rounds down to none
      {1024, 80, 204 * 1048576, 52455, 15},  // the next-block table takes 13 blocks
  };
  for (const Case& c : cases) {
    CacheRegionLayout layout;
    ASSERT_TRUE(LayoutOfCache(c.megabytes, c.lru_percent, &layout));
    const int64_t total = int64_t{c.megabytes} * 1048576;
    EXPECT_EQ(layout.total_size, total);
    EXPECT_EQ(layout.fifo_end, total - kCacheReservedTail);
    EXPECT_EQ(layout.fifo_start, layout.fifo_end - layout.fifo_size);
    EXPECT_EQ(layout.last_block, layout.fifo_start / kCacheBlockSize - 1);
    EXPECT_EQ(layout.first_free_block, layout.last_block / 4096 + 3);
    EXPECT_EQ(layout.fifo_size, c.fifo_size) << c.megabytes;
    EXPECT_EQ(layout.last_block, c.last_block) << c.megabytes;
    EXPECT_EQ(layout.first_free_block, c.first_free) << c.megabytes;
  }
  CacheRegionLayout tiny;
  EXPECT_FALSE(LayoutOfSizes(kCacheReservedTail + 2 * kCacheBlockSize, 0, &tiny));
}

// A formatted region in memory: head, free chain first..last.
class Region {
 public:
  explicit Region(int32_t megabytes = 32) {
    EXPECT_TRUE(LayoutOfCache(megabytes, 80, &layout_));
    bytes_.assign(static_cast<size_t>(layout_.total_size), std::byte{0});
    view_ = CacheRegionView(bytes_.data(), bytes_.size());
    CacheBufferHeader* head = view_.header();
    std::memcpy(head->Tag, kCacheRegionTag, 4);
    head->LastBlock = layout_.last_block;
    head->LoadSlotCapacity = kLoadSlotAreaCapacity;
    head->LoadSlotsFree = kLoadSlotAreaCapacity;
    for (uint32_t b = layout_.first_free_block; b < layout_.last_block; ++b) *view_.NextBlockEntry(b) = b + 1;
    head->FreeBlockHead = static_cast<int32_t>(layout_.first_free_block);
  }
  const CacheRegionView& view() const { return view_; }
  CacheBufferHeader* head() const { return view_.header(); }
  const CacheRegionLayout& layout() const { return layout_; }

 private:
  CacheRegionLayout layout_;
  std::vector<std::byte> bytes_;
  CacheRegionView view_;
};

class FreeChainSource : public LoadSlotBlockSource {
 public:
  explicit FreeChainSource(const CacheRegionView& view) : view_(view) {}
  int32_t TakeLoadSlotBlock(uint32_t* block) override {
    ++taken;
    return view_.TakeFreeBlock(block);
  }
  int taken = 0;

 private:
  const CacheRegionView& view_;
};

TEST(CacheRegionView, FreeChainHandsOutBlocksInOrderUntilEmpty) {
  Region region;
  uint32_t block = 0;
  ASSERT_EQ(region.view().TakeFreeBlock(&block), kOk);
  EXPECT_EQ(block, 3u);
  EXPECT_EQ(region.head()->FreeBlockHead, 4);
  EXPECT_EQ(*region.view().NextBlockEntry(3), 0u);  // taken blocks leave the chain

  const std::byte data[3] = {std::byte{7}, std::byte{8}, std::byte{9}};
  uint32_t filled = 0;
  ASSERT_EQ(region.view().TakeFreeBlockAndFill(data, sizeof data, &filled), kOk);
  EXPECT_EQ(filled, 4u);
  EXPECT_EQ(std::memcmp(region.view().BlockAt(4), data, sizeof data), 0);

  int taken = 2;
  while (region.view().TakeFreeBlock(&block) == kOk) ++taken;
  EXPECT_EQ(taken, static_cast<int>(region.layout().last_block - region.layout().first_free_block + 1));
  EXPECT_EQ(block, region.layout().last_block);
  EXPECT_EQ(region.view().TakeFreeBlock(&block), kNoFreeCacheBlock);
  EXPECT_EQ(region.view().TakeFreeBlockAndFill(data, sizeof data), kNoPreloadedBlock);
}

TEST(CacheRegionView, OffsetsFromTheRegionAreCheckedBeforeUse) {
  Region region;
  const CacheRegionView& view = region.view();
  const uint32_t last = region.layout().last_block;
  EXPECT_EQ(view.CacheBlockAt(0), nullptr);                      // the head
  EXPECT_EQ(view.CacheBlockAt(kCacheBlockSize), nullptr);        // the head
  EXPECT_EQ(view.CacheBlockAt(3 * kCacheBlockSize + 8), nullptr);  // not on a block
  EXPECT_EQ(view.CacheBlockAt(-kCacheBlockSize), nullptr);
  EXPECT_NE(view.BlockAt(last), nullptr);
  EXPECT_EQ(view.BlockAt(last + 1), nullptr);
  EXPECT_EQ(view.NextBlockEntry(last + 1), nullptr);
  // A head that claims more blocks than the mapping has is not followed.
  region.head()->LastBlock = 0xFFFFFF;
  EXPECT_EQ(view.CheckedLastBlock(), 0u);
  EXPECT_EQ(view.NextBlockEntry(5), nullptr);
  uint32_t block = 0;
  EXPECT_EQ(view.TakeFreeBlock(&block), kNoFreeCacheBlock);
}

TEST(LoadSlotGroups, AreCarvedFromTheAreaThenFromCacheBlocks) {
  Region region;
  FreeChainSource source(region.view());
  CacheBufferHeader* head = region.head();
  // The area: 473 slots as six groups of 64 and one of the last 89.
  const int32_t area_counts[] = {64, 64, 64, 64, 64, 64, 89};
  int64_t expected_offset = kLoadSlotAreaOffset;
  for (int i = 0; i < 7; ++i) {
    const auto file = static_cast<uint8_t>(10 + i);
    ASSERT_EQ(CarveLoadSlotGroup(head, file, source), kOk);
    EXPECT_EQ(head->LoadGroups[file].SlotCount, area_counts[i]);
    EXPECT_EQ(head->LoadGroups[file].SlotArrayOffset, expected_offset);
    expected_offset += int64_t{area_counts[i]} * kLoadSlotSize;
    EXPECT_LE(expected_offset, kCacheHeaderBlocksEnd);
  }
  EXPECT_EQ(head->LoadSlotsFree, 0);
  EXPECT_EQ(source.taken, 0);

  // Then a cache block of 512 slots: 64-slot groups while 128 fit; the
  // eighth group takes the last 64 and closes the block.
  for (int i = 0; i < 7; ++i) {
    const auto file = static_cast<uint8_t>(20 + i);
    ASSERT_EQ(CarveLoadSlotGroup(head, file, source), kOk);
    EXPECT_EQ(head->LoadGroups[file].SlotArrayOffset, 3 * kCacheBlockSize + i * 2048);
    EXPECT_EQ(head->LoadGroups[file].SlotCount, 64);
  }
  EXPECT_EQ(head->LoadBlock, 3u);
  ASSERT_EQ(CarveLoadSlotGroup(head, 27, source), kOk);
  EXPECT_EQ(head->LoadGroups[27].SlotCount, 64);
  EXPECT_EQ(head->LoadBlock, 0u);
  EXPECT_EQ(source.taken, 1);
  ASSERT_EQ(CarveLoadSlotGroup(head, 28, source), kOk);
  EXPECT_EQ(head->LoadGroups[28].SlotArrayOffset, 4 * kCacheBlockSize);
  EXPECT_EQ(source.taken, 2);
}

TEST(LoadSlotGroups, ReleasedGroupsAreReusedFirst) {
  Region region;
  FreeChainSource source(region.view());
  CacheBufferHeader* head = region.head();
  ASSERT_EQ(CarveLoadSlotGroup(head, 5, source), kOk);
  ASSERT_EQ(CarveLoadSlotGroup(head, 6, source), kOk);
  const FileLoadRing five = head->LoadGroups[5];
  const FileLoadRing six = head->LoadGroups[6];
  // Both released: 6 heads the chain, then 5.
  head->LoadGroups[5].Released = 1;
  head->LoadGroups[6].Released = 1;
  head->LoadGroups[6].NextReleased = 5;
  head->FreeLoadGroup = 6;

  ASSERT_EQ(CarveLoadSlotGroup(head, 9, source), kOk);
  EXPECT_EQ(head->LoadGroups[9].SlotArrayOffset, six.SlotArrayOffset);
  EXPECT_EQ(head->LoadGroups[6].SlotCount, 0);
  EXPECT_EQ(head->FreeLoadGroup, 5);
  // A file taking back its own released group keeps it.
  ASSERT_EQ(CarveLoadSlotGroup(head, 5, source), kOk);
  EXPECT_EQ(head->LoadGroups[5].SlotArrayOffset, five.SlotArrayOffset);
  EXPECT_EQ(head->LoadGroups[5].SlotCount, five.SlotCount);
  EXPECT_EQ(head->LoadGroups[5].Released, 0);
  EXPECT_EQ(head->FreeLoadGroup, 0);
  // A released group with nothing in it ends a damaged chain.
  head->FreeLoadGroup = 40;
  ASSERT_EQ(CarveLoadSlotGroup(head, 41, source), kOk);
  EXPECT_EQ(head->FreeLoadGroup, 0);
  EXPECT_EQ(head->LoadGroups[41].SlotArrayOffset, kLoadSlotAreaOffset + 2 * 64 * kLoadSlotSize);
}

TEST(LoadSlotGroups, ABlockWithTooFewSlotsLeftOrNoBlockFails) {
  Region region;
  FreeChainSource source(region.view());
  CacheBufferHeader* head = region.head();
  head->LoadSlotsFree = 63;
  head->LoadBlock = 7;
  head->LoadBlockUsed = kCacheBlockSize - 63 * kLoadSlotSize;
  EXPECT_EQ(CarveLoadSlotGroup(head, 3, source), kLoadSlotBlockTooFull);
  EXPECT_EQ(head->LoadGroups[3].SlotCount, 0);
  head->LoadBlock = 0;
  uint32_t block = 0;
  while (region.view().TakeFreeBlock(&block) == kOk) {
  }
  EXPECT_EQ(CarveLoadSlotGroup(head, 3, source), kNoFreeCacheBlock);
}

// A file's header chain in the region: header, extension headers, Map blocks.
TEST(CacheRegionView, MapBlocksAreFoundPastTheExtensionHeaders) {
  Region region;
  const CacheRegionView& view = region.view();
  std::byte* header = view.BlockAt(10);
  std::memcpy(header, kCachedIndexFileTag, 4);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileType, uint8_t{11});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, EntriesPerMapBlock, 680);
  EXPECT_EQ(view.FindMapBlock(header, 1), nullptr);
  int64_t first = 0;
  EXPECT_EQ(view.FirstMapOffset(header, &first), kFileHasNoMapLink);

  BYTE_LAYOUT_STORE(header, CachedFileHeader, NextHeaderCacheOffset, 11 * kCacheBlockSize);
  std::memcpy(view.BlockAt(11), kIndexExtensionTag, 4);
  BYTE_LAYOUT_STORE(view.BlockAt(11), FileExtensionHeader, NextCacheOffset, 12 * kCacheBlockSize);
  for (uint32_t b = 12; b <= 13; ++b) {
    std::memcpy(view.BlockAt(b), kMapBlockTag, 4);
    BYTE_LAYOUT_STORE(view.BlockAt(b), FileMapBlock, MapBlockNumber, static_cast<int32_t>(b - 11));
  }
  BYTE_LAYOUT_STORE(view.BlockAt(12), FileMapBlock, NextCacheOffset, 13 * kCacheBlockSize);

  EXPECT_EQ(view.FirstMapOffset(header, &first), kOk);
  EXPECT_EQ(first, 12 * kCacheBlockSize);
  struct Case {
    uint32_t block_number;
    int map_block;  // 0 = none
    int32_t slot;
  };
  const Case cases[] = {{1, 12, 0}, {680, 12, 679}, {681, 13, 0}, {1360, 13, 679}, {1361, 0, 0}, {0, 0, -1}};
  for (const Case& c : cases) {
    std::byte* found = view.FindMapBlock(header, c.block_number);
    EXPECT_EQ(found, c.map_block == 0 ? nullptr : view.BlockAt(static_cast<uint32_t>(c.map_block))) << c.block_number;
    if (c.map_block != 0 || c.block_number == 0) {
      EXPECT_EQ(MapSlotOf(header, c.block_number), c.slot);
    }
  }

  // A data-file extension tag in an index file, or a loop, breaks the walk.
  std::memcpy(view.BlockAt(11), kDataExtensionTag, 4);
  EXPECT_EQ(view.FirstMapOffset(header, &first), kMapChainBroken);
  std::memcpy(view.BlockAt(11), kIndexExtensionTag, 4);
  BYTE_LAYOUT_STORE(view.BlockAt(11), FileExtensionHeader, NextCacheOffset, 11 * kCacheBlockSize);
  EXPECT_EQ(view.FirstMapOffset(header, &first), kMapChainBroken);
  BYTE_LAYOUT_STORE(view.BlockAt(11), FileExtensionHeader, NextCacheOffset, 12 * kCacheBlockSize);
  BYTE_LAYOUT_STORE(view.BlockAt(13), FileMapBlock, NextCacheOffset, 12 * kCacheBlockSize);
  EXPECT_EQ(view.FindMapBlock(header, 680 * 5000), nullptr);
}

}  // namespace
}  // namespace trelun::formats

namespace trelun::formats {
namespace {

TEST(LoadSlotGroups, AFileFindsItsSlotsOnlyWhileTheyAreInTheRegion) {
  std::vector<std::byte> bytes(64 * kCacheBlockSize);
  CacheRegionView view(bytes.data(), bytes.size());
  LoadSlot* slots = nullptr;
  int32_t count = 0;
  FileLoadRing& group = view.header()->LoadGroups[4];
  EXPECT_EQ(LoadSlotsOfFile(view, 4, &slots, &count), kFailed);  // none yet
  group.SlotCount = 64;
  group.SlotArrayOffset = kLoadSlotAreaOffset;
  ASSERT_EQ(LoadSlotsOfFile(view, 4, &slots, &count), kOk);
  EXPECT_EQ(reinterpret_cast<std::byte*>(slots) - bytes.data(), kLoadSlotAreaOffset);
  EXPECT_EQ(count, 64);
  group.Released = 1;
  EXPECT_EQ(LoadSlotsOfFile(view, 4, &slots, &count), kFailed);
  group.Released = 0;
  group.SlotArrayOffset = static_cast<int64_t>(bytes.size()) - 32;
  EXPECT_EQ(LoadSlotsOfFile(view, 4, &slots, &count), kFailed);
}

}  // namespace
}  // namespace trelun::formats
