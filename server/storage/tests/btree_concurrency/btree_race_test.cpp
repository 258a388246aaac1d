/*
 * Runs the shared insert and read race on one tree, giving each thread its own file and lock
 * pointers to the same harness, and then checks that no pin remains.
 */
#include <gtest/gtest.h>

#include <vector>

#include "server/storage/tests/support/btree_insert_read_race.h"

namespace trelun {
namespace {

TEST(BTreeRace, InsertsUnderSharedLockWithReadersThroughSplits) {
  testing::TreeHarness h(100);
  std::vector<storage::testing::RaceThreadFiles> files(storage::testing::kRaceWriters +
                                                       storage::testing::kRaceReaders);
  for (auto& thread : files) thread = {&h.file, &h.locks};
  storage::testing::RunInsertReadRace(h, files);
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

}  // namespace
}  // namespace trelun
