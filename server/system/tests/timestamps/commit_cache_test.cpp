/*
 * Exercises the commit stamp cache, first by itself and then through CTimestampManage, with
 * geometries so small that a handful of stamps fills them. A stamp is recorded with Put and later
 * given its commit; in between, a lookup answers 0, while a stamp the cache does not hold is
 * answered with itself and reported as not known. Stamps of one line take its two slots first and
 * then chained nodes from a small table. The horizon passed to Put decides which entries may be
 * given up for a new one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/language.h"
#include "server/system/tests/support/trace_capture.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/commit_stamp_cache.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

// Stamps from `from` on that fall on the cache's line `line`.
std::vector<int64_t> StampsOnLine(const CommitStampCache& cache, uint32_t line, int64_t from, int count) {
  std::vector<int64_t> stamps;
  // Walking upward makes the result ascending, which the tests need when they build a horizon or a
  // late commit from one of the stamps. The walk ends only if the geometry has such a line.
  for (int64_t t = from; static_cast<int>(stamps.size()) < count; ++t) {
    if (cache.LineOf(t) == line) stamps.push_back(t);
  }
  return stamps;
}

int64_t Lookup(CommitStampCache& cache, int64_t stamp, bool* known) { return cache.Find(stamp, known, false); }

TEST(CommitStampCacheTest, SlotsThenExtensionChainHoldEveryStamp) {
  CommitStampCache cache(CommitCacheGeometry{2, 2, 3});
  std::vector<int64_t> stamps = StampsOnLine(cache, 1, 1000, 6);  // two slots, four chained
  for (int64_t t : stamps) ASSERT_EQ(cache.Put(t, 0), CachePut::kRecorded);
  // Four chained stamps at two entries a node take 2 of the 3 nodes.
  EXPECT_EQ(cache.NodeCount(), 2);
  // A different commit for each stamp exposes an answer taken from the wrong slot or node.
  for (size_t i = 0; i < stamps.size(); ++i) EXPECT_TRUE(cache.SetCommit(stamps[i], 5000 + i));
  for (size_t i = 0; i < stamps.size(); ++i) {
    bool known = false;
    EXPECT_EQ(Lookup(cache, stamps[i], &known), static_cast<int64_t>(5000 + i));
    EXPECT_TRUE(known);
  }
  // Starts as true, so a lookup that leaves the flag untouched fails the check.
  bool known = true;
  EXPECT_EQ(Lookup(cache, 999, &known), 999);  // never seen: committed at its own stamp
  EXPECT_FALSE(known);
  EXPECT_FALSE(cache.SetCommit(999, 1));
}

TEST(CommitStampCacheTest, OverflowAfterTheHorizonResetsEveryNode) {
  CommitStampCache cache(CommitCacheGeometry{2, 2, 3});
  std::vector<int64_t> stamps = StampsOnLine(cache, 1, 1000, 9);
  // Two stamps go to the slots and five are chained as 2 + 2 + 1, so all three nodes are in use.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(cache.Put(stamps[i], 0), CachePut::kRecorded);
  ASSERT_EQ(cache.NodeCount(), 3);
  // One above the newest chained stamp, which puts every chained entry below the horizon.
  int64_t horizon = cache.LastExtendedStamp() + 1;
  // The slots stay busy (their commit stamps are 0 but so is the horizon
  // check on them); the next overflow finds every extended stamp obsolete.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(cache.SetCommit(stamps[i], horizon + 100));
  ASSERT_EQ(cache.Put(stamps[7], horizon), CachePut::kRecorded);
  EXPECT_EQ(cache.NodeCount(), 1);
  bool known = false;
  // These are the five stamps that were chained before the reset.
  for (int i = 2; i < 7; ++i) {
    Lookup(cache, stamps[i], &known);
    EXPECT_FALSE(known) << i;
  }
  EXPECT_EQ(Lookup(cache, stamps[7], &known), 0);
  EXPECT_TRUE(known);
  // Takes the second entry of the node that holds stamps[7], so the count stays at 1.
  ASSERT_EQ(cache.Put(stamps[8], horizon), CachePut::kRecorded);
  EXPECT_EQ(cache.NodeCount(), 1);
}

TEST(CommitStampCacheTest, FullNodeTableRefusesInsteadOfReusing) {
  CommitStampCache cache(CommitCacheGeometry{2, 1, 2});
  std::vector<int64_t> stamps = StampsOnLine(cache, 3, 1000, 5);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(cache.Put(stamps[i], 0), CachePut::kRecorded);
  // Two slots and two nodes of one entry hold four stamps; the fifth has no place while the
  // horizon is 0.
  EXPECT_EQ(cache.Put(stamps[4], 0), CachePut::kFull);
  bool known = false;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Lookup(cache, stamps[i], &known), 0);
    EXPECT_TRUE(known);
  }
  // Once the horizon passes the oldest node's entries its number is free
  // (the slots' transactions committed late, so they stay).
  ASSERT_TRUE(cache.SetCommit(stamps[0], stamps[4] + 10));
  ASSERT_TRUE(cache.SetCommit(stamps[1], stamps[4] + 10));
  // This horizon lies above stamps[2] but not above stamps[3], so room comes from the older node
  // alone.
  EXPECT_EQ(cache.Put(stamps[4], stamps[2] + 1), CachePut::kRecorded);
}

TEST(CommitStampCacheTest, StartFailsWhileTheCacheIsFullAndReadersKeepTheirAnswers) {
  SetLanguageFlag(0);
  testing::TraceCapture trace;
  testing::ManualClock clock;
  clock.file_time = testing::FileTimeOfUtc(1535526400);
  TimestampOptions options;
  options.cache = CommitCacheGeometry{1, 1, 2};  // 2 lines x 2 slots + 2 nodes of 1
  options.cache_wait_ms = 0;
  CTimestampManage manager(&clock, nullptr, nullptr, options);
  std::vector<int64_t> stamps;
  int32_t code = 0;
  // The bound of 20 ends the loop even if no start is ever refused; the size check then fails.
  while (code == 0 && stamps.size() < 20) {
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    code = manager.StartTimestampTransaction(false, 0, &stamp, &record, nullptr, false);
    if (code == 0) stamps.push_back(stamp);
  }
  EXPECT_EQ(code, 3);
  EXPECT_EQ(stamps.size(), 6u);
  EXPECT_TRUE(trace.Has(102011001, "Time timestamp cache is full, data visibility will have problems!"));
  // One commit among open transactions gives the comparison below both kinds of answer: 0 and a
  // real commit stamp.
  manager.SetCommitTimestamp(nullptr, stamps[1]);
  std::vector<int64_t> before;
  for (int64_t t : stamps) before.push_back(manager.GetCommitTimestamp(t));
  int64_t stamp = 0;
  TransactionRecord* record = nullptr;
  EXPECT_EQ(manager.StartTimestampTransaction(false, 0, &stamp, &record, nullptr, false), 3);
  for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(manager.GetCommitTimestamp(stamps[i]), before[i]) << i;
  EXPECT_EQ(before[0], 0);  // still open: not committed
  EXPECT_GT(before[1], stamps[1]);
}

TEST(CommitStampCacheTest, ACommitTheCacheCannotRecordIsLogged) {
  SetLanguageFlag(0);
  testing::TraceCapture trace;
  testing::ManualClock clock;
  clock.file_time = testing::FileTimeOfUtc(1535526400);
  CTimestampManage manager(&clock, nullptr, nullptr, TimestampOptions{});
  int64_t stamp = 0;
  TransactionRecord* record = nullptr;
  ASSERT_EQ(manager.StartTimestampTransaction(false, 0, &stamp, &record, nullptr, false), 0);
  manager.SetCommitTimestamp(nullptr, stamp);
  const int64_t unknown = stamp + 1000;  // never handed out
  manager.SetCommitTimestamp(nullptr, unknown);
  std::vector<std::string> logged;
  for (const auto& line : trace.Lines()) {
    if (line.code == 102013001) logged.push_back(line.text);
  }
  // One line in all also shows that the commit of the known stamp logged nothing under this code.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(std::to_string(unknown)), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace trelun
