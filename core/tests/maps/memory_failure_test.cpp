// When the pool gives out, a map reports 3 and stays as it was: a growth
// that cannot finish keeps the old table, and everything added before is
// still found.

#include <gtest/gtest.h>

#include <limits>

#include "core/maps/hash_index.h"
#include "core/maps/hash_map.h"
#include "core/maps/map_data_id.h"
#include "core/maps/map_results.h"
#include "core/tests/maps/key_cells.h"

namespace trelun {
namespace {

using testing::IntCell;
using testing::TextCell;


// A pool that serves a set number of pieces, then nothing.
class BudgetPool : public CTrelunBufferPool {
 public:
  void SetBudget(int64_t pieces) { budget_ = pieces; }
  // AllocZero takes its piece through Alloc.
  void* Alloc(uint32_t n) override { return Spend() ? CTrelunBufferPool::Alloc(n) : nullptr; }

 private:
  bool Spend() { return budget_-- > 0; }
  int64_t budget_ = std::numeric_limits<int64_t>::max();
};

const void* Row(uintptr_t i) { return reinterpret_cast<const void*>(0x4000 + 32 * i); }

// Multiples of 255 x 4079 share one bucket of the first two tables, so
// growing the first one needs chain nodes.
const void* CollidingRow(uintptr_t i) { return reinterpret_cast<const void*>((i + 1) * 255 * 4079); }

TEST(MapMemoryFailure, DataIdSetKeepsItsTableWhenGrowthFails) {
  for (int64_t budget : {0, 1}) {  // no new array; an array but no node for the copy
    BudgetPool pool;
    CMapDataID set(&pool);
    int32_t present = 0;
    uintptr_t added = 0;
    while (set.BucketCount() == 0 || set.Count() <= set.BucketCount()) {
      ASSERT_EQ(set.Add(CollidingRow(added++), &present), map_result::kOk);
    }
    ASSERT_EQ(set.BucketCount(), 255u);
    pool.SetBudget(budget);
    EXPECT_EQ(set.Add(CollidingRow(added), &present), map_result::kOutOfMemory);
    EXPECT_EQ(set.BucketCount(), 255u);
    EXPECT_EQ(set.Count(), added);
    for (uintptr_t i = 0; i < added; ++i) ASSERT_EQ(set.Contains(CollidingRow(i)), 1) << i;
    EXPECT_EQ(set.Contains(CollidingRow(added)), 0);
    EXPECT_TRUE(set.CheckInvariants());
    pool.SetBudget(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(set.Add(CollidingRow(added), &present), map_result::kOk);
    EXPECT_EQ(set.BucketCount(), 4079u);
    for (uintptr_t i = 0; i <= added; ++i) ASSERT_EQ(set.Contains(CollidingRow(i)), 1) << i;
    EXPECT_TRUE(set.CheckInvariants());
  }
}

TEST(MapMemoryFailure, HashMapKeepsEveryEntryWhenARehashRunsOutOfNodes) {
  BudgetPool pool;
  CHashMap map;
  ASSERT_EQ(map.Init(5, &pool), map_result::kOk);
  // Multiples of 80 share one bucket of 5 and of 80 buckets, so both the
  // table and its grown copy need chain nodes.
  auto insert = [&](int32_t i) {
    const ValueCell key = IntCell(i * 80);
    return map.Insert(&key, 1, const_cast<void*>(Row(static_cast<uintptr_t>(i))));
  };
  auto walk = [&] {
    size_t entries = 0;
    uint32_t position = 0;
    for (const CHashMap::Entry* e = map.GetFirst(&position); e != nullptr; ++entries) {
      void* value = nullptr;
      map.GetNext(&e, &position, &value, e);
    }
    return entries;
  };
  for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(insert(i), 0);
  pool.SetBudget(0);
  EXPECT_EQ(insert(5), map_result::kOutOfMemory);
  EXPECT_EQ(map.BucketCount(), 5u);
  EXPECT_EQ(map.Count(), 5u);
  EXPECT_EQ(walk(), 5u);
  EXPECT_TRUE(map.CheckInvariants());
  pool.SetBudget(std::numeric_limits<int64_t>::max());
  ASSERT_EQ(insert(5), 0);
  EXPECT_EQ(map.BucketCount(), 80u);
  EXPECT_EQ(walk(), 6u);
  EXPECT_TRUE(map.CheckInvariants());
  const ValueCell key = IntCell(0);
  uint64_t hash = 0;
  size_t chained = 0;
  for (const CHashMap::Entry* e = map.FirstInBucket(map.HashKey(&key, 1, &hash)); e != nullptr; e = e->next) ++chained;
  EXPECT_EQ(chained, 6u);
}

TEST(MapMemoryFailure, HashIndexAddsNothingWhenItsEntryCannotBeHad) {
  BudgetPool pool;
  CHashIndex index;
  ASSERT_EQ(index.Init(1, &pool), map_result::kOk);
  int32_t number = 0;
  int32_t found = 0;
  ValueCell* payload = nullptr;
  const ValueCell first = TextCell("first");
  ASSERT_EQ(index.FindOrAdd(&first, &number, &found, &payload), map_result::kOk);
  const ValueCell second = TextCell("second");
  pool.SetBudget(0);
  EXPECT_EQ(index.FindOrAdd(&second, &number, &found, &payload), map_result::kOutOfMemory);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(index.Count(), 1u);
  EXPECT_TRUE(index.CheckInvariants());
  pool.SetBudget(std::numeric_limits<int64_t>::max());
  ASSERT_EQ(index.FindOrAdd(&second, &number, &found, &payload), map_result::kOk);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(number, 1);
  ASSERT_EQ(index.FindOrAdd(&first, &number, &found, &payload), map_result::kOk);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(number, 0);
  EXPECT_TRUE(index.CheckInvariants());
}

}  // namespace
}  // namespace trelun
