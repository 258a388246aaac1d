#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "server/storage/tests/support/btree_insert_read_race.h"
#include "server/storage/tests/support/memory_btree_tree.h"

namespace trelun {
namespace {

using storage::testing::MemoryTreeRig;
using storage::testing::StampContext;
using trelun::testing::IntKey;
using trelun::testing::IntRowKey;
using trelun::testing::SmallIntKeyClass;

TEST(MemoryBTreeRace, InsertsUnderSharedLockWithReadersThroughSplits) {
  MemoryTreeRig rig(100);
  ASSERT_EQ(rig.opened, kOk);
  // Each thread reaches the file through its own node slots.
  std::vector<std::unique_ptr<MemoryBTreeNodeFile>> nodes;
  std::vector<storage::testing::RaceThreadFiles> files;
  for (int t = 0; t < storage::testing::kRaceWriters + storage::testing::kRaceReaders; ++t) {
    nodes.push_back(std::make_unique<MemoryBTreeNodeFile>(*rig.file, StampContext(rig.stamp)));
    files.push_back({nodes.back().get(), rig.harness.block_locks});
  }
  storage::testing::RunInsertReadRace(rig.harness, files);
}

// Writers insert and remove under the exclusive lock, so leaves split and
// merge and the root rises and falls; readers scan ranges and estimate
// them under the shared lock. Each scan is in key order and holds exactly
// the keys every writer leaves alone (the stable keys) within its range.
TEST(MemoryBTreeRace, ReadersScanAndEstimateThroughSplitsMergesAndRootChanges) {
  MemoryTreeRig rig(200);
  ASSERT_EQ(rig.opened, kOk);
  trelun::testing::TreeHarness& h = rig.harness;
  // Stable keys: multiples of 10; the writers' keys are the rest.
  std::vector<IntKey> stable;
  for (int32_t v = 0; v < 3000; v += 10) {
    ASSERT_EQ(h.Insert(v, v + 1), kOk);
    stable.push_back({v, v + 1});
  }
  // Every deletion is older than each reader's snapshot low bound and no
  // reader needs a deleted key: the deleted areas are purged as writers go.
  h.context.oldest_active_stamp = h.context.transaction_stamp + 1;
  h.context.snapshot_stamp = h.context.transaction_stamp + 1;

  std::shared_mutex index_lock;
  std::atomic<int> exclusive_waiting{0};
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int64_t> scans{0};

  constexpr int kWriters = 2;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 random(100 + w);
      std::vector<IntKey> mine;
      for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 400; ++i) {
          int32_t value = static_cast<int32_t>(random() % 3000);
          if (value % 10 == 0) ++value;
          IntKey key{value, 100000 * (w + 1) + round * 1000 + i};
          exclusive_waiting.fetch_add(1);
          std::unique_lock<std::shared_mutex> exclusive(index_lock);
          exclusive_waiting.fetch_sub(1);
          if (h.InsertOnce(IntRowKey(key.first, key.second), kIndexExclusive) != kOk) failures.fetch_add(1);
          mine.push_back(key);
        }
        std::shuffle(mine.begin(), mine.end(), random);
        for (const IntKey& key : mine) {
          exclusive_waiting.fetch_add(1);
          std::unique_lock<std::shared_mutex> exclusive(index_lock);
          exclusive_waiting.fetch_sub(1);
          if (h.Remove(key.first, key.second) != kOk) failures.fetch_add(1);
          (void)h.MergeMarkedLeaf(IntRowKey(key.first, key.second));  // a leaf not marked is left alone
        }
        mine.clear();
      }
    });
  }
  constexpr int kReaders = 2;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      std::mt19937 random(r);
      while (!done.load()) {
        while (exclusive_waiting.load() > 0) std::this_thread::yield();
        std::shared_lock<std::shared_mutex> shared(index_lock);
        int32_t low = static_cast<int32_t>(random() % 2500);
        int32_t high = low + static_cast<int32_t>(random() % 500);
        KeyConditionList list = trelun::testing::IntRange(kKindBetween, low, high);
        std::vector<IntKey> read;
        int32_t code = h.RangeRead(list, kScanForward, [&](const TableBTreeNode*, const uint8_t* key) {
          read.push_back({SmallIntKeyClass::Value(key), SmallIntKeyClass::Id(key)});
        });
        if (code != kOk || !std::is_sorted(read.begin(), read.end())) failures.fetch_add(1);
        std::vector<IntKey> stable_read;
        for (const IntKey& key : read) {
          if (key.first % 10 == 0) stable_read.push_back(key);
        }
        std::vector<IntKey> expected;
        for (const IntKey& key : stable) {
          if (key.first >= low && key.first <= high) expected.push_back(key);
        }
        if (stable_read != expected) failures.fetch_add(1);
        KeyEstimateRequest request;
        request.conditions = &list;
        KeyLockSet locks(h.block_locks, trelun::testing::kHarnessIndexId, kIndexShared);
        locks.leaf_mode = kIndexShared;
        if (h.Tree().EstimateRangeRows(h.context, locks, request) != kOk || request.second_estimate < 0) {
          failures.fetch_add(1);
        }
        scans.fetch_add(1);
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  // Readers that had no turn while the writers ran still scan once.
  while (scans.load() < kReaders) std::this_thread::yield();  // bounded: readers scan while done is false
  done.store(true);
  for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(failures.load(), 0);
  std::vector<IntKey> walked;
  ASSERT_EQ(h.Walk(&walked), kOk);
  EXPECT_EQ(walked, stable);
}

}  // namespace
}  // namespace trelun
