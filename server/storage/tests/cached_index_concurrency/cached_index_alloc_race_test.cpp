#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_index_rig.h"

namespace trelun::storage::testing {
namespace {

using CachedIndexAllocRace = CachedIndexFixture;

// Sessions allocate and free blocks of their own indexes at once, across
// Map-block boundaries. No block is ever handed to two of them, and at the
// end every block made is either owned (as its session believes) or on the
// free chain, exactly once.
TEST_F(CachedIndexAllocRace, NoBlockIsOwnedTwiceOrLost) {
  Build(0, 64);  // room for every block to stay changed in the cache
  ASSERT_FALSE(HasFatalFailure());
  Open();
  constexpr int kThreads = 4;
  constexpr int kRounds = 800;
  for (int t = 0; t < kThreads; ++t) descriptors.Add(100 + t);
  std::vector<std::unique_ptr<TestSession>> sessions_of;
  for (int t = 0; t < kThreads; ++t) {
    sessions_of.push_back(std::make_unique<TestSession>(20 + t));
    sessions.Add(*sessions_of.back());
  }
  std::atomic<int> failures{0};
  std::vector<std::set<uint32_t>> kept(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(t);
      const uint32_t index = 100 + t;
      IndexFileContext context{sessions_of[t]->get(), 200 + t, nullptr};
      std::vector<uint32_t> mine;
      for (int round = 0; round < kRounds; ++round) {
        if (mine.empty() || random() % 3 != 0) {
          CacheBlockGuard guard(cache.get());
          uint32_t block = 0;
          uint64_t block64 = 0;
          const uint8_t mode = random() % 2 == 0 ? kAllocLeaf : kAllocRootOrMeta;
          if (file->AllocBlock(context, &guard, index, &block, &block64, kIndexBlockSize, mode) != kOk) {
            failures.fetch_add(1);
            continue;
          }
          if (file->GetBlockOwner(block) != index) failures.fetch_add(1);
          mine.push_back(block);
          (void)guard.Release(context.session);
        } else {
          const size_t at = random() % mine.size();
          const uint32_t block = mine[at];
          mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
          if (file->FreeBlock(context, block, 0) != kOk) failures.fetch_add(1);
        }
      }
      kept[t].insert(mine.begin(), mine.end());
      if (kept[t].size() != mine.size()) failures.fetch_add(1);  // one block handed out twice
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  const auto made = static_cast<uint32_t>(header->NextBlockNumber - 1);
  EXPECT_GT(made, static_cast<uint32_t>(formats::kMapEntriesPerBlock));  // crossed a Map block
  std::set<uint32_t> owned;
  for (int t = 0; t < kThreads; ++t) {
    for (uint32_t block : kept[t]) {
      EXPECT_TRUE(owned.insert(block).second) << "block " << block << " owned twice";
      EXPECT_EQ(file->GetBlockOwner(block), static_cast<uint32_t>(100 + t));
    }
  }
  std::set<uint32_t> free_blocks;
  for (uint32_t b = FreeHead(); b != 0 && free_blocks.size() <= made; b = EntryOf(b)->NextBlockNumber) {
    EXPECT_TRUE(free_blocks.insert(b).second) << "block " << b << " twice on the free chain";
    EXPECT_EQ(file->GetBlockOwner(b), 0u);
    EXPECT_EQ(owned.count(b), 0u);
  }
  EXPECT_EQ(owned.size() + free_blocks.size(), made);
  for (int t = 0; t < kThreads; ++t) {
    IndexInfo* index = descriptors.FindIndex(100 + t);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->m_nBlockCount, static_cast<int32_t>(kept[t].size()));
  }
}

}  // namespace
}  // namespace trelun::storage::testing
