#include <gtest/gtest.h>

#include <vector>

#include "server/storage/cache/flush_batch_table.h"
#include "server/storage/tests/support/flush_pipeline_fixture.h"

namespace trelun::storage::testing {
namespace {

using formats::FlushKind;
using formats::FlushQueueEntry;

FlushQueueEntry Block(uint8_t file, uint32_t number, int64_t offset, int64_t stamp, uint8_t counter,
                      int64_t position = 16384) {
  FlushQueueEntry e{};
  e.Ready = 1;
  e.Kind = static_cast<uint8_t>(FlushKind::kBlock);
  e.FileNumber = file;
  e.BlockNumber = number;
  e.Size = 16384;
  e.Stamp = stamp;
  e.SecondStamp = stamp + 1;
  e.FlushCounter = counter;
  e.CacheOffset = offset;
  e.FilePosition = position;
  return e;
}

TEST(FlushBatchTable, CommitsOfOneBlockMergeOnlyAtTheSameCacheOffset) {
  struct Case {
    const char* what;
    std::vector<FlushQueueEntry> commits;
    int32_t entries;
    int64_t first_stamp;
    uint8_t first_counter;
  };
  const Case cases[] = {
      {"same offset, later commit newer", {Block(3, 7, 65536, 20, 4), Block(3, 7, 65536, 30, 5)}, 1, 30, 5},
      {"same offset, later commit older stamp", {Block(3, 7, 65536, 30, 4), Block(3, 7, 65536, 20, 5)}, 1, 30, 5},
      {"moved between commits", {Block(3, 7, 65536, 20, 4), Block(3, 7, 98304, 30, 5)}, 2, 20, 4},
      {"same block number, other file", {Block(3, 7, 65536, 20, 4), Block(4, 7, 65536, 30, 5)}, 2, 20, 4},
      {"bucket neighbours", {Block(3, 7, 65536, 20, 4), Block(3, 7 + 256, 65536, 30, 5)}, 2, 20, 4},
  };
  for (const Case& c : cases) {
    FlushBatchTable table(256);
    int64_t stamp = 0;
    for (const FlushQueueEntry& e : c.commits) EXPECT_EQ(table.Merge(e, &stamp), kMerged) << c.what;
    ASSERT_EQ(table.count(), c.entries) << c.what;
    EXPECT_EQ(table.entries()[0].Stamp, c.first_stamp) << c.what;
    EXPECT_EQ(table.entries()[0].FlushCounter, c.first_counter) << c.what;
    EXPECT_EQ(table.entries()[0].SecondStamp, c.commits[c.entries == 1 ? 1 : 0].SecondStamp) << c.what;
  }
}

TEST(FlushBatchTable, StampEntriesAreHandedBackAndFullnessIsReported) {
  FlushBatchTable table(16);
  FlushQueueEntry stamp_entry{};
  stamp_entry.Kind = static_cast<uint8_t>(FlushKind::kConfirmedStamp);
  stamp_entry.Stamp = 99;
  int64_t stamp = 0;
  EXPECT_EQ(table.Merge(stamp_entry, &stamp), kStampEntry);
  EXPECT_EQ(stamp, 99);
  EXPECT_EQ(table.count(), 0);
  std::vector<int32_t> results;
  for (uint32_t b = 1; b <= 17; ++b) results.push_back(table.Merge(Block(1, b, 32768 * b, 5, 1), &stamp));
  EXPECT_EQ(results[6], kMerged);              // 7 entries
  EXPECT_EQ(results[7], kBatchNearlyFull);     // 8 = capacity - 8
  EXPECT_EQ(results[15], kBatchNearlyFull);    // 16
  EXPECT_EQ(results[16], kBatchFull);          // no room: not taken
  EXPECT_EQ(table.count(), 16);
  // The closing stamp still has its place.
  table.AppendStamp(99, 0);
  EXPECT_EQ(table.count(), 17);
  // A grown table keeps every block entry and finds them again.
  std::unique_ptr<FlushBatchTable> grown = table.Resized(64);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown->count(), 16);
  EXPECT_NE(grown->Find(1, 9), nullptr);
  EXPECT_EQ(table.Resized(8), nullptr);
}

TEST(FlushBatchTable, SortsByFileDescendingThenPositionWithTheStampLast) {
  FlushQueueEntry batch[4] = {Block(3, 2, 32768, 1, 1, 32768), Block(5, 1, 49152, 1, 1, 16384),
                              Block(3, 1, 65536, 1, 1, 16384), {}};
  batch[3].Kind = static_cast<uint8_t>(FlushKind::kConfirmedStamp);
  batch[3].Stamp = 42;
  std::swap(batch[1], batch[3]);  // the stamp entry need not be last in the batch
  std::vector<FlushQueueEntry*> sorted;
  SortFlushBatch(batch, 4, &sorted);
  ASSERT_EQ(sorted.size(), 4u);
  const std::pair<int, int64_t> order[] = {{5, 16384}, {3, 16384}, {3, 32768}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sorted[i]->FileNumber, order[i].first) << i;
    EXPECT_EQ(sorted[i]->FilePosition, order[i].second) << i;
  }
  EXPECT_EQ(sorted[3]->Stamp, 42);
}

TEST(FlushBatchTable, SizeLimitsAndFirstCapacity) {
  struct Case {
    uint32_t last_block;
    int32_t l1, l2;
  };
  const Case cases[] = {{65536, 2048, 512}, {4194304, 6144, 6144}, {1639, 51, 12}, {0, 0, 0}};
  for (const Case& c : cases) {
    const BatchLimits limits = BatchLimitsFor(c.last_block);
    EXPECT_EQ(limits.l1, c.l1) << c.last_block;
    EXPECT_EQ(limits.l2, c.l2) << c.last_block;
  }
  EXPECT_EQ(InitialBatchCapacity(268435456), 256);
  EXPECT_EQ(InitialBatchCapacity(268435457), 8192);
}

TEST_F(FlushPipelineTest, RepeatedCommitsReachTheSharedRingOnce) {
  files.Add(3, formats::kCachedDataFileKind, 0, 1);
  const int64_t at = PlaceBlock(region, 3, 7);
  const int64_t moved = PlaceBlock(region, 3, 7);
  ASSERT_EQ(Queue(3, 7, at, 20, 4), kOk);
  ASSERT_EQ(Queue(3, 7, at, 30, 5), kOk);
  ASSERT_EQ(Queue(3, 7, moved, 25, 6), kOk);
  CutNow();
  ASSERT_TRUE(pipeline->BatchPending(FlushRingClass::kTable));
  EXPECT_EQ(pipeline->BatchEntryCount(FlushRingClass::kTable), 2);
  const WriterTurn turn = pipeline->WriteTurn(FlushRingClass::kTable);
  EXPECT_EQ(turn.pushed_blocks, 2);
  const std::vector<formats::FlushQueueEntry> shared = SharedEntries(region, FlushRingClass::kTable);
  ASSERT_GE(shared.size(), 2u);
  EXPECT_EQ(shared[0].CacheOffset, at);
  EXPECT_EQ(shared[0].Stamp, 30);
  EXPECT_EQ(shared[0].FlushCounter, 5);
  EXPECT_EQ(shared[1].CacheOffset, moved);
  EXPECT_FALSE(pipeline->BatchPending(FlushRingClass::kTable));
}

TEST_F(FlushPipelineTest, StampAloneBecomesABatchAfterThreeIdleSeconds) {
  pipeline->AddFlushTimestamp(77);
  pipeline->CollectTurn(FlushRingClass::kTable);
  EXPECT_FALSE(pipeline->BatchPending(FlushRingClass::kTable));
  now += 3001;
  pipeline->CollectTurn(FlushRingClass::kTable);
  ASSERT_TRUE(pipeline->BatchPending(FlushRingClass::kTable));
  EXPECT_EQ(pipeline->BatchEntryCount(FlushRingClass::kTable), 1);
  const WriterTurn turn = pipeline->WriteTurn(FlushRingClass::kTable);
  EXPECT_TRUE(turn.stamp_pushed);
  const std::vector<formats::FlushQueueEntry> shared = SharedEntries(region, FlushRingClass::kTable);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].Kind, static_cast<uint8_t>(FlushKind::kConfirmedStamp));
  EXPECT_EQ(shared[0].Stamp, 77);
  EXPECT_EQ(shared[0].CacheOffset, 0);  // no list, no list slot
  // A lower stamp than one already seen is ignored.
  pipeline->AddFlushTimestamp(70);
  EXPECT_EQ(pipeline->PipelineLength(kCachedTableFileKind), 0);
}

// A stamp that finds the local ring full covers every block queued before
// it, however many batches they take: it reaches the service after them.
TEST_F(FlushPipelineTest, AStampThatFoundTheRingFullFollowsEveryBlockQueuedBeforeIt) {
  files.Add(3, formats::kCachedDataFileKind, 0, 1);
  const int64_t at = PlaceBlock(region, 3, 7);
  // Entries the writer drops (they name other blocks than the copy holds)
  // fill the ring, many batches' worth; the one real block comes last.
  for (uint32_t i = 0; i + 1 < kLocalRingEntries; ++i) ASSERT_EQ(Queue(3, 1000 + i, at, 10), kOk);
  ASSERT_EQ(Queue(3, 7, at, 20), kOk);
  pipeline->AddFlushTimestamp(50);
  StandInService service(region);
  // Each turn comes after the idle time, when a waiting stamp may close a
  // batch.
  for (int turn = 0; turn < 200 && HandledPlace(service, FlushKind::kConfirmedStamp, 50) < 0; ++turn) {
    now += 3001;
    pipeline->CollectTurn(FlushRingClass::kTable);
    (void)pipeline->WriteTurn(FlushRingClass::kTable);
    HandleTableRing(service);
  }
  ExpectBlockBeforeStamp(service, 7, 50);
}

TEST_F(FlushPipelineTest, PendingAndCancelFindTheEntryWhereverItWaits) {
  files.Add(3, formats::kCachedDataFileKind, 0, 1);
  enum class Where { kLocalRing, kBatchTable, kPublishedBatch, kSharedRing };
  const Where places[] = {Where::kLocalRing, Where::kBatchTable, Where::kPublishedBatch, Where::kSharedRing};
  for (Where where : places) {
    SetUp();
    const int64_t at = PlaceBlock(region, 3, 7);
    ASSERT_EQ(Queue(3, 7, at, 20), kOk);
    if (where != Where::kLocalRing) pipeline->CollectTurn(FlushRingClass::kTable);
    if (where == Where::kPublishedBatch || where == Where::kSharedRing) CutNow();
    if (where == Where::kSharedRing) (void)pipeline->WriteTurn(FlushRingClass::kTable);
    const int w = static_cast<int>(where);
    EXPECT_TRUE(pipeline->IsBlockFlushPending(kCachedTableFileKind, 3, 7)) << w;
    EXPECT_FALSE(pipeline->IsBlockFlushPending(kCachedTableFileKind, 3, 8)) << w;
    EXPECT_FALSE(pipeline->IsBlockFlushPending(kCachedIndexFileKind, 3, 7)) << w;
    // Another cache offset is another copy: not cancelled.
    pipeline->CancelBlockFlush(kCachedTableFileKind, 3, 7, at + 16384);
    pipeline->CancelBlockFlush(kCachedTableFileKind, 3, 7, at);
    CutNow();
    const WriterTurn turn = pipeline->WriteTurn(FlushRingClass::kTable);
    const std::vector<formats::FlushQueueEntry> shared = SharedEntries(region, FlushRingClass::kTable);
    if (where == Where::kSharedRing) {
      // Already handed over: it keeps its place, with nothing to write.
      ASSERT_FALSE(shared.empty()) << w;
      EXPECT_EQ(shared[0].Kind, static_cast<uint8_t>(FlushKind::kBlock)) << w;
      EXPECT_EQ(shared[0].Stamp, 0) << w;
    } else {
      EXPECT_EQ(turn.pushed_blocks, 0) << w;
      EXPECT_EQ(turn.dropped, 1) << w;
      for (const auto& e : shared) EXPECT_NE(e.Kind, static_cast<uint8_t>(FlushKind::kBlock)) << w;
    }
  }
}

// A block's copy that moves in the cache (a compaction builds a new one)
// while its entry waits: the entry writes the new copy where it waits, so
// the stamp queued behind it still comes after it.
TEST_F(FlushPipelineTest, AMovedCopyIsWrittenWhereItsEntryWaits) {
  enum class Where { kLocalRing, kBatchTable, kPublishedBatch, kSharedRing };
  const Where places[] = {Where::kLocalRing, Where::kBatchTable, Where::kPublishedBatch, Where::kSharedRing};
  files.Add(3, formats::kCachedDataFileKind, 0, 1);
  for (Where where : places) {
    SetUp();
    const int w = static_cast<int>(where);
    const int64_t at = PlaceBlock(region, 3, 7);
    ASSERT_EQ(Queue(3, 7, at, 20), kOk);
    pipeline->AddFlushTimestamp(30);
    if (where != Where::kLocalRing) pipeline->CollectTurn(FlushRingClass::kTable);
    if (where == Where::kPublishedBatch || where == Where::kSharedRing) CutNow();
    if (where == Where::kSharedRing) (void)pipeline->WriteTurn(FlushRingClass::kTable);
    const int64_t moved = PlaceBlock(region, 3, 7);
    pipeline->MoveBlockFlush(kCachedTableFileKind, 3, 7, at, moved);
    reinterpret_cast<BlockHeader*>(region.view().base() + at)->BlockNumber = 99;  // the old copy is reused
    StandInService service(region);
    for (int turn = 0; turn < 3; ++turn) {
      CutNow();
      (void)pipeline->WriteTurn(FlushRingClass::kTable);
      HandleTableRing(service);
    }
    SCOPED_TRACE(w);
    ExpectBlockBeforeStamp(service, 7, 30);
    const int block = HandledPlace(service, FlushKind::kBlock, 7);
    ASSERT_GE(block, 0);
    EXPECT_EQ(service.handled[static_cast<size_t>(block)].CacheOffset, moved);
    EXPECT_EQ(service.handled[static_cast<size_t>(block)].Stamp, 20);
  }
}

TEST_F(FlushPipelineTest, BlockThatLeftItsCacheBlockIsDropped) {
  files.Add(3, formats::kCachedDataFileKind, 0, 1);
  const int64_t at = PlaceBlock(region, 3, 7);
  ASSERT_EQ(Queue(3, 7, at, 20), kOk);
  reinterpret_cast<BlockHeader*>(region.view().base() + at)->BlockNumber = 8;  // the copy was reused
  CutNow();
  const WriterTurn turn = pipeline->WriteTurn(FlushRingClass::kTable);
  EXPECT_EQ(turn.pushed_blocks, 0);
  EXPECT_EQ(turn.dropped, 1);
}

}  // namespace
}  // namespace trelun::storage::testing
