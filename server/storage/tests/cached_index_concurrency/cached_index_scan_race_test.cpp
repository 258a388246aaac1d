// A long scan over a cached index driven leaf by leaf as the index
// iterator drives it, while writers insert keys that split leaves: the
// scan holds the index lock shared and gives way between leaves whenever
// a writer waits for it exclusively. The writers all finish, and every
// scan returns each key that was there from the start exactly once, in
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tests/support/wait_until.h"
#include "server/storage/index/cached_index_scan.h"
#include "server/storage/tests/support/cached_index_keys_fixture.h"

namespace trelun::storage::testing {
namespace {

using IndexKey = std::pair<int32_t, int64_t>;
using platform::testing::WaitUntil;

constexpr int32_t kStartKeys = 3000;  // even values 0 .. 2 * (kStartKeys - 1)
constexpr int kWriters = 3;
constexpr int32_t kPerWriter = 900;

class CachedIndexScanRace : public CachedIndexKeys {
 protected:
  // The key's value and row reference.
  IndexKey Decode(const IndexFileContext& context, const TableBTreeNode* node, const uint8_t* key) {
    ValueCell value;
    ValueCell id;
    EXPECT_EQ(file->GetKeyFieldValue(context, index, kind, node, key, 0, &value), kOk);
    EXPECT_EQ(file->GetKeyFieldValue(context, index, kind, node, key, 1, &id), kOk);
    return {value.Int(), id.Bigint()};
  }
  // One leaf's keys in scan order.
  int32_t ReadLeaf(CachedIndexScan& scan, const IndexFileContext& context, std::vector<IndexKey>& got) {
    for (;;) {
      const uint8_t* key = nullptr;
      const int32_t code = scan.NextKey(&key);
      if (code != kOk || key == nullptr) return code;
      got.push_back(Decode(context, scan.range().leaf.node(), key));
    }
  }
  // The rest of the scan, leaf by leaf: 0 when it reached its end.
  int32_t ReadToEnd(CachedIndexScan& scan, const IndexFileContext& context, std::vector<IndexKey>& got) {
    for (;;) {
      int32_t code = scan.NextLeaf();
      if (code == kBtreeNodeNumberInvalid) return kOk;
      if (code != kOk) return code;
      code = ReadLeaf(scan, context, got);
      if (code != kOk) return code;
    }
  }
  // Keys in key order (a backward scan's reversed), each once, and every
  // key of the start among them.
  void ExpectEachStartKeyOnce(std::vector<IndexKey> got, uint8_t direction) {
    if (direction == kScanBackward) std::reverse(got.begin(), got.end());
    bool ordered = true;
    for (size_t i = 1; i < got.size(); ++i) ordered = ordered && got[i - 1] < got[i];
    EXPECT_TRUE(ordered) << "a key repeated or out of order";
    int32_t start_keys = 0;
    for (const IndexKey& key : got) start_keys += key.first % 2 == 0 && key.first < 2 * kStartKeys ? 1 : 0;
    EXPECT_EQ(start_keys, kStartKeys) << "a key of the start was skipped";
  }
};

TEST_P(CachedIndexScanRace, WritersThatSplitGetTheLockAndTheScanReturnsEachKeyOnce) {
  services.sharers_queue_behind_writers = true;
  for (int32_t i = 0; i < kStartKeys; ++i) ASSERT_EQ(Insert(2 * i, i + 1), kOk);
  std::vector<std::unique_ptr<TestSession>> sessions_of;
  for (int t = 0; t <= kWriters; ++t) {
    sessions_of.push_back(std::make_unique<TestSession>(60 + t));
    sessions.Add(*sessions_of.back());
  }
  const IndexFileContext reading{sessions_of[kWriters]->get(), 500000, nullptr};

  // The first scan stands on its first leaf, holding the index lock.
  auto first = std::make_unique<CachedIndexScan>(*file, services, reading, index, kind);
  ASSERT_EQ(first->Begin(), kOk);
  std::vector<IndexKey> got;
  ASSERT_EQ(ReadLeaf(*first, reading, got), kOk);

  std::atomic<int> failures{0};
  std::atomic<int> writers_done{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const IndexFileContext writing{sessions_of[w]->get(), 1000 + w, nullptr};
      for (int32_t i = 0; i < kPerWriter; ++i) {
        // The first writer adds keys above every key of the start, far
        // from the scan's first leaf; the others odd keys over the whole
        // range.
        const int32_t value =
            w == 0 ? 2 * kStartKeys + i : 2 * ((i * 7919 + w * 1237) % kStartKeys) + 1;
        IndexSearchState state = Key(value, 1000000 + w * kPerWriter + i);
        if (file->InsertIndex(writing, state) != kOk) failures.fetch_add(1);
      }
      writers_done.fetch_add(1);
    });
  }
  // The writer adding above the start fills the last leaf and must split
  // it: it waits for the lock exclusively, behind the scan.
  EXPECT_TRUE(WaitUntil([&] { return services.ExclusiveWaiting(reading, index); }));
  EXPECT_EQ(ReadToEnd(*first, reading, got), kOk);
  EXPECT_GE(first->gave_way(), 1);
  first.reset();
  ExpectEachStartKeyOnce(got, kScanForward);

  // More scans, both ways, while the writers go on.
  int32_t gave_way = 0;
  bool ok = !HasFailure();
  while (ok && writers_done.load() < kWriters) {
    for (uint8_t direction : {kScanForward, kScanBackward}) {
      CachedIndexScan scan(*file, services, reading, index, kind);
      scan.range().direction = direction;
      std::vector<IndexKey> keys;
      int32_t code = scan.Begin();
      if (code == kOk) code = ReadLeaf(scan, reading, keys);
      if (code == kOk) code = ReadToEnd(scan, reading, keys);
      scan.End();
      EXPECT_EQ(code, kOk);
      ExpectEachStartKeyOnce(keys, direction);
      gave_way += scan.gave_way();
      ok = ok && code == kOk && !HasFailure();
    }
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0) << "a writer failed (27: held off by the scan)";

  // Every key is there once at the end.
  CachedIndexScan last(*file, services, reading, index, kind);
  std::vector<IndexKey> keys;
  ASSERT_EQ(last.Begin(), kOk);
  ASSERT_EQ(ReadLeaf(last, reading, keys), kOk);
  ASSERT_EQ(ReadToEnd(last, reading, keys), kOk);
  last.End();
  ExpectEachStartKeyOnce(keys, kScanForward);
  EXPECT_EQ(keys.size(), static_cast<size_t>(kStartKeys + kWriters * kPerWriter));
  ExpectNothingHeld();
  RecordProperty("later_scans_gave_way", gave_way);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CachedIndexScanRace, ::testing::Values(11, 28));

}  // namespace
}  // namespace trelun::storage::testing
