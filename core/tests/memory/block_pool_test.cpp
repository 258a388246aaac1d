#include "core/memory/block_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace trelun {
namespace {

int Count(const BsonSlab* list) {
  int n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

void* Take(CBsonBlockPool& pool, uint32_t size) {
  void* block = pool.Alloc(size);
  if (block != nullptr) std::memset(block, 0x77, size);  // the whole block is usable
  return block;
}

TEST(BlockPool, RequestsAreRoundedToTheirClass) {
  struct Case {
    uint32_t request;
    uint32_t granted;
  };
  const Case cases[] = {{0, 0x4000},          {1, 0x4000},          {0x4000, 0x4000},
                        {0x4001, 0x8000},     {0x10000, 0x10000},   {0x20001, 0x40000},
                        {0x40001, 0x100000},  {0x100001, 0x200000}, {0x400000, 0x400000},
                        {0x400001, 0x400001}};
  CBsonBlockPool pool;
  for (const Case& c : cases) {
    uint32_t size = c.request;
    void* block = pool.Alloc(size);
    ASSERT_NE(block, nullptr) << c.request;
    EXPECT_EQ(size, c.granted) << c.request;
    std::memset(block, 0x77, size);
  }
  // The single block's slab holds it with 64 bytes more.
  ASSERT_NE(pool.SingleBlocks(), nullptr);
  EXPECT_EQ(pool.SingleBlocks()->size, 0x400001u + 64);
}

TEST(BlockPool, SlabsFillUpAndMoveToTheFullList) {
  CBsonBlockPool pool;
  for (int i = 0; i < 63; ++i) ASSERT_NE(Take(pool, 0x4000), nullptr);
  EXPECT_EQ(Count(pool.CurrentSlabs()), 1);
  EXPECT_EQ(pool.FullSlabs(), nullptr);
  ASSERT_NE(Take(pool, 0x4000), nullptr);  // the 64th fills the small slab
  EXPECT_EQ(pool.CurrentSlabs(), nullptr);
  EXPECT_EQ(Count(pool.FullSlabs()), 1);
  EXPECT_EQ(pool.Counted(), CBsonBlockPool::kSmallSlabSize);

  // A 4 MB block takes a whole large slab, which is full at once.
  ASSERT_NE(Take(pool, 0x400000), nullptr);
  EXPECT_EQ(Count(pool.FullSlabs()), 2);
  EXPECT_EQ(pool.FullSlabs()->size, CBsonBlockPool::kLargeSlabSize);
  // Two 2 MB blocks share one large slab.
  ASSERT_NE(Take(pool, 0x200000), nullptr);
  ASSERT_NE(Take(pool, 0x200000), nullptr);
  EXPECT_EQ(Count(pool.FullSlabs()), 3);
  EXPECT_EQ(pool.Counted(), CBsonBlockPool::kSmallSlabSize + 2 * int64_t{CBsonBlockPool::kLargeSlabSize});
}

TEST(BlockPool, FreedBlocksAreHandedOutAgainBeforeNewMemory) {
  CBsonBlockPool pool;
  void* a = Take(pool, 0x10000);
  void* single = Take(pool, 0x500000);
  const int64_t counted = pool.Counted();
  pool.Free(a);
  pool.Free(a);  // a second free of the same block changes nothing
  uint32_t size = 0x8001;
  EXPECT_EQ(pool.Alloc(size), a);
  EXPECT_EQ(size, 0x10000u);
  size = 0x10000;
  EXPECT_NE(pool.Alloc(size), a);
  // Single blocks go back to the heap and leave the count.
  pool.Free(single);
  EXPECT_EQ(pool.SingleBlocks(), nullptr);
  EXPECT_EQ(pool.Counted(), counted - 0x500000);
  pool.Free(nullptr);
}

TEST(BlockPool, LimitRefusesWithoutTakingOrCounting) {
  CBsonBlockPool pool;
  pool.SetLimit(0x100000);
  uint32_t size = 1;
  EXPECT_EQ(pool.Alloc(size), nullptr);  // a small slab is 1 MB + 2 KB
  EXPECT_EQ(pool.Counted(), 0);
  EXPECT_EQ(pool.CurrentSlabs(), nullptr);

  pool.SetLimit(0x200000);
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(Take(pool, 0x4000));
  for (void* b : blocks) ASSERT_NE(b, nullptr);
  EXPECT_EQ(Take(pool, 0x4000), nullptr);  // a second small slab would pass the limit
  EXPECT_EQ(Take(pool, 0x100000), nullptr);
  EXPECT_EQ(Take(pool, 0x500000), nullptr);
  EXPECT_EQ(pool.Counted(), CBsonBlockPool::kSmallSlabSize);
  // Recycled blocks are still served under the limit.
  pool.Free(blocks.back());
  EXPECT_EQ(Take(pool, 0x4000), blocks.back());

  pool.FreeAll();
  EXPECT_EQ(pool.Counted(), 0);
  EXPECT_EQ(pool.Limit(), 0x200000);
  EXPECT_NE(Take(pool, 0x4000), nullptr);
}

TEST(BlockPool, HugeRequestsAreRefused) {
  CBsonBlockPool pool;
  uint32_t size = 0xFFFFFFF0u;
  EXPECT_EQ(pool.Alloc(size), nullptr);
  EXPECT_EQ(pool.Counted(), 0);
}

TEST(BlockPool, FreeAllOnAnEmptyPoolAndReuseAfterwards) {
  CBsonBlockPool pool;
  pool.FreeAll();
  EXPECT_EQ(pool.Counted(), 0);
  void* a = Take(pool, 0x4000);
  pool.Free(a);
  pool.FreeAll();
  // The free lists are gone with the slabs: a fresh slab serves the request.
  ASSERT_NE(Take(pool, 0x4000), nullptr);
  EXPECT_EQ(Count(pool.CurrentSlabs()), 1);
  EXPECT_EQ(pool.Counted(), CBsonBlockPool::kSmallSlabSize);
}

}  // namespace
}  // namespace trelun
