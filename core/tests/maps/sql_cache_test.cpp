#include <gtest/gtest.h>

#include <vector>

#include "core/maps/map_sql_cache.h"

namespace trelun {
namespace {

void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(CMapSQLCache, StatementIds) {
  CMapSQLCache cache;
  EXPECT_EQ(cache.Insert(1, P(10)), 0);
  EXPECT_EQ(cache.Insert(257, P(2570)), 0);  // same bucket as 1
  EXPECT_EQ(cache.Insert(1, P(11)), 0);      // replaced, count kept
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.Find(1), P(11));
  EXPECT_EQ(cache.Find(257), P(2570));
  cache.Remove(1);
  cache.Remove(99);
  EXPECT_EQ(cache.Find(1), nullptr);
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.Insert(513, P(5130)), 0);  // reuses the freed head
  EXPECT_EQ(cache.Find(257), P(2570));
  EXPECT_EQ(cache.Insert(-3, P(3)), 0);
  EXPECT_EQ(cache.Find(-3), P(3));
  EXPECT_EQ(cache.Insert(4, nullptr), 25);
  cache.RemoveAll();
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(cache.Find(257), nullptr);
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
