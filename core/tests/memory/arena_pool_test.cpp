/*
 * Exercises the bump-allocating pools with 4096-byte blocks, checking where pieces land by their
 * addresses and by the active and retired block lists. Pieces take multiples of 8 bytes, and a
 * block's used count includes its header. A head block that cannot serve a request is retired when
 * little room is left in it, and Reset brings retired blocks back into service. Tests that count,
 * refuse or enlarge blocks pass a CountingBlockSource as the parent, and the others use the heap.
 */
#include "core/memory/arena_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/tests/memory/counting_block_source.h"

namespace trelun {
namespace {

using testing::CountingBlockSource;

constexpr uint32_t kBlock = 0x1000;
constexpr uint32_t kHeader = kPoolBlockHeaderSize;

// Offsets include the block header, so the first piece of a block lies at kHeader. The cast is
// needed because the pool shows its lists as const.
uint8_t* At(const PoolBlock* block, uint32_t offset) {
  return const_cast<PoolBlock*>(block)->Bytes() + offset;
}

int Count(const PoolBlock* list) {
  int n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

TEST(ArenaPool, PiecesAreBumpedFromOneBlockAndAligned) {
  CTrelunBufferPool pool(kBlock);
  auto* a = static_cast<uint8_t*>(pool.Alloc(5));
  auto* b = static_cast<uint8_t*>(pool.Alloc(16));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, At(pool.ActiveBlocks(), kHeader));
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(pool.ActiveBlocks()->capacity, kBlock);
  // The 5-byte piece takes 8 bytes and the next takes 16, which makes 24 after the header.
  EXPECT_EQ(pool.ActiveBlocks()->used, kHeader + 24);
  // Alloc(0) answers the free position without moving it.
  EXPECT_EQ(pool.Alloc(0), b + 16);
  EXPECT_EQ(pool.Alloc(0), b + 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.Alloc(3)) % 8, 0u);
}

TEST(ArenaPool, AllocZeroClearsTheRequestedBytes) {
  CTrelunBufferPool pool(kBlock);
  auto* p = static_cast<uint8_t*>(pool.Alloc(64));
  // The bytes are made dirty first. The later piece starts at the same address, so the zeros found
  // there must come from AllocZero and not from fresh memory.
  std::memset(p, 0xAB, 64);
  pool.Reset();
  auto* z = static_cast<uint8_t*>(pool.AllocZero(5));
  ASSERT_EQ(z, p);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(z[i], 0) << i;
  EXPECT_EQ(pool.ActiveBlocks()->used, kHeader + 8);
}

TEST(ArenaPool, OrdinaryAndOversizeRequests) {
  CTrelunBufferPool pool(kBlock);
  ASSERT_NE(pool.Alloc(100), nullptr);
  const PoolBlock* first = pool.ActiveBlocks();
  // The largest ordinary request opens a new block of the ordinary size.
  ASSERT_NE(pool.Alloc(kBlock - kHeader), nullptr);
  EXPECT_NE(pool.ActiveBlocks(), first);
  EXPECT_EQ(pool.ActiveBlocks()->capacity, kBlock);
  EXPECT_EQ(pool.ActiveBlocks()->next, first);
  // One step more is oversize: a block of its own, on the retired list.
  // (The full head block retires on the way.)
  auto* big = static_cast<uint8_t*>(pool.Alloc(kBlock - kHeader + 8));
  ASSERT_NE(big, nullptr);
  ASSERT_NE(pool.RetiredBlocks(), nullptr);
  // The request is kBlock - kHeader + 8, so with its header the block needs 4096 + 8 = 4104 bytes.
  // It is made to measure, and used equals capacity from the start.
  EXPECT_EQ(pool.RetiredBlocks()->capacity, kBlock + 8);
  EXPECT_EQ(pool.RetiredBlocks()->used, kBlock + 8);
  EXPECT_EQ(big, At(pool.RetiredBlocks(), kHeader));
  // The first block holds only a 104-byte piece. It has plenty of room left, so it stays active
  // and becomes the head again once the full block has gone.
  EXPECT_EQ(pool.ActiveBlocks(), first);
  EXPECT_EQ(Count(pool.RetiredBlocks()), 2);
  std::memset(big, 1, kBlock - kHeader + 8);

  // On an empty pool an oversize block heads the active list.
  CTrelunBufferPool empty(kBlock);
  ASSERT_NE(empty.Alloc(5000), nullptr);
  EXPECT_EQ(empty.ActiveBlocks()->capacity, 5000u + kHeader);
  EXPECT_EQ(empty.RetiredBlocks(), nullptr);
}

TEST(ArenaPool, NearlyFullHeadIsRetiredWhenARequestDoesNotFit) {
  struct Case {
    uint32_t freeLeft;
    bool retired;
  };
  // The two cases sit on either side of the retirement limit: a head with 1024 free bytes is
  // retired, one with 1032 is kept. The second request is 8 bytes larger than the free room, so it
  // cannot fit in either case.
  for (Case c : {Case{1024, true}, Case{1032, false}}) {
    CTrelunBufferPool pool(kBlock);
    ASSERT_NE(pool.Alloc(kBlock - kHeader - c.freeLeft), nullptr);
    const PoolBlock* first = pool.ActiveBlocks();
    ASSERT_NE(pool.Alloc(c.freeLeft + 8), nullptr);
    EXPECT_NE(pool.ActiveBlocks(), first);
    EXPECT_EQ(pool.RetiredBlocks() == first, c.retired) << c.freeLeft;
    EXPECT_EQ(Count(pool.ActiveBlocks()), c.retired ? 1 : 2) << c.freeLeft;
  }
}

TEST(ArenaPool, ARequestThatExactlyFillsTheBlockFits) {
  CTrelunBufferPool pool(kBlock);
  ASSERT_NE(pool.Alloc(3000), nullptr);
  // The request equals the room left, so used ends at exactly 4096. A fit test that demanded spare
  // room would open a second block, which the null next pointer rules out.
  EXPECT_EQ(pool.Alloc(kBlock - kHeader - 3000), At(pool.ActiveBlocks(), kHeader + 3000));
  EXPECT_EQ(pool.ActiveBlocks()->used, kBlock);
  EXPECT_EQ(pool.ActiveBlocks()->next, nullptr);
}

TEST(ArenaPool, WalkFillsABlockBehindTheHead) {
  CTrelunBufferPool pool(kBlock);
  ASSERT_NE(pool.Alloc(3040), nullptr);  // block A keeps 1032 free bytes
  const PoolBlock* a = pool.ActiveBlocks();
  ASSERT_NE(pool.Alloc(3500), nullptr);  // does not fit A: block B, 572 free
  const PoolBlock* b = pool.ActiveBlocks();
  ASSERT_NE(a, b);
  // Does not fit B, fits A; B is nearly full and retires.
  EXPECT_EQ(pool.Alloc(600), At(a, kHeader + 3040));
  EXPECT_EQ(pool.ActiveBlocks(), a);
  EXPECT_EQ(pool.RetiredBlocks(), b);
}

TEST(ArenaPool, ResetReusesEveryBlockRetiredOnesFirst) {
  CountingBlockSource source;
  CTrelunBufferPoolEx2 pool(kBlock, &source);
  auto work = [&pool] {
    for (uint32_t n : {6000u, 3000u, 3000u, 200u, 9000u, 3000u, 1000u}) {
      auto* p = static_cast<uint8_t*>(pool.Alloc(n));
      ASSERT_NE(p, nullptr);
      // Filling each piece to its last byte would damage a block header or the lists if a piece
      // ran past its block.
      std::memset(p, 0x5A, n);
    }
  };
  work();
  const int firstRound = source.allocs;
  int blocks = 0;
  ASSERT_NE(pool.RetiredBlocks(), nullptr);
  for (int round = 0; round < 4; ++round) {
    std::vector<const PoolBlock*> retired;
    for (const PoolBlock* b = pool.RetiredBlocks(); b != nullptr; b = b->next) retired.push_back(b);
    pool.Reset();
    EXPECT_EQ(pool.RetiredBlocks(), nullptr);
    // The retired blocks, moved one by one from their list's head, now lead.
    const PoolBlock* b = pool.ActiveBlocks();
    // Moving blocks one at a time from head to head reverses them: a retired list X, Y becomes Y,
    // X at the front of the active list. Hence the backward walk over the saved order.
    for (auto it = retired.rbegin(); it != retired.rend(); ++it, b = b->next) EXPECT_EQ(b, *it);
    for (b = pool.ActiveBlocks(); b != nullptr; b = b->next) EXPECT_EQ(b->used, kHeader);
    work();
    // Pieces land in other blocks than the first time, so the second round
    // may add a block; from then on the same work makes no heap calls.
    if (round == 0) {
      blocks = source.allocs;
      EXPECT_LE(blocks, firstRound + 1);
    }
    EXPECT_EQ(source.allocs, blocks) << "round " << round;
  }
  pool.FreeAll();
  EXPECT_FALSE(pool.HasBlocks());
  // Reset gives nothing back to the source, so FreeAll must return each block taken over all
  // rounds, once.
  EXPECT_EQ(source.frees, blocks);
  EXPECT_EQ(source.badFrees, 0);
  EXPECT_EQ(source.Live(), 0u);
}

TEST(ArenaPool, HeapPoolResetHandsOutTheSameMemoryAgain) {
  CTrelunBufferPool pool(kBlock);
  void* first = pool.Alloc(3500);
  void* oversize = pool.Alloc(8000);
  pool.Alloc(3500);
  // Reset keeps the blocks, which is why the old addresses can be expected again. Pieces handed
  // out earlier must no longer be used, as new ones will overlap them.
  pool.Reset();
  // The former oversize block now heads the active list.
  EXPECT_EQ(pool.Alloc(8000), oversize);
  EXPECT_EQ(pool.Alloc(3500), first);
}

TEST(ArenaPool, ParentBlocksKeepTheirRealSize) {
  CountingBlockSource source;
  // The source now grants 4096 bytes more than asked, and the pool has to record the real size,
  // 8192, to make use of them.
  source.extra = 4096;
  CTrelunBufferPoolEx2 pool(kBlock, &source);
  ASSERT_NE(pool.Alloc(100), nullptr);
  EXPECT_EQ(pool.ActiveBlocks()->capacity, kBlock + 4096);
  EXPECT_NE(pool.ActiveBlocks()->token, 0u);
  // The extra room serves requests the ordinary size could not hold.
  ASSERT_NE(pool.Alloc(kBlock), nullptr);
  ASSERT_NE(pool.Alloc(3000), nullptr);
  EXPECT_EQ(source.allocs, 1);
  // The pieces of 104, 4096 and 3000 bytes and the header all fit within the 8192 bytes, so one
  // block was enough.
  EXPECT_EQ(pool.ActiveBlocks()->used, kHeader + 104 + kBlock + 3000);
}

TEST(ArenaPool, RefusedBlocksAndHugeRequestsGiveNull) {
  CountingBlockSource source;
  source.refuse = true;
  CTrelunBufferPoolEx2 pool(kBlock, &source);
  EXPECT_EQ(pool.Alloc(16), nullptr);
  EXPECT_FALSE(pool.HasBlocks());
  source.refuse = false;
  ASSERT_NE(pool.Alloc(16), nullptr);
  source.refuse = true;
  EXPECT_EQ(pool.Alloc(8000), nullptr);
  // The size must be checked at full width. Cut to 32 bits, 2^33 becomes 0, and a request for 0
  // bytes can answer a non-null position.
  EXPECT_EQ(pool.AllocZero(uint64_t{1} << 33), nullptr);
  EXPECT_EQ(pool.Alloc(0xFFFFFFFFu), nullptr);
  // The failed requests leave both lists as they were, with the one block from the 16-byte request
  // still active.
  EXPECT_EQ(Count(pool.ActiveBlocks()), 1);
  EXPECT_EQ(pool.RetiredBlocks(), nullptr);

  CTrelunBufferPool heap(kBlock);
  // No source refuses here, so the pool itself must catch the size. Adding a header to a value
  // this near 2^32 would wrap in 32 bits and ask for a tiny block.
  EXPECT_EQ(heap.Alloc(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(heap.Alloc(0x50000000u), nullptr);
  EXPECT_EQ(heap.Alloc(CTrelunBufferPool::kMaxRequest + 1), nullptr);
}

TEST(ArenaPool, SetBlockSizeAddsRoomForHeaders) {
  CTrelunBufferPool pool;
  // The result is the size now in force, 16384 + 40 = 16424, and not the size passed in.
  EXPECT_EQ(pool.SetBlockSize(0x4000), 0x4000u + 40);
  EXPECT_EQ(pool.BlockSize(), 0x4000u + 40);
}

TEST(ArenaPool, ChangingTheParentGivesBlocksBackToTheOldOne) {
  CountingBlockSource oldSource;
  CountingBlockSource newSource;
  CTrelunBufferPoolEx2 pool(kBlock, &oldSource);
  ASSERT_NE(pool.Alloc(100), nullptr);
  // Blocks must go back to the source that supplied them, so they are released before the parent
  // changes. Pieces allocated earlier end with them.
  pool.SetParent(&newSource);
  EXPECT_EQ(oldSource.Live(), 0u);
  ASSERT_NE(pool.Alloc(100), nullptr);
  EXPECT_EQ(newSource.allocs, 1);
}

TEST(ArenaPoolEx, InlineAreaServesFirstRequests) {
  CountingBlockSource source;
  CTrelunBufferPoolEx pool(kBlock, &source);
  for (int i = 0; i < 63; ++i) {
    void* p = pool.Alloc(8);
    ASSERT_TRUE(pool.OwnsInline(p)) << i;
  }
  // 63 pieces of 8 bytes make 504. One more would bring the fill to 512, and the area serves only
  // requests that stay below that.
  EXPECT_EQ(pool.InlineUsed(), 504u);
  EXPECT_EQ(source.allocs, 0);
  // Reaching 512 takes the first block; the inline area then stays unused.
  void* blockPiece = pool.Alloc(8);
  EXPECT_FALSE(pool.OwnsInline(blockPiece));
  EXPECT_EQ(source.allocs, 1);
  // One byte would still fit inline, but once the pool has a block, requests go there.
  EXPECT_FALSE(pool.OwnsInline(pool.Alloc(1)));

  // FreeAll keeps the inline fill; Reset rewinds it.
  pool.FreeAll();
  EXPECT_EQ(source.Live(), 0u);
  EXPECT_EQ(pool.InlineUsed(), 504u);
  // With no blocks left, a request for 0 bytes answers the free inline position. The 8-byte
  // request after it would reach 512 again and so takes a block.
  EXPECT_TRUE(pool.OwnsInline(pool.Alloc(0)));
  EXPECT_FALSE(pool.OwnsInline(pool.Alloc(8)));
  pool.FreeAll();
  pool.Reset();
  EXPECT_EQ(pool.InlineUsed(), 0u);
  EXPECT_TRUE(pool.OwnsInline(pool.Alloc(16)));
}

TEST(ArenaPoolEx, DestructorsReturnEveryBlock) {
  CountingBlockSource source;
  {
    CTrelunBufferPoolEx ex(kBlock, &source);
    CTrelunBufferPoolEx2 ex2(kBlock, &source);
    // 600 bytes is already too much for the inline area, so both pools take blocks from the first
    // request on. The 9000-byte request adds an oversize block to the ordinary ones.
    for (uint32_t n : {600u, 9000u, 4000u}) {
      ASSERT_NE(ex.Alloc(n), nullptr);
      ASSERT_NE(ex2.Alloc(n), nullptr);
    }
    EXPECT_GT(source.Live(), 0u);
  }
  // The inner scope has ended, so both destructors have run while the source they return blocks to
  // is still alive.
  EXPECT_EQ(source.Live(), 0u);
  EXPECT_EQ(source.badFrees, 0);
}

}  // namespace
}  // namespace trelun
