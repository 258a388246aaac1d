// The estimate cache read without a lock beside writers of the same entry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/key_estimate_cache.h"

namespace trelun {
namespace {

// Readers beside writers of the same entry only ever see an entry whole:
// each writer stores (n, n) and readers must never see the halves differ.
TEST(KeyEstimateCache, ReadersNeverTakeAHalfWrittenEntry) {
  IndexInfo* index = NewIndexInfo();
  ASSERT_NE(index, nullptr);
  index->m_nKeyPartNum = 2;
  KeyConditionList list;
  list.count = 1;
  list.items[0].low = IntCell(7);
  list.items[0].high = list.items[0].low;
  ASSERT_EQ(StoreKeyEstimate(index, list, 0, 100, 0, 1, 1), kOk);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> torn{0};
  std::atomic<int64_t> hits{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int64_t n = 1; n < 20000; ++n) {
        EstimateAnswer answer;
        (void)LookupKeyEstimate(index, list, 0, 100, &answer);
        (void)StoreKeyEstimate(index, list, 0, 100, 0, n * 2 + w, n * 2 + w);
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      do {
        EstimateAnswer answer;
        if (LookupKeyEstimate(index, list, 0, 100, &answer) == EstimateLookup::kHit) {
          hits.fetch_add(1);
          if (answer.first != answer.second) torn.fetch_add(1);
        }
      } while (!stop.load());
    });
  }
  threads[0].join();
  threads[1].join();
  stop.store(true);
  threads[2].join();
  threads[3].join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(hits.load(), 0);
  DestroyIndexInfo(index);
}

}  // namespace
}  // namespace trelun
