// The keyword block's first use from many threads at once: one block, fully
// built before any caller sees it. This program touches the block nowhere
// else, so the threads below really make the first call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/parse/keyword_table.h"

namespace trelun {
namespace {

TEST(KeywordTableFirstUse, ConcurrentCallersShareOneFinishedBlock) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<const KeywordBlock*> seen(kThreads, nullptr);
  std::vector<KeywordID> select_ids(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      const KeywordBlock* block = GetKeywordTable();
      seen[t] = block;
      char scratch[kKeywordScratchSize];
      select_ids[t] = block == nullptr ? 0 : ClassifyWord(*block, "select", 6, scratch, false);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_NE(seen[t], nullptr);
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(select_ids[t], 100);
  }
}

}  // namespace
}  // namespace trelun
