#include <gtest/gtest.h>

#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_recycle.h"
#include "formats/row_block.h"
#include "formats/tests/support/memory_image_builder.h"

namespace trelun::formats {
namespace {

using testing::TestMemoryImage;

struct Recycled {
  int32_t size;
  int64_t change_stamp;
};

// The choice of a recycled block: exact sizes first, the smallest larger
// size only when allowed, and nothing at or behind a block a reader may
// still see (horizon 100).
TEST(RecycledBlockChoice, ExactSizeFirstLargerOnRequestAndNothingPastTheHorizon) {
  struct Case {
    const char* what;
    std::vector<Recycled> chain;  // head first
    int32_t size;
    bool larger;
    int32_t chosen;  // position on the chain from 1; 0 none
  };
  const Case cases[] = {
      {"256 KiB from the only 512 KiB block", {{524288, 10}}, 262144, true, 1},
      {"the larger block only when allowed", {{524288, 10}}, 262144, false, 0},
      {"exact size behind a larger one", {{8192, 10}, {4096, 10}}, 4096, true, 2},
      {"a block not below the horizon stops the scan", {{4096, 100}, {4096, 10}}, 4096, true, 0},
      {"what lies behind the stop is not counted as larger", {{16384, 10}, {4096, 200}, {8192, 10}}, 4096, true, 1},
      {"the smallest larger size wins", {{16384, 10}, {8192, 10}, {16384, 10}}, 4096, true, 2},
      {"nothing of the size or larger", {{4096, 10}}, 8192, true, 0},
      {"an empty chain", {}, 4096, true, 0},
  };
  for (const Case& c : cases) {
    TestMemoryImage image(8 << 20);
    image.Initialise();
    std::vector<int32_t> numbers;
    int64_t next = 0;
    for (const Recycled& r : c.chain) {
      const int32_t n = image.AddBlock(r.size);
      ASSERT_NE(n, 0) << c.what;
      LAYOUT_STORE(image.base() + image.BlockOffset(n), BlockHeader, ChangeStamp, r.change_stamp);
      numbers.push_back(n);
    }
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
      LAYOUT_STORE(image.base() + image.EntryOffset(*it), BlockMapEntry, next, next);
      next = image.EntryOffset(*it);
    }
    LAYOUT_STORE(image.base(), MemoryFileHeader, recycle_chain_head, next);
    RecycledChoice choice;
    ASSERT_EQ(ChooseRecycledBlock(image.image(), c.size, 100, c.larger, &choice), kOk) << c.what;
    if (c.chosen == 0) {
      EXPECT_EQ(choice.entry, 0) << c.what;
      continue;
    }
    const int32_t expected = numbers[static_cast<size_t>(c.chosen - 1)];
    EXPECT_EQ(choice.block_number, expected) << c.what;
    EXPECT_EQ(choice.block_size, c.chain[static_cast<size_t>(c.chosen - 1)].size) << c.what;
    EXPECT_EQ(choice.previous, c.chosen == 1 ? 0 : image.EntryOffset(numbers[static_cast<size_t>(c.chosen - 2)]))
        << c.what;
    // Taken off, the chain keeps the others in order.
    UnlinkRecycled(image.image(), choice);
    std::vector<int32_t> left;
    ASSERT_EQ(WalkMapChain(image.image(), LAYOUT_LOAD(image.base(), MemoryFileHeader, recycle_chain_head),
                           [&](const MappedBlock& b) { left.push_back(b.block_number); }),
              kOk);
    std::vector<int32_t> expected_left = numbers;
    expected_left.erase(expected_left.begin() + (c.chosen - 1));
    EXPECT_EQ(left, expected_left) << c.what;
    EXPECT_EQ(LAYOUT_LOAD(image.base() + choice.entry, BlockMapEntry, next), 0) << c.what;
  }
}

TEST(RecycledBlockChoice, ADamagedChainIsReportedNotFollowed) {
  TestMemoryImage image(4 << 20);
  image.Initialise();
  for (int n = 0; n < 2; ++n) ASSERT_NE(image.AddBlock(8192), 0);
  int64_t head = 0;
  image.Chain({1, 2}, &head);
  LAYOUT_STORE(image.base() + image.EntryOffset(2), BlockMapEntry, next, head);  // a loop
  LAYOUT_STORE(image.base(), MemoryFileHeader, recycle_chain_head, head);
  RecycledChoice choice;
  EXPECT_EQ(ChooseRecycledBlock(image.image(), 4096, 1 << 20, true, &choice), kMemoryFileDamaged);
  EXPECT_EQ(choice.entry, 0);
}

}  // namespace
}  // namespace trelun::formats
