#include <gtest/gtest.h>

#include <vector>

#include "server/storage/tests/support/btree_insert_read_race.h"
#include "server/storage/tests/support/cached_index_tree.h"

namespace trelun::storage::testing {
namespace {

using CachedIndexRace = CachedIndexTreeFixture;

TEST_F(CachedIndexRace, InsertsUnderSharedLockWithReadersThroughSplits) {
  trelun::testing::TreeHarness h(100);
  StartTree(h, kRaceWriters + kRaceReaders);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<RaceThreadFiles> files;
  for (auto& thread : threads_) files.push_back({&thread->nodes, &thread->locks});
  RunInsertReadRace(h, files);
  EXPECT_EQ(PinnedCopies(), 0);
}

}  // namespace
}  // namespace trelun::storage::testing
