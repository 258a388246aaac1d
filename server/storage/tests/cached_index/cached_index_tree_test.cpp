#include <gtest/gtest.h>

#include "server/storage/tests/support/btree_range_property.h"
#include "server/storage/tests/support/cached_index_tree.h"

namespace trelun::storage::testing {
namespace {

class CachedIndexTree : public CachedIndexTreeFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CachedIndexTree, RangeReadsAgreeWithAFullWalkAndAMultiset) {
  trelun::testing::TreeHarness h(200);
  StartTree(h);
  ASSERT_FALSE(HasFatalFailure());
  CheckRangeProperty(h, GetParam());
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(PinnedCopies(), 0);
  // The blocks the Map gives the index are the tree's nodes: none lost,
  // none left behind by a merge.
  uint32_t owned = 0;
  for (uint32_t b = 1; b < static_cast<uint32_t>(header->NextBlockNumber); ++b) {
    if (file->GetBlockOwner(b) == trelun::testing::kHarnessIndexId) ++owned;
  }
  EXPECT_GT(owned, 20u);
  EXPECT_EQ(owned, h.ReachableNodes());
}

INSTANTIATE_TEST_SUITE_P(Seeds, CachedIndexTree, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace trelun::storage::testing
