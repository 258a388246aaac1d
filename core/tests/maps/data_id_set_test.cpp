// Data-id sets: an inline list of 8 pointers, then a hash set that grows.

#include <gtest/gtest.h>

#include <vector>

#include "core/maps/map_data_id.h"
#include "core/maps/map_results.h"
#include "core/maps/map_temporary_data_id.h"

namespace trelun {
namespace {

// Distinct, non-null row pointers (never dereferenced).
const void* Row(uintptr_t i) { return reinterpret_cast<const void*>(0x10000 + i * 48); }

// A present flag that starts at -1 shows up if Add returns kOk without writing it, because the
// callers compare the result with 0 (new) or 1 (already there).
int32_t AddOnce(CMapDataID& set, const void* p) {
  int32_t present = -1;
  EXPECT_EQ(set.Add(p, &present), map_result::kOk);
  return present;
}

TEST(DataIdSet, ReportsPresentBeforeAndAfterTheSwitchToHashing) {
  CMapDataID set;
  for (uintptr_t i = 0; i < 8; ++i) EXPECT_EQ(AddOnce(set, Row(i)), 0);
  EXPECT_EQ(AddOnce(set, Row(3)), 1);
  EXPECT_EQ(set.BucketCount(), 0u) << "eight pointers stay a list";
  EXPECT_TRUE(set.CheckInvariants());
  EXPECT_EQ(AddOnce(set, Row(8)), 0);
  // The ninth distinct pointer no longer fits the list, so this Add moves the set to 255 buckets.
  // The repeated Row(3) above did not cause the switch, since a pointer already held takes no
  // place.
  EXPECT_EQ(set.BucketCount(), 255u);
  EXPECT_EQ(set.Count(), 9u);
  for (uintptr_t i = 0; i < 9; ++i) EXPECT_EQ(set.Contains(Row(i)), 1) << i;
  EXPECT_EQ(set.Contains(Row(9)), 0);
  EXPECT_EQ(AddOnce(set, Row(8)), 1);
  EXPECT_EQ(AddOnce(set, Row(0)), 1);
  // Adding Row(8) and Row(0) again reports them as present and leaves the count at nine, whether
  // the pointer came in before or after the switch.
  EXPECT_EQ(set.Count(), 9u);
  EXPECT_TRUE(set.CheckInvariants());
}

TEST(DataIdSet, GrowsThroughItsBucketCountsAndKeepsEveryPointer) {
  CTrelunBufferPool pool;
  CMapDataID set(&pool);
  std::vector<uint32_t> seen_counts;
  constexpr uintptr_t kRows = 70000;
  for (uintptr_t i = 0; i < kRows; ++i) {
    ASSERT_EQ(AddOnce(set, Row(i)), 0) << i;
    // Only changes of the bucket count are recorded, so the vector ends up as the list of sizes
    // passed through, starting with the 0 of the inline list.
    if (seen_counts.empty() || seen_counts.back() != set.BucketCount()) seen_counts.push_back(set.BucketCount());
  }
  // Each size after 255 is 16 times the last less one: 255 * 16 - 1 = 4079, 4079 * 16 - 1 = 65263,
  // 65263 * 16 - 1 = 1044207. The 70000 rows are enough to pass 65263 and reach the last size.
  EXPECT_EQ(seen_counts, (std::vector<uint32_t>{0, 255, 4079, 65263, 1044207}));
  EXPECT_EQ(set.Count(), kRows);
  EXPECT_TRUE(set.CheckInvariants());
  for (uintptr_t i = 0; i < kRows; ++i) ASSERT_EQ(set.Contains(Row(i)), 1) << i;
  EXPECT_EQ(set.Contains(Row(kRows)), 0);
  EXPECT_EQ(AddOnce(set, Row(kRows / 2)), 1);
  EXPECT_EQ(set.Count(), kRows);
}

TEST(DataIdSet, RefusesNullArguments) {
  CMapDataID set;
  int32_t present = 0;
  EXPECT_EQ(set.Add(nullptr, &present), map_result::kNullArgument);
  EXPECT_EQ(set.Add(Row(1), nullptr), map_result::kNullArgument);
  EXPECT_EQ(set.Contains(nullptr), 0);
  // A refused Add stores nothing, so the set is still empty after both calls.
  EXPECT_EQ(set.Count(), 0u);
}

TEST(TemporaryDataIdSet, HasZeroedBuckets) {
  CMapTemporaryDataID set;
  ASSERT_EQ(set.BucketCount(), 1024);
  for (int32_t b = 0; b < set.BucketCount(); ++b) ASSERT_EQ(set.Buckets()[b], nullptr);
}

}  // namespace
}  // namespace trelun
