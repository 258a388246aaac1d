#pragma once
// Writers insert under the shared index lock and repeat under the
// exclusive lock when the tree asks for it, as the index file does;
// readers look keys up and walk the leaves in order while splits happen.
// Each thread reaches the index file and the block locks through its own
// objects (a real file binds them to the thread's session and stamp). Run
// over the stand-in file and over the cached index file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"

namespace trelun::storage::testing {

inline constexpr int kRaceWriters = 4;
inline constexpr int kRaceReaders = 2;

struct RaceThreadFiles {
  IIndexNodeFile* nodes = nullptr;
  IIndexBlockLocks* locks = nullptr;
};

// `threads` holds kRaceWriters + kRaceReaders entries, writers first.
inline void RunInsertReadRace(trelun::testing::TreeHarness& h, const std::vector<RaceThreadFiles>& threads_files) {
  using trelun::testing::IntKey;
  using trelun::testing::IntRowKey;
  using trelun::testing::kHarnessIndexId;
  using trelun::testing::SmallIntKeyClass;
  constexpr int64_t kPerWriter = 600;
  ASSERT_EQ(threads_files.size(), static_cast<size_t>(kRaceWriters + kRaceReaders));
  ASSERT_EQ(h.EnsureRoot(), kOk);
  std::shared_mutex index_lock;
  // A shared_mutex lets new shared holders in ahead of a waiting exclusive
  // one, so readers that lock again at once would hold the writers off for
  // seconds; they stand back while a writer waits, as a queued lock would
  // make them.
  std::atomic<int> exclusive_waiting{0};
  std::atomic<int64_t> published{0};
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};

  auto insert = [&](const RaceThreadFiles& files, int32_t value, int64_t id) {
    KeyConditionList key = IntRowKey(value, id);
    int64_t waited = 0;
    int32_t code;
    {
      std::shared_lock<std::shared_mutex> shared(index_lock);
      KeyLockSet set(files.locks, kHarnessIndexId, kIndexShared);
      CMemoryTableBTree tree(files.nodes, h.index, &h.keys, files.nodes->GetRootBlock(kHarnessIndexId));
      code = tree.InsertIndex(h.context, key, false, set, &waited);
    }
    if (code == kInsertNeedsExclusive) {
      exclusive_waiting.fetch_add(1);
      std::unique_lock<std::shared_mutex> exclusive(index_lock);
      exclusive_waiting.fetch_sub(1);
      KeyLockSet set(files.locks, kHarnessIndexId, kIndexExclusive);
      CMemoryTableBTree tree(files.nodes, h.index, &h.keys, files.nodes->GetRootBlock(kHarnessIndexId));
      code = tree.InsertIndex(h.context, key, false, set, &waited);
    }
    if (code != kOk) failures.fetch_add(1);
  };
  auto value_of = [](int64_t id) { return static_cast<int32_t>((id * 7919) % 500); };

  std::vector<std::thread> threads;
  for (int w = 0; w < kRaceWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int64_t i = 0; i < kPerWriter; ++i) {
        int64_t id = 1 + w + i * kRaceWriters;
        insert(threads_files[w], value_of(id), id);
        if (w == 0) published.fetch_add(1);
      }
    });
  }
  for (int r = 0; r < kRaceReaders; ++r) {
    threads.emplace_back([&, r] {
      const RaceThreadFiles& files = threads_files[kRaceWriters + r];
      std::mt19937 random(r);
      while (!done.load()) {
        while (exclusive_waiting.load() > 0) std::this_thread::yield();
        std::shared_lock<std::shared_mutex> shared(index_lock);
        CMemoryTableBTree tree(files.nodes, h.index, &h.keys, files.nodes->GetRootBlock(kHarnessIndexId));
        // A point lookup of a key the first writer has finished.
        int64_t upto = published.load();
        if (upto > 0) {
          int64_t id = 1 + static_cast<int64_t>(random() % upto) * kRaceWriters;
          KeyLockSet set(files.locks, kHarnessIndexId, kIndexShared);
          set.leaf_mode = kIndexShared;
          TreePath path;
          bool found = false;
          if (tree.FindKey(h.context, IntRowKey(value_of(id), id), path, set, &found) != kOk || !found) {
            failures.fetch_add(1);
          }
        }
        // An ordered walk, one leaf lock at a time.
        KeyLockSet set(files.locks, kHarnessIndexId, kIndexShared);
        set.leaf_mode = kIndexShared;
        TreePath path;
        if (tree.LeftmostPath(path) != kOk) continue;
        NodeGuard leaf;
        path.guard[kLeafLevel].MoveTo(leaf);
        path.Clear();
        bool have_last = false;
        IntKey last{};
        while (leaf.Holds()) {
          if (set.LockLeafBlock(leaf.block, kLeafLevel) != kOk || tree.CheckLeafCounts(leaf.node()) != kOk) {
            failures.fetch_add(1);
            break;
          }
          const TableBTreeNode* node = leaf.node();
          for (int32_t i = 0; i < node->NewKeyCount; ++i) {
            IntKey key{SmallIntKeyClass::Value(node->Entry(i)), SmallIntKeyClass::Id(node->Entry(i))};
            if (have_last && !(last < key)) failures.fetch_add(1);
            last = key;
            have_last = true;
          }
          uint32_t right = node->RightLink;
          if (right == 0) break;
          if (tree.LoadNode(leaf, right, kLeafLevel, kNullArgument, NodeReadCheck::kShapeUntilLocked) != kOk) {
            failures.fetch_add(1);
            break;
          }
        }
      }
    });
  }
  for (int w = 0; w < kRaceWriters; ++w) threads[w].join();
  done.store(true);
  for (size_t t = kRaceWriters; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(h.RootLevel(), 2);
  std::vector<IntKey> expected;
  for (int64_t id = 1; id <= kRaceWriters * kPerWriter; ++id) expected.push_back({value_of(id), id});
  std::sort(expected.begin(), expected.end());
  std::vector<IntKey> walked;
  ASSERT_EQ(h.Walk(&walked), kOk);
  EXPECT_EQ(walked, expected);
  for (const IntKey& key : expected) {
    bool found = false;
    ASSERT_EQ(h.Find(key.first, key.second, &found), kOk);
    ASSERT_TRUE(found);
  }
}

}  // namespace trelun::storage::testing
