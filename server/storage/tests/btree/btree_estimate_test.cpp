// Row estimates of access paths: equal runs, one-sided and two-sided
// ranges within and across leaves, IN lists, refused requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::IntRange;
using testing::TreeHarness;

struct Estimate {
  int32_t code;
  int64_t first;
  int64_t second;
};

Estimate Ask(TreeHarness& h, const KeyConditionList* list, uint32_t not_usable = 0,
             const std::vector<ValueCell>& in = {}) {
  KeyEstimateRequest request;
  request.conditions = list;
  request.not_usable = not_usable;
  request.in_values = in.data();
  request.in_count = static_cast<int32_t>(in.size());
  request.first_estimate = -7;
  request.second_estimate = -7;
  KeyLockSet locks(h.block_locks, testing::kHarnessIndexId, kIndexShared);
  locks.leaf_mode = kIndexShared;
  int32_t code = h.Tree().EstimateRangeRows(h.context, locks, request);
  return {code, request.first_estimate, request.second_estimate};
}

// The leaves from left to right.
std::vector<uint32_t> Leaves(TreeHarness& h) {
  CMemoryTableBTree tree = h.Tree();
  TreePath path;
  EXPECT_EQ(tree.LeftmostPath(path), kOk);
  std::vector<uint32_t> out;
  for (uint32_t b = path.guard[kLeafLevel].block; b != 0; b = h.file.Node(b)->RightLink) out.push_back(b);
  return out;
}

TEST(BTreeEstimate, EqualRunsAndTheirEstimates) {
  TreeHarness h(200);
  const int64_t k = h.keys.EstimateKeyCount(testing::kFakeIndexBlockSize);
  int64_t id = 1;
  // Value v appears v times for v = 1 .. 9, and 100 appears 150 times
  // (a run over several leaves).
  for (int32_t v = 1; v <= 9; ++v) {
    for (int32_t n = 0; n < v; ++n) ASSERT_EQ(h.Insert(v, id++), kOk);
  }
  for (int32_t n = 0; n < 150; ++n) ASSERT_EQ(h.Insert(100, id++), kOk);
  ASSERT_GE(Leaves(h).size(), 3u);
  struct Case {
    int32_t value;
    int64_t first;
    int64_t second;
  } cases[] = {{8, 64, 8}, {9, 9 * k, 9}, {1, 8, 1}, {50, 8, 1}, {100, 150 * k, 150}};
  for (const Case& c : cases) {
    KeyConditionList list = IntRange(kKindEqual, c.value);
    Estimate e = Ask(h, &list);
    EXPECT_EQ(e.code, kOk) << c.value;
    EXPECT_EQ(e.first, c.first) << c.value;
    EXPECT_EQ(e.second, c.second) << c.value;
  }
  // An IN list of three constants adds the three equal runs.
  KeyConditionList in = IntRange(kKindIn, 0);
  Estimate e = Ask(h, &in, 0, {IntCell(3), IntCell(4), IntCell(100)});
  EXPECT_EQ(e.code, kOk);
  EXPECT_EQ(e.second, 3 + 4 + 150);
  e = Ask(h, &in, 0, {});
  EXPECT_EQ(e.first, 8);
  EXPECT_EQ(e.second, 1);
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

TEST(BTreeEstimate, RangesWithinAndAcrossLeavesCountLiveKeysOnly) {
  TreeHarness h(200);
  for (int32_t v = 1; v <= 180; ++v) ASSERT_EQ(h.Insert(v, v), kOk);
  std::vector<uint32_t> leaves = Leaves(h);
  ASSERT_GE(leaves.size(), 3u);
  std::vector<int32_t> first_leaf = testing::LiveValues(h.file.Node(leaves[0]));
  const int32_t m = first_leaf.back();  // the largest key of the first leaf
  ASSERT_GT(m, 10);
  // Old keys in every leaf but the first are not counted.
  h.context.transaction_stamp = 300;
  ASSERT_EQ(h.Remove(m + 10, m + 10), kOk);
  ASSERT_EQ(h.Remove(170, 170), kOk);
  int64_t right_of_first = 0;
  for (size_t i = 1; i < leaves.size(); ++i) right_of_first += h.file.Node(leaves[i])->NewKeyCount;
  struct Case {
    uint8_t kind;
    int32_t low;
    int32_t high;
    int64_t rows;
  } cases[] = {
      // Both bounds in one leaf: q - p.
      {kKindBetween, 3, 7, 5},
      {kKindBetweenOpenLow, 3, 7, 4},
      {kKindBetweenOpenHigh, 3, 7, 4},
      {kKindBetweenOpen, 3, 7, 3},
      // Across the first two leaves: kind 27 adds 1, 28 to 30 do not.
      {kKindBetween, m - 2, m + 3, 3 + 3 + 1},
      {kKindBetweenOpenLow, m - 2, m + 3, 2 + 3},
      {kKindBetweenOpenHigh, m - 2, m + 3, 3 + 2},
      {kKindBetweenOpen, m - 2, m + 3, 2 + 2},
      // A bound pair the wrong way round: nothing.
      {kKindBetween, 9, 4, 1},
      // From the position to the end of the first leaf, then the other
      // leaves whole (their deleted keys left out).
      {kKindGreater, 5, 0, (m - 5) + right_of_first},
      {kKindGreaterEqual, 5, 0, (m - 4) + right_of_first},
      {kKindLess, 5, 0, 4},
      {kKindLessEqual, 5, 0, 5},
      {kKindLessEqual, m + 2, 0, m + 2},
  };
  for (const Case& c : cases) {
    KeyConditionList list = IntRange(c.kind, c.low, c.high);
    Estimate e = Ask(h, &list);
    EXPECT_EQ(e.code, kOk);
    EXPECT_EQ(e.second, c.rows) << int(c.kind) << " " << c.low << ".." << c.high;
  }
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

TEST(BTreeEstimate, RefusedRequestsLeaveTheEstimatesAndTouchNoBlock) {
  TreeHarness h(200);
  for (int32_t v = 1; v <= 50; ++v) ASSERT_EQ(h.Insert(v, v), kOk);
  int64_t pins = h.file.PinsTaken();
  KeyConditionList list = IntRange(kKindEqual, 4);
  Estimate e = Ask(h, &list, 1u);
  EXPECT_EQ(e.code, kOk);
  EXPECT_EQ(e.first, 0);
  EXPECT_EQ(e.second, -7);
  EXPECT_EQ(h.file.PinsTaken(), pins);
  // No condition, and a kind an estimate does not know: 1503.
  KeyConditionList none;
  e = Ask(h, &none);
  EXPECT_EQ(e.code, kInvalidOperator);
  EXPECT_EQ(e.first, -7);
  EXPECT_EQ(Ask(h, nullptr).code, kInvalidOperator);
  KeyConditionList not_equal = IntRange(kKindNotEqual, 4);
  EXPECT_EQ(Ask(h, &not_equal).code, kInvalidOperator);
  // The caller's conditions are not changed.
  KeyConditionList between = IntRange(kKindBetween, 3, 9);
  EXPECT_EQ(Ask(h, &between).code, kOk);
  EXPECT_EQ(between.items[0].kind, kKindBetween);
  EXPECT_EQ(between.items[0].low.Int(), 3);
  EXPECT_EQ(between.items[0].high.Int(), 9);
}

// A one-sided range over more leaves than a walk reads extrapolates the
// rest from the index's block count rather than reading every leaf.
TEST(BTreeEstimate, LongSiblingWalksStopAtTheCap) {
  TreeHarness h(200);
  for (int32_t v = 1; v <= 12000; ++v) ASSERT_EQ(h.Insert(v, v), kOk);
  ASSERT_GT(Leaves(h).size(), static_cast<size_t>(kEstimateLeafCap) + 10);
  KeyConditionList list = IntRange(kKindGreater, 0);
  KeyEstimateRequest request;
  request.conditions = &list;
  request.index_blocks = static_cast<uint32_t>(Leaves(h).size());
  KeyLockSet locks(h.block_locks, testing::kHarnessIndexId, kIndexShared);
  locks.leaf_mode = kIndexShared;
  int64_t pins = h.file.PinsTaken();
  ASSERT_EQ(h.Tree().EstimateRangeRows(h.context, locks, request), kOk);
  EXPECT_LE(h.file.PinsTaken() - pins, kEstimateLeafCap + 8);
  // Within a fifth of the true count.
  EXPECT_GT(request.second_estimate, 12000 * 4 / 5);
  EXPECT_LT(request.second_estimate, 12000 * 6 / 5);

  // A range that starts or ends inside the level extrapolates over the
  // leaves on its side of the position only, not over the whole index.
  struct Case {
    uint8_t kind;
    int32_t low;
    int32_t high;
    int64_t keys;
  };
  const Case cases[] = {
      {kKindGreater, 3000, 0, 9000},    {kKindGreaterEqual, 6001, 0, 6000}, {kKindLess, 9001, 0, 9000},
      {kKindLessEqual, 6000, 0, 6000},  {kKindBetween, 1001, 11000, 10000}, {kKindBetween, 3001, 9000, 6000},
  };
  for (const Case& c : cases) {
    KeyConditionList range = c.kind == kKindBetween ? IntRange(c.kind, c.low, c.high) : IntRange(c.kind, c.low);
    KeyEstimateRequest asked;
    asked.conditions = &range;
    asked.index_blocks = request.index_blocks;
    KeyLockSet held(h.block_locks, testing::kHarnessIndexId, kIndexShared);
    held.leaf_mode = kIndexShared;
    ASSERT_EQ(h.Tree().EstimateRangeRows(h.context, held, asked), kOk);
    EXPECT_GT(asked.second_estimate, c.keys * 4 / 5) << int(c.kind) << " " << c.low;
    EXPECT_LT(asked.second_estimate, c.keys * 6 / 5) << int(c.kind) << " " << c.low;
  }
}

// A one-sided range on the second key column after an equality on the
// first ends where the first column's value ends: (a = 3, b > v) counts
// the keys of a = 3 above v, never the keys of a = 4 and beyond, and never
// more than a = 3 alone.
TEST(BTreeEstimate, AOneSidedRangeAfterAnEqualityStaysInsideTheEqualitysKeys) {
  NumericKeyColumns columns = testing::NumericColumns({{ValueType::Int, 0, 0}, {ValueType::Int, 0, 0}});
  testing::FakeRowReader rows;
  CMemoryTableMultiNum keys(&columns, &rows);
  testing::KeyTreeHarness h(&keys);
  constexpr int32_t kValues = 5;
  constexpr int32_t kPerValue = 3000;
  int64_t id = 1;
  for (int32_t a = 1; a <= kValues; ++a) {
    for (int32_t b = 1; b <= kPerValue; ++b) {
      rows.Put(id, {IntCell(a), IntCell(b)});
      ASSERT_EQ(h.InsertKey(testing::RowKey({IntCell(a), IntCell(b)}, id)), kOk);
      ++id;
    }
  }
  uint32_t leaves = 0;
  {
    CMemoryTableBTree tree = h.Tree();
    TreePath path;
    ASSERT_EQ(tree.LeftmostPath(path), kOk);
    for (uint32_t b = path.guard[kLeafLevel].block; b != 0; b = h.file.Node(b)->RightLink) ++leaves;
  }
  ASSERT_GE(leaves, 3u * kValues);  // each value of a spans several leaves
  struct Case {
    int32_t a;
    uint8_t kind;
    int32_t b;
    int64_t keys;  // exact
  };
  const Case cases[] = {
      {3, kKindGreater, 100, kPerValue - 100},  {3, kKindGreaterEqual, 100, kPerValue - 99},
      {3, kKindLess, 100, 99},                  {3, kKindLessEqual, 2900, 2900},
      {3, kKindGreater, 2990, 10},              {3, kKindLess, 5, 4},
      {1, kKindLess, 1500, 1499},               {5, kKindGreater, 10, kPerValue - 10},
      {3, kKindGreater, kPerValue, 0},          {3, kKindIsNotNull, 0, kPerValue},
      {9, kKindGreater, 0, 0},
  };
  for (const Case& c : cases) {
    KeyConditionList list;
    list.count = 2;
    list.items[0].kind = kKindEqual;
    list.items[0].low = IntCell(c.a);
    list.items[0].high = IntCell(c.a);
    list.items[1].kind = c.kind;
    list.items[1].low = IntCell(c.b);
    list.items[1].high = IntCell(c.b);
    KeyEstimateRequest request;
    request.conditions = &list;
    request.index_blocks = leaves;
    KeyLockSet locks(h.block_locks, testing::kHarnessIndexId, kIndexShared);
    locks.leaf_mode = kIndexShared;
    ASSERT_EQ(h.Tree().EstimateRangeRows(h.context, locks, request), kOk);
    SCOPED_TRACE("a = " + std::to_string(c.a) + ", kind " + std::to_string(c.kind) + " " + std::to_string(c.b));
    // Within a fifth (the leaves between the two positions are read whole).
    EXPECT_GE(request.second_estimate, c.keys * 4 / 5);
    EXPECT_LE(request.second_estimate, c.keys * 6 / 5 + 1);
    EXPECT_LE(request.second_estimate, kPerValue + 1);
  }
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

}  // namespace
}  // namespace trelun
