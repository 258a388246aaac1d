#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_block_holders.h"
#include "formats/tests/support/memory_image_builder.h"

namespace trelun::formats {
namespace {

using testing::TestMemoryImage;

// Six blocks; table 7 in directory entry 0 and table 8 in entry 1, each
// with a full and an empty chain, and the recycle chain, as a case lays
// them out.
struct Layout {
  const char* what;
  std::vector<int32_t> full7, empty7, full8, empty8, recycle;
  BlockHolders expected;
};

void Table(TestMemoryImage& image, int32_t index, int32_t object_id, const std::vector<int32_t>& full,
           const std::vector<int32_t>& empty) {
  uint8_t* entry = image.base() + DirectoryEntryOffset(index);
  LAYOUT_STORE(entry, ObjectDirectoryEntry, object_id, object_id);
  int64_t head = 0;
  for (const auto* chain : {&full, &empty}) {
    head = 0;
    for (auto it = chain->rbegin(); it != chain->rend(); ++it) {
      LAYOUT_STORE(image.base() + image.EntryOffset(*it), BlockMapEntry, next, head);
      head = image.EntryOffset(*it);
    }
    if (chain == &full) {
      LAYOUT_STORE(entry, ObjectDirectoryEntry, full_chain, head);
    } else {
      LAYOUT_STORE(entry, ObjectDirectoryEntry, empty_chain, head);
    }
  }
}

void Recycle(TestMemoryImage& image, const std::vector<int32_t>& numbers) {
  int64_t head = 0;
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
    LAYOUT_STORE(image.base() + image.EntryOffset(*it), BlockMapEntry, next, head);
    head = image.EntryOffset(*it);
  }
  LAYOUT_STORE(image.base(), MemoryFileHeader, recycle_chain_head, head);
}

// Every mapped block is on exactly one chain, or the count names the
// first one that is on none or on two.
TEST(MemoryBlockHolders, EachMappedBlockIsOnExactlyOneChain) {
  const Layout layouts[] = {
      {"every block held once", {1}, {2, 3}, {4}, {5}, {6}, {6, 5, 1, 0, 0, 0, 0}},
      {"no table at all: every block recycled", {}, {}, {}, {}, {1, 2, 3, 4, 5, 6}, {6, 0, 6, 0, 0, 0, 0}},
      {"blocks 3 and 5 on no chain", {1}, {2}, {4}, {}, {6}, {6, 3, 1, 2, 0, 3, 0}},
      {"block 4 on a table's chain and the recycle chain", {1}, {2, 3}, {4}, {5}, {6, 4}, {6, 4, 1, 0, 1, 0, 4}},
      {"block 2 on two tables", {1}, {3, 2}, {4}, {5, 2}, {6}, {6, 4, 1, 0, 1, 0, 2}},
  };
  for (const Layout& layout : layouts) {
    TestMemoryImage image(8 << 20);
    image.Initialise();
    for (int n = 1; n <= 6; ++n) ASSERT_EQ(image.AddBlock(65536), n) << layout.what;
    // The last chain written wins an entry's link, so a block on two
    // chains is placed as the last element of the later one.
    Table(image, 0, 7, layout.full7, layout.empty7);
    Table(image, 1, 8, layout.full8, layout.empty8);
    Recycle(image, layout.recycle);
    BlockHolders holders;
    ASSERT_EQ(CountBlockHolders(image.image(), &holders), kOk) << layout.what;
    EXPECT_EQ(holders.mapped, layout.expected.mapped) << layout.what;
    EXPECT_EQ(holders.held, layout.expected.held) << layout.what;
    EXPECT_EQ(holders.recycled, layout.expected.recycled) << layout.what;
    EXPECT_EQ(holders.unheld, layout.expected.unheld) << layout.what;
    EXPECT_EQ(holders.shared, layout.expected.shared) << layout.what;
    EXPECT_EQ(holders.first_unheld, layout.expected.first_unheld) << layout.what;
    EXPECT_EQ(holders.first_shared, layout.expected.first_shared) << layout.what;
    EXPECT_EQ(holders.whole(), layout.expected.unheld == 0 && layout.expected.shared == 0) << layout.what;
  }
}

// A chain that loops or leaves the map is damage, not a count.
TEST(MemoryBlockHolders, ADamagedChainIsReportedAndCountsNothing) {
  TestMemoryImage image(8 << 20);
  image.Initialise();
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(image.AddBlock(65536), n);
  for (const int64_t stray : {image.EntryOffset(1), int64_t{7}}) {
    Table(image, 0, 7, {1, 2}, {});
    Recycle(image, {3});
    // Block 2's link points back at block 1 (a loop), or nowhere mapped.
    LAYOUT_STORE(image.base() + image.EntryOffset(2), BlockMapEntry, next, stray == 7 ? image.EntryOffset(3) + 7
                                                                                      : stray);
    BlockHolders holders;
    holders.mapped = 99;
    EXPECT_EQ(CountBlockHolders(image.image(), &holders), kMemoryFileDamaged) << stray;
    EXPECT_EQ(holders.mapped, 0) << stray;
  }
}

}  // namespace
}  // namespace trelun::formats
