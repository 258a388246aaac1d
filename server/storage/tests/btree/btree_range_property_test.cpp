#include <gtest/gtest.h>

#include "server/storage/tests/support/btree_range_property.h"

namespace trelun {
namespace {

TEST(BTreeRangeProperty, RangeReadsAgreeWithAFullWalkAndAMultiset) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    // Small nodes, so ranges cross many leaves and three levels.
    testing::TreeHarness h(200);
    storage::testing::CheckRangeProperty(h, seed);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(h.file.PinsHeld(), 0);
  }
}

}  // namespace
}  // namespace trelun
