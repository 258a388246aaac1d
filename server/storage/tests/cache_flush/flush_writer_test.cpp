#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/common/internal_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/system_file.h"
#include "platform/tests/support/wait_until.h"
#include "server/storage/tests/support/flush_pipeline_fixture.h"
#include "server/system/sessions/session_table.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun::storage::testing {
namespace {

using formats::CachedFileHeader;
using formats::FileMapBlock;
using formats::FlushKind;
using formats::FlushQueueEntry;

void ChangeHeader(std::byte* header, int64_t stamp) {
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NewestChange, stamp);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, Changed, uint8_t{1});
}

std::vector<uint8_t> KindsOf(const std::vector<FlushQueueEntry>& entries) {
  std::vector<uint8_t> kinds;
  for (const auto& e : entries) kinds.push_back(e.Kind);
  return kinds;
}

TEST_F(FlushPipelineTest, StampWaitsUntilEveryFlaggedFileOfItsClassWasCollected) {
  FakeFileTable::File& file = files.Add(3, formats::kCachedDataFileKind, 0, 1);
  ChangeHeader(file.built.header, 40);
  pipeline->SetHeaderWork(3);
  files.HoldElsewhere(3, true);  // the file's lock cannot be had
  pipeline->AddFlushTimestamp(50);
  CutNow();
  WriterTurn turn = pipeline->WriteTurn(FlushRingClass::kTable);
  EXPECT_FALSE(turn.stamp_pushed);
  EXPECT_TRUE(SharedEntries(region, FlushRingClass::kTable).empty());
  EXPECT_TRUE(pipeline->HeaderWork(3));

  files.HoldElsewhere(3, false);
  turn = pipeline->WriteTurn(FlushRingClass::kTable);  // an idle turn: held stamp goes now
  const std::vector<FlushQueueEntry> shared = SharedEntries(region, FlushRingClass::kTable);
  const std::vector<uint8_t> kinds = {static_cast<uint8_t>(FlushKind::kFileHeader),
                                      static_cast<uint8_t>(FlushKind::kConfirmedStamp)};
  EXPECT_EQ(KindsOf(shared), kinds);
  EXPECT_EQ(shared[0].Stamp, 40);
  EXPECT_EQ(shared[1].Stamp, 50);
  EXPECT_FALSE(pipeline->HeaderWork(3));
  EXPECT_EQ(BYTE_LAYOUT_LOAD(file.built.header, CachedFileHeader, HandedOverStamp), 40);
}

// The service writes in the order it is handed the entries, and a kill
// can fall between any two: a header written before the Map blocks
// listing the blocks it counts leaves those blocks unknown to the next
// load. So the Map blocks go from the chain's end back (a Map block names
// the place of the next one), then the extension headers, the header last.
TEST_F(FlushPipelineTest, AFilesHeaderIsHandedOverAfterItsMapBlocksAndTheChainFromItsEndBack) {
  struct Case {
    const char* what;
    const formats::CachedFileKind& file_kind;
    int32_t extensions;
  };
  const Case cases[] = {
      {"table file", formats::kCachedDataFileKind, 0},
      {"table file with an extension header", formats::kCachedDataFileKind, 1},
      {"index file", formats::kCachedIndexFileKind, 0},
  };
  uint8_t number = 3;
  for (const Case& c : cases) {
    FakeFileTable::File& file = files.Add(number, c.file_kind, c.extensions, 3);
    ChangeHeader(file.built.header, 40);
    for (const int64_t map : file.built.maps) {
      BYTE_LAYOUT_STORE(region.view().CacheBlockAt(map), FileMapBlock, Changed, uint8_t{1});
      BYTE_LAYOUT_STORE(region.view().CacheBlockAt(map), FileMapBlock, Stamp, int64_t{40});
    }
    pipeline->SetHeaderWork(number);
    const FlushRingClass ring =
        &c.file_kind == &formats::kCachedIndexFileKind ? FlushRingClass::kIndex : FlushRingClass::kTable;
    StandInService service(region);
    (void)pipeline->WriteTurn(ring);
    while (service.HandleOne(ring)) {
    }
    std::vector<std::pair<uint8_t, uint32_t>> order;
    for (const auto& e : service.handled) {
      if (e.FileNumber == number) order.emplace_back(e.Kind, e.BlockNumber);
    }
    std::vector<std::pair<uint8_t, uint32_t>> expected;
    for (const uint32_t map : {3u, 2u, 1u}) expected.emplace_back(static_cast<uint8_t>(FlushKind::kMapBlock), map);
    for (int32_t e = c.extensions; e >= 1; --e) {
      expected.emplace_back(static_cast<uint8_t>(FlushKind::kExtensionHeader), static_cast<uint32_t>(e));
    }
    expected.emplace_back(static_cast<uint8_t>(FlushKind::kFileHeader), 0u);
    EXPECT_EQ(order, expected) << c.what;
    EXPECT_FALSE(pipeline->HeaderWork(number)) << c.what;
    ++number;
  }
}

TEST_F(FlushPipelineTest, EachWriterCollectsOnlyFilesOfItsKind) {
  FakeFileTable::File& table = files.Add(3, formats::kCachedDataFileKind, 0, 1);
  FakeFileTable::File& index = files.Add(4, formats::kCachedIndexFileKind, 0, 1);
  ChangeHeader(table.built.header, 40);
  ChangeHeader(index.built.header, 41);
  pipeline->SetHeaderWork(3);
  pipeline->SetHeaderWork(4);
  (void)pipeline->WriteTurn(FlushRingClass::kTable);
  EXPECT_FALSE(pipeline->HeaderWork(3));
  EXPECT_TRUE(pipeline->HeaderWork(4));
  ASSERT_EQ(SharedEntries(region, FlushRingClass::kTable).size(), 1u);
  EXPECT_EQ(SharedEntries(region, FlushRingClass::kTable)[0].FileNumber, 3);
  EXPECT_TRUE(SharedEntries(region, FlushRingClass::kIndex).empty());
  (void)pipeline->WriteTurn(FlushRingClass::kIndex);
  EXPECT_FALSE(pipeline->HeaderWork(4));
  ASSERT_EQ(SharedEntries(region, FlushRingClass::kIndex).size(), 1u);
  EXPECT_EQ(SharedEntries(region, FlushRingClass::kIndex)[0].FileNumber, 4);
}

TEST_F(FlushPipelineTest, MissingFileKeepsNoFlagAndOpenFileWithNothingChangedPushesNothing) {
  files.Add(3, formats::kCachedDataFileKind, 1, 2);
  pipeline->SetHeaderWork(3);
  pipeline->SetHeaderWork(9);  // no such file: logged once, not on every turn
  (void)pipeline->WriteTurn(FlushRingClass::kTable);
  EXPECT_TRUE(SharedEntries(region, FlushRingClass::kTable).empty());
  EXPECT_FALSE(pipeline->HeaderWork(3));
  EXPECT_FALSE(pipeline->HeaderWork(9));
}

TEST_F(FlushPipelineTest, FailedWritesReportedByTheServiceAreQueuedAgain) {
  FakeFileTable::File& file = files.Add(3, formats::kCachedDataFileKind, 0, 3);
  StandInService service(region);
  struct Case {
    const char* what;
    FlushKind failing;
    uint32_t number;
    FlushKind again;
    uint32_t again_number;
  };
  const Case cases[] = {
      {"Map block", FlushKind::kMapBlock, 2, FlushKind::kMapBlock, 2},
      {"header", FlushKind::kFileHeader, 0, FlushKind::kFileHeader, 0},
  };
  int64_t stamp = 40;
  for (const Case& c : cases) {
    ChangeHeader(file.built.header, ++stamp);
    BYTE_LAYOUT_STORE(region.view().CacheBlockAt(file.built.maps[1]), FileMapBlock, Changed, uint8_t{1});
    pipeline->SetHeaderWork(3);
    (void)pipeline->WriteTurn(FlushRingClass::kTable);
    service.fail_once[{static_cast<uint8_t>(c.failing), c.number}] = 252;
    while (service.HandleOne(FlushRingClass::kTable)) {
    }
    EXPECT_FALSE(pipeline->HeaderWork(3)) << c.what;
    // The next turn reads the result back and collects the block again.
    service.handled.clear();
    (void)pipeline->WriteTurn(FlushRingClass::kTable);
    while (service.HandleOne(FlushRingClass::kTable)) {
    }
    bool again = false;
    for (const auto& e : service.handled) {
      again = again || (e.Kind == static_cast<uint8_t>(c.again) && e.BlockNumber == c.again_number);
    }
    EXPECT_TRUE(again) << c.what;
    service.handled.clear();
  }
}

TEST_F(FlushPipelineTest, FailedStampIsPushedAgainAfterTheNextBatch) {
  StandInService service(region);
  pipeline->AddFlushTimestamp(60);
  CutNow();
  ASSERT_TRUE(pipeline->WriteTurn(FlushRingClass::kTable).stamp_pushed);
  service.fail_once[{static_cast<uint8_t>(FlushKind::kConfirmedStamp), 0}] = 252;
  ASSERT_TRUE(service.HandleOne(FlushRingClass::kTable));
  service.handled.clear();
  (void)pipeline->WriteTurn(FlushRingClass::kTable);
  ASSERT_TRUE(service.HandleOne(FlushRingClass::kTable));
  ASSERT_EQ(service.handled.size(), 1u);
  EXPECT_EQ(service.handled[0].Kind, static_cast<uint8_t>(FlushKind::kConfirmedStamp));
  EXPECT_EQ(service.handled[0].Stamp, 60);
}

TEST_F(FlushPipelineTest, SharedRingWrapsAndAFullRingGivesUpAtTheStopFlag) {
  SharedFlushRing ring(region.view(), FlushRingClass::kIndex);
  region.view().header()->IndexRingWritePos = 127;
  std::atomic<bool> stop{false};
  SharedRingWait wait{nullptr, nullptr, &stop, {}, 1};
  FlushQueueEntry entry{};
  entry.Kind = static_cast<uint8_t>(FlushKind::kConfirmedStamp);
  ASSERT_EQ(ring.Push(entry, wait, {}), kOk);
  EXPECT_EQ(region.view().header()->IndexRingWritePos, 0);
  for (int i = 0; i < 127; ++i) ASSERT_EQ(ring.Push(entry, wait, {}), kOk);
  stop = true;
  EXPECT_EQ(ring.Push(entry, wait, {}), kFlushPushAbandoned);
  stop = false;
  SharedRingWait gone{nullptr, nullptr, &stop, [] { return false; }, 1};
  EXPECT_EQ(ring.Push(entry, gone, {}), kFlushPushAbandoned);
}

TEST_F(FlushPipelineTest, AbandonedBatchKeepsItsBlocksAheadOfItsStamp) {
  std::atomic<bool> alive{false};
  CacheFlushSettings settings;
  settings.service_alive = [&] { return alive.load(); };
  Make(settings);
  files.Add(3, formats::kCachedDataFileKind, 0, 1);
  // Fill the table ring so the next push has to wait.
  SharedFlushRing ring(region.view(), FlushRingClass::kTable);
  FlushQueueEntry filler{};
  filler.Kind = static_cast<uint8_t>(FlushKind::kConfirmedStamp);
  for (int i = 0; i < formats::kFlushRingEntries; ++i) ASSERT_EQ(ring.Push(filler, {}, {}), kOk);
  const int64_t at = PlaceBlock(region, 3, 7);
  auto* head = reinterpret_cast<BlockHeader*>(region.view().base() + at);
  ASSERT_EQ(Queue(3, 7, at, 20), kOk);
  pipeline->AddFlushTimestamp(30);
  CutNow();
  WriterTurn turn = pipeline->WriteTurn(FlushRingClass::kTable);
  EXPECT_EQ(turn.pushed_blocks, 0);
  EXPECT_FALSE(turn.stamp_pushed);
  EXPECT_EQ(head->Dirty, 1);
  EXPECT_EQ(head->FlushQueued, 0);
  EXPECT_FALSE(pipeline->BatchPending(FlushRingClass::kTable));
  // A turn while the service is still gone hands over nothing.
  turn = pipeline->WriteTurn(FlushRingClass::kTable);
  EXPECT_FALSE(turn.stamp_pushed);

  // The service is back (a new one, which knows nothing of the old
  // entries): the block goes before the stamp that covers it.
  alive = true;
  StandInService service(region);
  HandleTableRing(service);
  service.handled.clear();
  (void)pipeline->WriteTurn(FlushRingClass::kTable);
  HandleTableRing(service);
  ExpectBlockBeforeStamp(service, 7, 30);
}

// A block write the service reports failed is handed over again before
// any later stamp: a service started again, which no longer knows of the
// failure, must not confirm a stamp past it.
TEST_F(FlushPipelineTest, ABlockTheServiceFailedToWriteGoesAgainBeforeTheNextStamp) {
  files.Add(3, formats::kCachedDataFileKind, 0, 1);
  StandInService service(region);
  const int64_t at = PlaceBlock(region, 3, 7);
  ASSERT_EQ(Queue(3, 7, at, 20), kOk);
  pipeline->AddFlushTimestamp(30);
  CutNow();
  ASSERT_EQ(pipeline->WriteTurn(FlushRingClass::kTable).pushed_blocks, 1);
  service.fail_once[{static_cast<uint8_t>(FlushKind::kBlock), 7}] = 252;
  HandleTableRing(service);
  ASSERT_EQ(HandledPlace(service, FlushKind::kBlock, 7), 0);
  service.handled.clear();

  pipeline->AddFlushTimestamp(40);
  CutNow();
  EXPECT_TRUE(pipeline->WriteTurn(FlushRingClass::kTable).stamp_pushed);
  HandleTableRing(service);
  ExpectBlockBeforeStamp(service, 7, 40);
}

TEST_F(FlushPipelineTest, FlushAllReturnsOnceTheServiceTookEverythingAndTimesOutWithoutIt) {
  CacheFlushSettings settings;
  settings.flush_all_bound_ms = 400;
  settings.idle_wait_ms = 50;
  Make(settings);
  now = 0;
  FakeFileTable::File& file = files.Add(3, formats::kCachedDataFileKind, 1, 2);
  files.Add(4, formats::kCachedIndexFileKind, 0, 1);
  StandInService service(region);
  service.Start();
  ASSERT_EQ(pipeline->StartThreads(), kOk);
  for (uint32_t b = 1; b <= 40; ++b) ASSERT_EQ(Queue(3, b, PlaceBlock(region, 3, b), 20 + b), kOk);
  ASSERT_EQ(Queue(4, 1, PlaceBlock(region, 4, 1), 30, 1, FlushRingClass::kIndex), kOk);
  pipeline->AddFlushTimestamp(90);
  EXPECT_EQ(pipeline->FlushAllBounded(), kOk);
  EXPECT_TRUE(SharedEntries(region, FlushRingClass::kTable).empty());
  EXPECT_TRUE(SharedEntries(region, FlushRingClass::kIndex).empty());
  size_t blocks = 0;
  bool header3 = false;
  bool header4 = false;
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    for (const auto& e : service.handled) {
      blocks += e.Kind == static_cast<uint8_t>(FlushKind::kBlock) ? 1 : 0;
      header3 = header3 || (e.Kind == static_cast<uint8_t>(FlushKind::kFileHeader) && e.FileNumber == 3);
      header4 = header4 || (e.Kind == static_cast<uint8_t>(FlushKind::kFileHeader) && e.FileNumber == 4);
    }
  }
  EXPECT_EQ(blocks, 41u);
  EXPECT_TRUE(header3 && header4);  // every header chain is rewritten
  EXPECT_EQ(BYTE_LAYOUT_LOAD(file.built.header, CachedFileHeader, Changed), 0);

  service.Stop();
  ASSERT_EQ(Queue(3, 1, PlaceBlock(region, 3, 1), 200), kOk);
  EXPECT_EQ(pipeline->FlushAllBounded(), kServiceWaitTimedOut);
  service.Start();
  EXPECT_EQ(pipeline->FlushAllBounded(), kOk);
  EXPECT_EQ(pipeline->StopThreads(), kOk);
}

TEST_F(FlushPipelineTest, FlushAllWaitsUntilAMapWriteTheServiceFailedIsWrittenAgain) {
  CacheFlushSettings settings;
  settings.flush_all_bound_ms = 20000;
  Make(settings);
  FakeFileTable::File& file = files.Add(3, formats::kCachedDataFileKind, 0, 2);
  ChangeHeader(file.built.header, 41);
  BYTE_LAYOUT_STORE(region.view().CacheBlockAt(file.built.maps[1]), FileMapBlock, Changed, uint8_t{1});
  pipeline->SetHeaderWork(3);
  StandInService service(region);
  service.fail_once[{static_cast<uint8_t>(FlushKind::kMapBlock), 2}] = 252;
  service.delay_ms = 30;  // the results come back after the writers' turns
  service.Start();
  ASSERT_EQ(pipeline->StartThreads(), kOk);
  ASSERT_EQ(pipeline->FlushAllBounded(), kOk);
  int map_writes = 0;
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    for (const auto& e : service.handled) {
      map_writes += e.Kind == static_cast<uint8_t>(FlushKind::kMapBlock) && e.BlockNumber == 2 ? 1 : 0;
    }
  }
  EXPECT_EQ(map_writes, 2);
  EXPECT_EQ(pipeline->StopThreads(), kOk);
}

TEST_F(FlushPipelineTest, ResetFlushTimestampEmptiesTheKeptListsAndQueuesTheStampInBothRings) {
  std::vector<uint8_t> system(sizeof(SystemFileHeader));
  auto count_at = [&](size_t offset) {
    uint16_t count = 0;
    std::memcpy(&count, system.data() + offset, sizeof count);
    return count;
  };
  constexpr size_t kTable = offsetof(SystemFileHeader, pending_table_count);
  constexpr size_t kIndex = offsetof(SystemFileHeader, pending_index_count);
  for (const bool with_header : {true, false}) {
    SCOPED_TRACE(with_header ? "with a system file header" : "without one");
    const uint16_t kept[] = {9, 7};
    std::memcpy(system.data() + kTable, &kept[0], 2);
    std::memcpy(system.data() + kIndex, &kept[1], 2);
    CacheFlushSettings settings;
    if (with_header) settings.system_file_header = [&] { return system.data(); };
    Make(settings);
    pipeline->ResetFlushTimestamp(500);
    EXPECT_EQ(count_at(kTable), with_header ? 0 : 9);
    EXPECT_EQ(count_at(kIndex), with_header ? 0 : 7);
    for (const FlushRingClass ring : {FlushRingClass::kTable, FlushRingClass::kIndex}) {
      CutNow(ring);
      EXPECT_EQ(pipeline->BatchPending(ring), with_header);
      if (!with_header) continue;
      const WriterTurn turn = pipeline->WriteTurn(ring);
      EXPECT_TRUE(turn.stamp_pushed);
      EXPECT_EQ(turn.stamp, 500);
    }
  }
}

TEST_F(FlushPipelineTest, TheThreadsRunUnderSystemSessionsFiveToEight) {
  trelun::testing::ManualClock clock;
  CSessionManage table(&clock);
  CacheFlushSettings settings;
  settings.sessions = &table;
  settings.read_parameter = trelun::testing::ReadTestParameter;
  Make(settings);
  ASSERT_EQ(pipeline->StartThreads(), kOk);
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return table.SessionCount() >= 4; }));
  ASSERT_EQ(table.SessionCount(), 4u);
  {
    EpochGuard guard;
    const std::pair<uint32_t, std::string> expected[] = {
        {5, "CacheFlushThread"}, {6, "CacheFlushIndexThread"}, {7, "FlushThread"}, {8, "FlushIndexThread"}};
    for (const auto& [id, name] : expected) {
      SessionInfo* session = table.FindSession(id);
      ASSERT_NE(session, nullptr) << id;
      EXPECT_EQ(std::string(session->thread_name), name);
    }
  }
  EXPECT_EQ(pipeline->StopThreads(), kOk);
  EXPECT_EQ(table.SessionCount(), 0u);
}

}  // namespace
}  // namespace trelun::storage::testing

namespace trelun::storage::testing {
namespace {

TEST_F(FlushPipelineTest, ManyCommitsOverflowingRingsAndBatchesAllReachTheService) {
  CacheFlushSettings settings;
  settings.idle_wait_ms = 20;
  settings.flush_all_bound_ms = 60000;
  Make(settings);
  files.Add(3, formats::kCachedDataFileKind, 0, 1);
  std::vector<int64_t> offsets;
  for (uint32_t b = 1; b <= 600; ++b) offsets.push_back(PlaceBlock(region, 3, b));
  StandInService service(region);
  service.Start();
  ASSERT_EQ(pipeline->StartThreads(), kOk);
  for (int32_t i = 0; i < 30000; ++i) {
    const uint32_t block = static_cast<uint32_t>(i * 7 % 600) + 1;
    ASSERT_EQ(Queue(3, block, offsets[block - 1], i + 1), kOk);
  }
  EXPECT_EQ(pipeline->FlushAllBounded(), kOk);
  EXPECT_TRUE(SharedEntries(region, FlushRingClass::kTable).empty());
  EXPECT_EQ(pipeline->StopThreads(), kOk);
  // Every block reached the service with its last stamp.
  std::map<uint32_t, int64_t> last;
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    for (const auto& e : service.handled) {
      if (e.Kind == static_cast<uint8_t>(formats::FlushKind::kBlock)) last[e.BlockNumber] = std::max(last[e.BlockNumber], e.Stamp);
    }
  }
  ASSERT_EQ(last.size(), 600u);
  for (uint32_t b = 1; b <= 600; ++b) {
    int64_t newest = 0;
    for (int32_t i = 0; i < 30000; ++i) {
      if (static_cast<uint32_t>(i * 7 % 600) + 1 == b) newest = i + 1;
    }
    EXPECT_EQ(last[b], newest) << b;
  }
}


// A statement that flushes everything (CREATE TABLE, TRUNCATE, a backup)
// waits for what was queued when it began, not for the rings to empty:
// under a steady stream of commits they seldom are.
TEST_F(FlushPipelineTest, FlushAllEndsWhileCommitsGoOnQueueingAndCoversWhatCameBeforeIt) {
  CacheFlushSettings settings;
  settings.idle_wait_ms = 20;
  settings.flush_all_bound_ms = 120000;
  Make(settings);
  files.Add(3, formats::kCachedDataFileKind, 0, 1);
  constexpr uint32_t kBlocks = 600;
  std::vector<int64_t> offsets;
  for (uint32_t b = 1; b <= kBlocks; ++b) offsets.push_back(PlaceBlock(region, 3, b));
  StandInService service(region);
  service.Start();
  ASSERT_EQ(pipeline->StartThreads(), kOk);
  // Like sessions that commit: each queues its block, then the stamp.
  constexpr int kCommitters = 4;
  std::vector<std::atomic<int64_t>> queued(kBlocks + 1);
  std::atomic<int64_t> stamps{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> committers;
  for (int t = 0; t < kCommitters; ++t) {
    committers.emplace_back([&, t] {
      for (int64_t i = t; !stop.load(); i += kCommitters) {
        const auto block = static_cast<uint32_t>(i * 7 % kBlocks) + 1;
        const int64_t stamp = stamps.fetch_add(1) + 1;
        if (Queue(3, block, offsets[block - 1], stamp) != kOk) return;
        int64_t was = queued[block].load();
        while (was < stamp && !queued[block].compare_exchange_weak(was, stamp)) {
        }
        pipeline->AddFlushTimestamp(stamp);
      }
    });
  }
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return stamps.load() >= 20000; }));
  std::vector<int64_t> before(kBlocks + 1);
  for (uint32_t b = 1; b <= kBlocks; ++b) before[b] = queued[b].load();
  const int32_t flushed = pipeline->FlushAllBounded();
  std::map<uint32_t, int64_t> taken;
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    for (const auto& e : service.handled) {
      if (e.Kind == static_cast<uint8_t>(formats::FlushKind::kBlock)) {
        taken[e.BlockNumber] = std::max(taken[e.BlockNumber], e.Stamp);
      }
    }
  }
  stop.store(true);
  for (std::thread& committer : committers) committer.join();
  EXPECT_EQ(pipeline->StopThreads(), kOk);
  ASSERT_EQ(flushed, kOk);
  for (uint32_t b = 1; b <= kBlocks; ++b) {
    if (before[b] == 0) continue;
    EXPECT_GE(taken[b], before[b]) << b;
  }
}

}  // namespace
}  // namespace trelun::storage::testing
