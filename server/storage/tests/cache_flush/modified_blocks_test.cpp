/*
 * Checks that a list of modified blocks collects distinct pairs up to 256 and is handed over
 * whole, then emptied, by the next new one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/common/result_codes.h"
#include "server/storage/cache/modified_blocks.h"

namespace trelun::storage::testing {
namespace {

struct Releases final : IModifiedBlockRelease {
  std::vector<uint32_t> sizes;
  // Records the count without clearing the list, so the zero count checked later is the work of
  // AddModifiedBlock.
  void ReleaseModifiedFiles(CMapDataModify& list) override { sizes.push_back(list.Count()); }
};

TEST(AddModifiedBlock, ListIsAppliedOncePast256PairsAndRepeatsCountOnce) {
  CMapDataModify list;
  Releases releases;
  for (uint32_t b = 1; b <= 256; ++b) ASSERT_EQ(AddModifiedBlock(&list, 3, b, releases), kOk);
  ASSERT_EQ(AddModifiedBlock(&list, 3, 5, releases), kOk);  // already held
  EXPECT_TRUE(releases.sizes.empty());
  EXPECT_EQ(list.Count(), 256u);
  // The 257th distinct pair is added before the release, hence 257 recorded and none left over.
  ASSERT_EQ(AddModifiedBlock(&list, 4, 1, releases), kOk);
  EXPECT_EQ(releases.sizes, std::vector<uint32_t>{257});
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(AddModifiedBlock(nullptr, 3, 1, releases), kNullArgument);
}

}  // namespace
}  // namespace trelun::storage::testing
