#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/maps/map_results.h"
#include "core/maps/map_sql_cache.h"

namespace trelun {
namespace {

void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(CMapSQLCache, StatementIds) {
  CMapSQLCache cache;
  EXPECT_EQ(cache.Insert(1, P(10)), map_result::kOk);
  EXPECT_EQ(cache.Insert(257, P(2570)), map_result::kOk);  // same bucket as 1
  EXPECT_EQ(cache.Insert(1, P(11)), map_result::kOk);      // replaced, count kept
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.Find(1), P(11));
  EXPECT_EQ(cache.Find(257), P(2570));
  cache.Remove(1);
  cache.Remove(99);
  EXPECT_EQ(cache.Find(1), nullptr);
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.Insert(513, P(5130)), map_result::kOk);  // reuses the freed head
  EXPECT_EQ(cache.Find(257), P(2570));
  EXPECT_EQ(cache.Insert(-3, P(3)), map_result::kOk);
  EXPECT_EQ(cache.Find(-3), P(3));
  EXPECT_TRUE(cache.CheckInvariants());
  EXPECT_EQ(cache.Insert(4, nullptr), map_result::kBadArgument);
  cache.RemoveAll();
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(cache.Find(257), nullptr);
  EXPECT_TRUE(cache.CheckInvariants());
}

TEST(CMapSQLCache, StoreCarvesInOrderAndReclaimsFromTheOldestEnd) {
  CMapSQLCache cache;
  void* a = cache.Alloc(100);
  EXPECT_TRUE(cache.InStore(a));
  EXPECT_EQ(cache.WriteOffset(), 118);
  void* b = cache.Alloc(100);
  void* c = cache.Alloc(100);
  EXPECT_EQ(cache.LastOffset(), 228 + 0);
  EXPECT_EQ(cache.TailOffset(), 8);
  cache.Free(b);
  EXPECT_EQ(cache.TailOffset(), 8);    // not the oldest block
  cache.Free(a);
  EXPECT_EQ(cache.TailOffset(), 118);  // stops before the newest
  cache.Free(a);                       // a second free changes nothing
  EXPECT_EQ(cache.TailOffset(), 118);
  cache.Free(c);

  void* big = cache.Alloc(16385);
  EXPECT_FALSE(cache.InStore(big));
  cache.Free(big);
}

TEST(CMapSQLCache, StartsOverWhenEmptyAndFallsBackToTheHeapWhenFull) {
  CMapSQLCache cache;
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(cache.Alloc(16000));
  for (void* p : blocks) EXPECT_TRUE(cache.InStore(p));
  void* spill = cache.Alloc(16000);  // 64 KiB used up: from the heap
  EXPECT_FALSE(cache.InStore(spill));
  cache.Free(spill);
  for (void* p : blocks) cache.Free(p);
  // Everything freed: the next request that does not fit at the end
  // starts over at offset 8, after the tail walks over the freed blocks.
  void* again = cache.Alloc(16000);
  if (!cache.InStore(again)) {
    cache.Free(again);
    again = cache.Alloc(16000);
  }
  EXPECT_TRUE(cache.InStore(again));
  cache.Free(again);

  // Rounds of prepare and close reuse the store; only the request that
  // meets the end of the store and makes the tail catch up goes to the heap.
  int from_store = 0;
  for (int round = 0; round < 100; ++round) {
    void* p = cache.Alloc(3000);
    void* q = cache.Alloc(5000);
    from_store += cache.InStore(p) + cache.InStore(q);
    cache.Free(p);
    cache.Free(q);
  }
  EXPECT_GE(from_store, 185);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// Carving at the start of the store stops short of the oldest block's
// header: a block of n bytes needs its own 10-byte header too.
TEST(CMapSQLCache, WrappingLeavesTheTailBlockHeaderAlone) {
  CMapSQLCache cache;
  const uint32_t n = 1000;
  auto* a = static_cast<uint8_t*>(cache.Alloc(n - 3));  // header at 8
  auto* b = static_cast<uint8_t*>(cache.Alloc(10));     // header at n + 15
  ASSERT_EQ(b - a, static_cast<std::ptrdiff_t>(n + 15 - 8));  // b's header at n + 15
  std::vector<void*> fill;
  for (int i = 0; i < 4; ++i) fill.push_back(cache.Alloc(16000));  // little room left at the end
  cache.Free(a);
  ASSERT_EQ(cache.TailOffset(), static_cast<int32_t>(n + 15));
  auto* wrapped = static_cast<uint8_t*>(cache.Alloc(n));
  const bool overlaps = cache.InStore(wrapped) && wrapped < b && wrapped + n > b - 10;
  EXPECT_FALSE(overlaps);
  cache.Free(wrapped);
  cache.Free(b);
  for (void* p : fill) cache.Free(p);
}

// Blocks handed out at the same time never overlap, whatever the order of
// frees: each block is filled with its own byte and checked before it goes.
TEST(CMapSQLCache, LiveBlocksNeverOverlap) {
  CMapSQLCache cache;
  struct Live {
    uint8_t* p;
    uint32_t n;
    uint8_t mark;
  };
  std::vector<Live> live;
  uint64_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((seed >> 33) % bound);
  };
  auto intact = [](const Live& b) {
    for (uint32_t i = 0; i < b.n; ++i) {
      if (b.p[i] != b.mark) return false;
    }
    return true;
  };
  int in_store = 0;
  for (int step = 0; step < 4000; ++step) {
    if (live.size() < 12 && next(3) != 0) {
      uint32_t n = next(10) == 0 ? 16385 + next(100) : 1 + next(6000);
      auto* p = static_cast<uint8_t*>(cache.Alloc(n));
      ASSERT_NE(p, nullptr);
      in_store += cache.InStore(p);
      auto mark = static_cast<uint8_t>(step);
      std::memset(p, mark, n);
      live.push_back({p, n, mark});
    } else if (!live.empty()) {
      size_t victim = next(static_cast<uint32_t>(live.size()));
      ASSERT_TRUE(intact(live[victim])) << "step " << step;
      cache.Free(live[victim].p);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
    }
  }
  for (const Live& b : live) {
    EXPECT_TRUE(intact(b));
    cache.Free(b.p);
  }
  EXPECT_GT(in_store, 1000);
}

}  // namespace
}  // namespace trelun
