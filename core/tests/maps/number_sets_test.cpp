// The per-transaction sets of 257 inline entries: the modified-data pairs
// and the numbers that grow onto the heap past 257.

#include <gtest/gtest.h>

#include "core/maps/map_data.h"
#include "core/maps/map_data_modify.h"
#include "core/maps/map_results.h"

namespace trelun {
namespace {

TEST(ModifiedDataSet, AddsPairsOnceAndRemovesInPlace) {
  CMapDataModify set;
  EXPECT_EQ(set.Add(1, 7), map_result::kOk);
  EXPECT_EQ(set.Add(2, 7), map_result::kOk);
  EXPECT_EQ(set.Add(1, 7 + 257), map_result::kOk);  // same bucket, another pair
  // A pair already held is answered with kOk too, so only the count shows that nothing was added:
  // four calls leave 3.
  EXPECT_EQ(set.Add(1, 7), map_result::kOk);
  EXPECT_EQ(set.Count(), 3u);
  // Removal marks the entry and leaves its slot in place: the count stays 3, index 0 answers
  // Removed(), and the pair of file 2 keeps index 1.
  EXPECT_EQ(set.Remove(1, 7), map_result::kOk);
  EXPECT_EQ(set.Count(), 3u);
  EXPECT_FALSE(set.Contains(1, 7));
  EXPECT_TRUE(set.Contains(2, 7));
  EXPECT_TRUE(set.Contains(1, 7 + 257));
  EXPECT_TRUE(set.At(0).Removed());
  EXPECT_EQ(set.At(1).file_number, 2);
  EXPECT_EQ(set.Remove(9, 9), map_result::kOk);  // absent: nothing happens
  EXPECT_EQ(set.Count(), 3u);
  EXPECT_EQ(set.Add(0, 0), map_result::kBadArgument);
  EXPECT_TRUE(set.CheckInvariants());
}

TEST(ModifiedDataSet, HoldsAtMost257PairsAndEmptiesForReuse) {
  CMapDataModify set;
  for (uint32_t n = 1; n <= 257; ++n) ASSERT_EQ(set.Add(3, n), map_result::kOk);
  EXPECT_EQ(set.Count(), 257u);
  // All 257 slots are taken, so a pair that needs a new one is refused; unlike CMapData, this set
  // does not grow.
  EXPECT_EQ(set.Add(3, 1000), map_result::kOutOfMemory);
  EXPECT_EQ(set.Add(3, 257), map_result::kOk) << "a held pair is still reported as held";
  EXPECT_EQ(set.Count(), 257u);
  EXPECT_TRUE(set.CheckInvariants());
  set.Clear();
  EXPECT_TRUE(set.CheckInvariants());
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_FALSE(set.Contains(3, 1));
  EXPECT_EQ(set.Add(3, 1000), map_result::kOk);
  EXPECT_TRUE(set.Contains(3, 1000));
}

TEST(NumberSet, GrowsPastItsInlineEntriesOntoTheHeap) {
  CMapData set;
  constexpr uint32_t kNumbers = 3000;
  // The second round runs on the same object, which has to grow again from nothing after Clear.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t n = 0; n < kNumbers; ++n) ASSERT_EQ(set.Add(n * 7), map_result::kOk) << n;
    // The same 3000 numbers go in again and are answered with kOk, but the count must not move.
    for (uint32_t n = 0; n < kNumbers; ++n) ASSERT_EQ(set.Add(n * 7), map_result::kOk);
    EXPECT_EQ(set.Count(), kNumbers);
    EXPECT_TRUE(set.CheckInvariants());
    for (uint32_t n = 0; n < kNumbers; ++n) {
      ASSERT_TRUE(set.Contains(n * 7)) << n;
      // Entries keep the order they were added in, also across growth: index 300 holds 2100.
      ASSERT_EQ(set.At(n), n * 7);
    }
    EXPECT_FALSE(set.Contains(1));
    set.Clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_FALSE(set.Contains(0));
  }
}

}  // namespace
}  // namespace trelun
