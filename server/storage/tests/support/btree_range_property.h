#pragma once
// The tree's range property: after many inserts with duplicates and a
// third of them removed, every range read of every condition kind, both
// ways, gives what a full walk and a multiset give. Run over the stand-in
// file and over the cached index file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"

namespace trelun::storage::testing {

inline bool RangeHolds(const KeyConditionList& list, int32_t value) {
  bool known = false;
  int32_t low = list.items[0].low.Int();
  int32_t high = list.items[0].high.Int();
  auto sign = [](int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
  return KeyKindHolds(list.items[0].kind, sign(value, low), sign(value, high), &known);
}

// A range read as the index iterator makes it (BeginRangeScan,
// NextRangeKey per area, NextScanLeaf).
inline int32_t ReadRange(trelun::testing::TreeHarness& h, const KeyConditionList& list, uint8_t direction,
                         std::vector<trelun::testing::IntKey>* out) {
  out->clear();
  return h.RangeRead(list, direction, [out](const TableBTreeNode*, const uint8_t* key) {
    out->push_back({trelun::testing::SmallIntKeyClass::Value(key), trelun::testing::SmallIntKeyClass::Id(key)});
  });
}

// One seed of the property on the harness's tree (empty at the start).
inline void CheckRangeProperty(trelun::testing::TreeHarness& h, uint32_t seed) {
  using trelun::testing::IntKey;
  const uint8_t kinds[] = {kKindEqual, kKindGreater, kKindGreaterEqual, kKindLess, kKindLessEqual,
                           kKindBetween, kKindBetweenOpenLow, kKindBetweenOpenHigh, kKindBetweenOpen};
  std::mt19937 random(seed);
  std::multiset<IntKey> live;
  std::vector<IntKey> all;
  for (int64_t id = 1; id <= 4000; ++id) {
    int32_t value = static_cast<int32_t>(random() % 60);  // many duplicates
    ASSERT_EQ(h.Insert(value, id), kOk);
    all.push_back({value, id});
    live.insert({value, id});
  }
  std::shuffle(all.begin(), all.end(), random);
  for (size_t i = 0; i < all.size() / 3; ++i) {
    if (i % 2 == 0) h.context.oldest_active_stamp = (i % 4 == 0) ? 1000 : 1;
    ASSERT_EQ(h.Remove(all[i].first, all[i].second), kOk);
    live.erase(all[i]);
  }
  ASSERT_GE(h.RootLevel(), 2);
  // The reads' snapshot is newer than every removal: old keys are not theirs.
  h.context.snapshot_stamp = h.context.transaction_stamp + 1;
  std::vector<IntKey> walked;
  ASSERT_EQ(h.Walk(&walked), kOk);
  ASSERT_EQ(walked, std::vector<IntKey>(live.begin(), live.end()));

  for (int round = 0; round < 300; ++round) {
    uint8_t kind = kinds[random() % std::size(kinds)];
    int32_t a = static_cast<int32_t>(random() % 66) - 3;
    int32_t b = a + static_cast<int32_t>(random() % 12);
    KeyConditionList list = trelun::testing::IntRange(kind, a, b);
    std::vector<IntKey> expected;
    for (const IntKey& key : walked) {
      if (RangeHolds(list, key.first)) expected.push_back(key);
    }
    std::vector<IntKey> from_set;
    for (const IntKey& key : live) {
      if (RangeHolds(list, key.first)) from_set.push_back(key);
    }
    ASSERT_EQ(expected, from_set);
    for (uint8_t direction : {kScanForward, kScanBackward}) {
      std::vector<IntKey> got;
      ASSERT_EQ(ReadRange(h, list, direction, &got), kOk);
      if (direction == kScanBackward) std::reverse(got.begin(), got.end());
      ASSERT_EQ(got, expected) << "seed " << seed << " kind " << int(kind) << " " << a << ".." << b
                               << (direction == kScanForward ? " forward" : " backward");
    }
  }
}

}  // namespace trelun::storage::testing
