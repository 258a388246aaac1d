// The variable-data map: replacing the record of an equal key, growth with
// borrowed keys.

#include <gtest/gtest.h>

#include <vector>

#include "core/maps/map_results.h"
#include "core/maps/vardata_map.h"
#include "core/tests/maps/key_cells.h"

namespace trelun {
namespace {

using testing::BigintCell;
using testing::CaseSensitivity;
using testing::DecimalCell;
using testing::IntCell;
using testing::TextCell;

// No memory stands behind these addresses, so they serve only for comparison. Record(0) is 0x2000
// and not null, which keeps every record distinct from the null that reports a new key.
void* Record(uintptr_t i) { return reinterpret_cast<void*>(0x2000 + 8 * i); }

TEST(VardataMap, ReplacesTheRecordOfAnEqualKey) {
  // The match of "NAME" with "name" below depends on this setting.
  CaseSensitivity insensitive(0);
  CVardataMap map;
  // The argument agrees with the number of cells in each key array below, two here and one in the
  // other tests.
  ASSERT_EQ(map.Init(2), map_result::kOk);
  const ValueCell first[] = {IntCell(3), TextCell("name")};
  const ValueCell equal[] = {DecimalCell("3.0"), TextCell("NAME")};
  const ValueCell other[] = {IntCell(3), TextCell("names")};
  void* previous = Record(99);
  ASSERT_EQ(map.Replace(first, Record(1), &previous), map_result::kOk);
  EXPECT_EQ(previous, nullptr);
  ASSERT_EQ(map.Replace(equal, Record(2), &previous), map_result::kOk);
  EXPECT_EQ(previous, Record(1));
  EXPECT_EQ(map.Count(), 1u);
  ASSERT_EQ(map.Replace(other, Record(3), &previous), map_result::kOk);
  EXPECT_EQ(previous, nullptr);
  // Going back to the first spelling returns Record(2), the record stored through the equal key.
  // Both spellings therefore share one entry, and the count stops at 2.
  ASSERT_EQ(map.Replace(first, Record(4), &previous), map_result::kOk);
  EXPECT_EQ(previous, Record(2));
  EXPECT_EQ(map.Count(), 2u);
  EXPECT_TRUE(map.CheckInvariants());
}

TEST(VardataMap, GrowsAndStillFindsEveryKey) {
  CVardataMap map;
  ASSERT_EQ(map.Init(1), map_result::kOk);
  constexpr int32_t kKeys = 5000;
  std::vector<ValueCell> keys;
  // The vector is filled before the first Replace because the map borrows the keys. A push_back
  // that reallocated later would leave it pointing at freed cells.
  for (int32_t i = 0; i < kKeys; ++i) keys.push_back(IntCell(i));
  void* previous = nullptr;
  for (int32_t i = 0; i < kKeys; ++i) {
    ASSERT_EQ(map.Replace(&keys[static_cast<size_t>(i)], Record(static_cast<uintptr_t>(i)), &previous), map_result::kOk);
    ASSERT_EQ(previous, nullptr);
  }
  EXPECT_EQ(map.BucketCount(), 65536u);
  EXPECT_TRUE(map.CheckInvariants());
  for (int32_t i = 0; i < kKeys; ++i) {
    // The probe is another cell of another integer type, so a hit needs both types to hash and
    // compare alike by value. The cell's address cannot help.
    const ValueCell probe = BigintCell(i);
    ASSERT_EQ(map.Replace(&probe, Record(0), &previous), map_result::kOk);
    ASSERT_EQ(previous, Record(static_cast<uintptr_t>(i)));
  }
  EXPECT_EQ(map.Count(), static_cast<uint32_t>(kKeys));
}

TEST(VardataMap, RefusesCallsBeforeInitAndNullArguments) {
  CVardataMap map;
  const ValueCell key = IntCell(1);
  void* previous = nullptr;
  // Every argument is valid here, which leaves the missing Init as the one reason to refuse.
  EXPECT_EQ(map.Replace(&key, Record(1), &previous), map_result::kNotInitialised);
  ASSERT_EQ(map.Init(1), map_result::kOk);
  EXPECT_EQ(map.Replace(&key, Record(1), nullptr), map_result::kNullArgument);
  EXPECT_EQ(map.Replace(nullptr, Record(1), &previous), map_result::kNullArgument);
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_TRUE(map.CheckInvariants());
}

}  // namespace
}  // namespace trelun
