// A long scan driven as the index iterator drives it, while writers insert
// keys that split leaves: the scan holds the index lock shared and gives
// it up between leaves whenever a writer waits for it exclusively, then
// resumes by a new search. The writers all finish (none is held off by
// the scan), and every scan returns each key that was there from the start
// exactly once, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::IntKey;
using testing::IntRowKey;
using testing::SmallIntKeyClass;
using testing::TreeHarness;

constexpr int32_t kStartKeys = 3000;   // even values 0 .. 2 * (kStartKeys - 1)
constexpr int kWriters = 3;
constexpr int32_t kPerWriter = 700;

TEST(BTreeScanRace, LongScansGiveWayToWaitingWritersAndReturnEachKeyOnce) {
  TreeHarness h(100);
  for (int32_t i = 0; i < kStartKeys; ++i) ASSERT_EQ(h.Insert(2 * i, 2 * i + 1), kOk);
  h.context.snapshot_stamp = h.context.transaction_stamp + 1;

  std::shared_mutex index_lock;
  std::atomic<int> exclusive_waiting{0};
  std::atomic<int> writers_done{0};
  std::atomic<int> failures{0};
  std::atomic<bool> scanning{false};

  auto insert = [&](int32_t value, int64_t id) {
    KeyConditionList key = IntRowKey(value, id);
    int64_t waited = 0;
    int32_t code;
    {
      std::shared_lock<std::shared_mutex> shared(index_lock);
      KeyLockSet set(h.block_locks, testing::kHarnessIndexId, kIndexShared);
      CMemoryTableBTree tree = h.Tree();
      code = tree.InsertIndex(h.context, key, false, set, &waited);
    }
    if (code != kInsertNeedsExclusive) return code;
    // The scan stands back between leaves while this writer waits; the
    // wait is the index lock's own.
    exclusive_waiting.fetch_add(1);
    std::unique_lock<std::shared_mutex> exclusive(index_lock);
    exclusive_waiting.fetch_sub(1);
    KeyLockSet set(h.block_locks, testing::kHarnessIndexId, kIndexExclusive);
    CMemoryTableBTree tree = h.Tree();
    return tree.InsertIndex(h.context, key, false, set, &waited);
  };

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // The writers start once the first scan is under way.
      while (!scanning.load()) std::this_thread::yield();
      for (int32_t i = 0; i < kPerWriter; ++i) {
        // Odd values spread over the whole range.
        int32_t value = 2 * ((i * 7919 + w * 1237) % kStartKeys) + 1;
        int32_t code = insert(value, 1000000 + w * kPerWriter + i);
        if (code != kOk) failures.fetch_add(1);
      }
      writers_done.fetch_add(1);
    });
  }

  int scans = 0;
  int pauses = 0;
  bool ok = true;
  do {
    for (uint8_t direction : {kScanForward, kScanBackward}) {
      std::vector<IntKey> got;
      RangeScan scan;
      scan.direction = direction;
      std::shared_lock<std::shared_mutex> shared(index_lock);
      int32_t code = h.ScanRead(
          scan, [&] { return exclusive_waiting.load() > 0; },
          [&](const TableBTreeNode*, const uint8_t* key) {
            scanning.store(true);
            got.push_back({SmallIntKeyClass::Value(key), SmallIntKeyClass::Id(key)});
          },
          [&] {
            ++pauses;
            shared.unlock();
            // Stand back until the waiting writer had its turn, as a
            // queued lock would make a new shared request do.
            while (exclusive_waiting.load() > 0) std::this_thread::yield();
            shared.lock();
          });
      scan.leaf.Release();
      shared.unlock();
      // Failures are noted and the writers still joined.
      EXPECT_EQ(code, kOk);
      if (direction == kScanBackward) std::reverse(got.begin(), got.end());
      bool ordered = true;
      for (size_t i = 1; i < got.size(); ++i) ordered = ordered && got[i - 1] < got[i];
      EXPECT_TRUE(ordered) << "a key repeated or out of order";
      int32_t start_keys = 0;
      for (const IntKey& key : got) start_keys += key.first % 2 == 0 ? 1 : 0;
      EXPECT_EQ(start_keys, kStartKeys) << "a key of the start was skipped";
      ok = ok && code == kOk && ordered && start_keys == kStartKeys;
      ++scans;
    }
  } while (ok && writers_done.load() < kWriters);
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(scans, 2);
  std::vector<IntKey> all;
  ASSERT_EQ(h.Walk(&all), kOk);
  EXPECT_EQ(all.size(), static_cast<size_t>(kStartKeys + kWriters * kPerWriter));
  EXPECT_EQ(h.file.PinsHeld(), 0);
  RecordProperty("pauses", pauses);
}

}  // namespace
}  // namespace trelun
