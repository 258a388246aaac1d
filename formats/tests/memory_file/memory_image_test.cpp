#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/memory_file_init.h"
#include "formats/memory_file_results.h"
#include "formats/memory_file_walk.h"
#include "formats/row_block.h"
#include "formats/tests/support/memory_image_builder.h"

namespace trelun::formats {
namespace {

using testing::TestMemoryImage;

constexpr size_t kSmallImage = 1 << 20;

TEST(MemoryFileImage, RecordSizesAreTheStoredOnes) {
  struct Case {
    const char* name;
    size_t size;
    size_t expected;
  };
  const Case cases[] = {
      {"MemoryFileHeader", sizeof(MemoryFileHeader), 114}, {"ObjectDirectoryEntry", sizeof(ObjectDirectoryEntry), 56},
      {"map page head", sizeof(BlockMapPageHead), 32},      {"BlockMapEntry", sizeof(BlockMapEntry), 20},
      {"BlockHeader", sizeof(BlockHeader), 76},             {"RecordSlot", sizeof(RecordSlot), 32},
      {"RowVersionHeader", sizeof(RowVersionHeader), 16},
  };
  for (const Case& c : cases) EXPECT_EQ(c.size, c.expected) << c.name;
}

TEST(MemoryFileImage, DataStartAddsOneUnitBeyondTheDirectory) {
  struct Case {
    int64_t capacity;
    int64_t data_start;
  };
  // 4679 entries end at 262138, still inside the first unit; 4680 at 262194.
  const Case cases[] = {{0, 262144}, {1, 262144}, {4678, 262144}, {4679, 262144}, {4680, 524288}, {9360, 524288}};
  for (const Case& c : cases) EXPECT_EQ(DataStartFor(c.capacity), c.data_start) << c.capacity;
}

TEST(MemoryFileImage, AZeroMappingIsInitialisedWithTheDefaultGeometry) {
  TestMemoryImage image(kSmallImage);
  ASSERT_EQ(CheckMemoryFileHeader(image.image()), kOk);
  image.Initialise(777);
  const uint8_t* h = image.base();
  EXPECT_EQ(std::memcmp(h, "QKDF", 4), 0);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, directory_capacity), 4678);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, data_start), 262144);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, first_map_page), 262144);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, allocation_mark), 786432);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, initial_mark), 786432);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, next_block_number), 1);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, entries_per_map_page), 13105);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, newest_change), 777);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, file_size), static_cast<int64_t>(kSmallImage));
  EXPECT_EQ(LAYOUT_LOAD(h + 262144, BlockMapPageHead, page_number), 1);
  EXPECT_EQ(LAYOUT_LOAD(h + 262144, BlockMapPageHead, stamp), 777);
  EXPECT_EQ(CheckMemoryFileHeader(image.image()), kOk);
}

TEST(MemoryFileImage, ALargerCapacityMovesTheDataStart) {
  TestMemoryImage image(2 * kSmallImage);
  LAYOUT_STORE(image.base(), MemoryFileHeader, directory_capacity, 4680);
  image.Initialise();
  EXPECT_EQ(LAYOUT_LOAD(image.base(), MemoryFileHeader, data_start), 524288);
  EXPECT_EQ(LAYOUT_LOAD(image.base(), MemoryFileHeader, allocation_mark), 524288 + 524288);
}

TEST(MemoryFileImage, BlockNumbersFillPageOneThenStartPageTwo) {
  TestMemoryImage image(4 << 20);
  image.Initialise();
  for (int32_t n = 1; n <= 13106; ++n) ASSERT_EQ(image.AddBlock(64), n);
  std::vector<std::pair<int32_t, int64_t>> pages;
  int64_t last_of_page1 = 0, first_of_page2 = 0;
  const int32_t rc = WalkMapPages(
      image.image(), [&](int32_t number, int64_t offset) { pages.emplace_back(number, offset); },
      [&](const MappedBlock& block) {
        if (block.block_number == 13105) last_of_page1 = block.entry_offset;
        if (block.block_number == 13106) first_of_page2 = block.entry_offset;
      });
  ASSERT_EQ(rc, kOk);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(last_of_page1, MapEntryOffset(pages[0].second, 13104));
  EXPECT_EQ(first_of_page2, MapEntryOffset(pages[1].second, 0));
}

// Each case damages a small image with three blocks; every walk must stop
// with 6 without reading outside the image.
TEST(MemoryFileImage, DamagedImagesAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(TestMemoryImage&);
  };
  const Case cases[] = {
      {"page loop", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base() + i.PageOffset(1), BlockMapPageHead, next_page, i.PageOffset(1));
       }},
      {"block past the end", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base() + i.EntryOffset(2), BlockMapEntry, block_offset, static_cast<int64_t>(i.size()) - 8);
       }},
      {"block larger than the handed-out space", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base() + i.BlockOffset(3), BlockHeader, BlockSize, 1 << 30);
       }},
      {"file size above the mapping", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base(), MemoryFileHeader, file_size, static_cast<int64_t>(i.size()) + 1);
       }},
      {"block size 0", [](TestMemoryImage& i) { LAYOUT_STORE(i.base() + i.BlockOffset(1), BlockHeader, BlockSize, 0); }},
      {"data start off its capacity", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base(), MemoryFileHeader, data_start, 4096);
       }},
      {"allocation mark past the mapping", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base(), MemoryFileHeader, allocation_mark, static_cast<int64_t>(i.size()) + 64);
       }},
      {"page number out of order", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base() + i.PageOffset(1), BlockMapPageHead, page_number, 2);
       }},
      {"used entries beyond a page", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base() + i.PageOffset(1), BlockMapPageHead, used_entries, 13106);
       }},
      {"entry number off its place", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base() + i.EntryOffset(2), BlockMapEntry, block_number, 7);
       }},
      // Block headers hold words changed atomically in place.
      {"block off its alignment", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base() + i.EntryOffset(2), BlockMapEntry, block_offset, i.BlockOffset(2) + 3);
       }},
      {"block size off its alignment", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base() + i.BlockOffset(3), BlockHeader, BlockSize, 4095);
       }},
      {"allocation mark off its alignment", [](TestMemoryImage& i) {
         const int64_t mark = LAYOUT_LOAD(i.base(), MemoryFileHeader, allocation_mark);
         LAYOUT_STORE(i.base(), MemoryFileHeader, allocation_mark, mark - 5);
       }},
      {"negative capacity", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base(), MemoryFileHeader, directory_capacity, -1);
       }},
  };
  for (const Case& c : cases) {
    TestMemoryImage image(kSmallImage);
    image.Initialise();
    for (int n = 0; n < 3; ++n) ASSERT_NE(image.AddBlock(4096), 0);
    c.damage(image);
    int32_t rc = CheckMemoryFileHeader(image.image());
    if (rc == kOk) rc = WalkMapPages(image.image(), [](int32_t, int64_t) {}, [](const MappedBlock&) {});
    EXPECT_EQ(rc, kMemoryFileDamaged) << c.name;
  }
}

TEST(MemoryFileImage, AZeroMappingTooSmallForItsDirectoryIsRefused) {
  TestMemoryImage image(262144 + 524288 - 1);
  EXPECT_EQ(CheckMemoryFileHeader(image.image()), kMemoryFileDamaged);
  TestMemoryImage tiny(64);
  EXPECT_EQ(CheckMemoryFileHeader(tiny.image()), kMemoryFileDamaged);
}

TEST(MemoryFileImage, ChainWalksFollowEntriesAndStopAtLoops) {
  TestMemoryImage image(kSmallImage);
  image.Initialise();
  for (int n = 0; n < 4; ++n) ASSERT_NE(image.AddBlock(4096), 0);
  int64_t head = 0;
  image.Chain({3, 1, 4}, &head);
  std::vector<int32_t> seen;
  ASSERT_EQ(WalkMapChain(image.image(), head, [&](const MappedBlock& b) { seen.push_back(b.block_number); }), kOk);
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 1, 4}));

  LAYOUT_STORE(image.base() + image.EntryOffset(4), BlockMapEntry, next, image.EntryOffset(3));
  EXPECT_EQ(WalkMapChain(image.image(), head, [](const MappedBlock&) {}), kMemoryFileDamaged);
  // The bound does not trust the header's numbering: a loop still ends
  // after as many steps as block headers fit below the allocation mark.
  LAYOUT_STORE(image.base(), MemoryFileHeader, next_block_number, 0x7fffffff);
  int64_t steps = 0;
  EXPECT_EQ(WalkMapChain(image.image(), head, [&](const MappedBlock&) { ++steps; }), kMemoryFileDamaged);
  const int64_t handed_out = LAYOUT_LOAD(image.base(), MemoryFileHeader, allocation_mark) -
                             LAYOUT_LOAD(image.base(), MemoryFileHeader, data_start);
  EXPECT_LE(steps, handed_out / kCommonBlockHeaderSize + 1);

  // A next field that points between entries is not an entry.
  LAYOUT_STORE(image.base() + image.EntryOffset(4), BlockMapEntry, next, image.EntryOffset(3) + 4);
  EXPECT_EQ(WalkMapChain(image.image(), head, [](const MappedBlock&) {}), kMemoryFileDamaged);
}

TEST(MemoryFileImage, AChainEntryBelowTheDataStartIsNoEntry) {
  TestMemoryImage image(kSmallImage);
  image.Initialise();
  ASSERT_NE(image.AddBlock(4096), 0);
  MappedBlock block;
  for (const int64_t offset : {int64_t{-1} << 50, int64_t{-20}, int64_t{114}}) {
    EXPECT_EQ(CheckChainEntry(image.image(), offset, &block), kMemoryFileDamaged) << offset;
  }
  EXPECT_EQ(CheckChainEntry(image.image(), image.EntryOffset(1), &block), kOk);
}

TEST(MemoryFileImage, HashIndexFilesHaveTheirOwnDirectoryGeometry) {
  EXPECT_EQ(HashDataStartFor(kDefaultHashDirectoryCapacity), 262144);
  EXPECT_EQ(HashDataStartFor(32753), 262144);  // 262138 bytes of head and directory
  EXPECT_EQ(HashDataStartFor(32754), 524288);
  EXPECT_EQ(DirectoryGeometryOf(kMemoryHashFileType).default_capacity, 32752);
  std::vector<uint8_t> bytes(1 << 20);
  const MemoryImage zero{bytes.data(), bytes.size()};
  InitMemoryFileImage(zero, 9, kMemoryHashFileType);
  EXPECT_EQ(std::memcmp(bytes.data(), kMemoryHashFileTag, 4), 0);
  EXPECT_EQ(ImageFileType(zero), kMemoryHashFileType);
  EXPECT_EQ(LAYOUT_LOAD(bytes.data(), MemoryFileHeader, directory_offset), kDirectoryOffset);
  EXPECT_EQ(CheckMemoryFileHeader(zero), kOk);
}

}  // namespace
}  // namespace trelun::formats
