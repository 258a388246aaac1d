// Boundary keys and the aggregates an index answers: MIN and MAX past NULLs
// and with old keys for older snapshots, COUNT from a leaf only when every
// key of it is one the snapshot sees.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::IntRange;
using testing::IntRowKey;
using testing::TreeHarness;

int32_t Boundary(testing::KeyTreeHarness& h, uint8_t direction, ValueCell* out,
                 const KeyConditionList* conditions = nullptr, int32_t column = 0) {
  KeyLockSet locks(h.block_locks, testing::kHarnessIndexId, kIndexShared);
  locks.leaf_mode = kIndexShared;
  BoundaryKeySearch search;
  search.conditions = conditions;
  search.column = column;
  return h.Tree().GetBoundaryKeyValue(h.context, locks, search, direction, *out);
}

TEST(BTreeBoundary, MaxSeesAKeyDeletedAfterTheSnapshotAndMinPassesNulls) {
  TreeHarness h(200);
  for (int64_t id = 1; id <= 5; ++id) ASSERT_EQ(h.InsertKey(IntRowKey(0, id, true)), kOk);
  for (int32_t v = 10; v <= 400; ++v) ASSERT_EQ(h.Insert(v, v), kOk);
  h.context.transaction_stamp = 300;
  ASSERT_EQ(h.Remove(400, 400), kOk);
  ValueCell cell;
  h.context.snapshot_stamp = 200;  // older than the deletion
  ASSERT_EQ(Boundary(h, kScanBackward, &cell), kOk);
  EXPECT_EQ(cell.Int(), 400);
  h.context.snapshot_stamp = 301;
  ASSERT_EQ(Boundary(h, kScanBackward, &cell), kOk);
  EXPECT_EQ(cell.Int(), 399);
  ASSERT_EQ(Boundary(h, kScanForward, &cell), kOk);
  EXPECT_EQ(cell.Int(), 10);
  // Under conditions: the largest below a bound, the smallest above one.
  KeyConditionList below = IntRange(kKindLess, 100);
  ASSERT_EQ(Boundary(h, kScanBackward, &cell, &below), kOk);
  EXPECT_EQ(cell.Int(), 99);
  KeyConditionList above = IntRange(kKindGreater, 100);
  ASSERT_EQ(Boundary(h, kScanForward, &cell, &above), kOk);
  EXPECT_EQ(cell.Int(), 101);
  KeyConditionList none_above = IntRange(kKindGreater, 1000);
  ASSERT_EQ(Boundary(h, kScanBackward, &cell, &none_above), kOk);
  EXPECT_EQ(cell.type, ValueType::Null);
  // The DataID column is not pinned by the conditions: no boundary.
  EXPECT_EQ(Boundary(h, kScanBackward, &cell, nullptr, 1), kInvalidIndex);
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

TEST(BTreeBoundary, OnlyNullsOrAnEmptyRootGiveNull) {
  TreeHarness h;
  ValueCell cell = IntCell(4);
  EXPECT_EQ(Boundary(h, kScanBackward, &cell), kBtreeRootNodeInvalid);
  ASSERT_EQ(h.EnsureRoot(), kOk);
  ASSERT_EQ(Boundary(h, kScanBackward, &cell), kOk);
  EXPECT_EQ(cell.type, ValueType::Null);
  for (int64_t id = 1; id <= 3; ++id) ASSERT_EQ(h.InsertKey(IntRowKey(0, id, true)), kOk);
  for (uint8_t direction : {kScanForward, kScanBackward}) {
    ASSERT_EQ(Boundary(h, direction, &cell), kOk);
    EXPECT_EQ(cell.type, ValueType::Null);
  }
}

// The numeric class stores NULL and the smallest INT alike and tells them
// apart by the row: MIN passes the NULLs and stops at -2147483648; MAX of
// only that value is that value.
TEST(BTreeBoundary, MinPassesNullsButNotTheSmallestInteger) {
  NumericKeyColumns columns = testing::NumericColumns({{ValueType::Int, 0, 0}});
  testing::FakeRowReader rows;
  rows.Put(1, {NullCell()});
  rows.Put(2, {NullCell()});
  rows.Put(3, {IntCell(INT32_MIN)});
  rows.Put(4, {IntCell(-5)});
  CMemoryTableMultiNum keys(&columns, &rows);
  testing::KeyTreeHarness h(&keys);
  ASSERT_EQ(h.InsertKey(testing::RowKey({NullCell()}, 1)), kOk);
  ASSERT_EQ(h.InsertKey(testing::RowKey({NullCell()}, 2)), kOk);
  ASSERT_EQ(h.InsertKey(testing::RowKey({IntCell(INT32_MIN)}, 3)), kOk);
  ValueCell cell;
  ASSERT_EQ(Boundary(h, kScanForward, &cell), kOk);
  ASSERT_EQ(cell.type, ValueType::Int);
  EXPECT_EQ(cell.Int(), INT32_MIN);
  ASSERT_EQ(Boundary(h, kScanBackward, &cell), kOk);
  EXPECT_EQ(cell.Int(), INT32_MIN);
  ASSERT_EQ(h.InsertKey(testing::RowKey({IntCell(-5)}, 4)), kOk);
  ASSERT_EQ(Boundary(h, kScanBackward, &cell), kOk);
  EXPECT_EQ(cell.Int(), -5);
}

// A scan over one leaf of ten keys (values 1 .. 10) written at stamp 50,
// its cursor on the key `from`.
struct CountRig {
  TreeHarness h;
  KeyConditionList list;
  RangeScan scan;
  std::unique_ptr<KeyLockSet> locks;
  const uint8_t key_fields[2] = {1, 0};

  explicit CountRig(int32_t from, int32_t nulls = 0) {
    h.context.transaction_stamp = 50;
    for (int64_t id = 1; id <= nulls; ++id) EXPECT_EQ(h.InsertKey(IntRowKey(0, id, true)), kOk);
    for (int32_t v = 1; v <= 10 - nulls; ++v) EXPECT_EQ(h.Insert(v, 100 + v), kOk);
    h.context.snapshot_stamp = 70;
    locks = std::make_unique<KeyLockSet>(h.block_locks, testing::kHarnessIndexId, kIndexShared);
    locks->leaf_mode = kIndexShared;
    if (from > 0) {
      list = IntRange(kKindGreaterEqual, from);
      scan.list = &list;
    }
    EXPECT_EQ(h.Tree().BeginRangeScan(h.context, *locks, scan), kOk);
    const uint8_t* key = nullptr;
    EXPECT_EQ(h.Tree().NextScanKey(h.context, scan, &key), kOk);
    EXPECT_NE(key, nullptr);
  }
  IndexAggregateCall Call(uint8_t function, int32_t column, int64_t low_bound) const {
    IndexAggregateCall call;
    call.function = function;
    call.argument_column = column;
    call.key_fields = key_fields;
    call.key_field_count = 1;
    call.snapshot_low_bound = low_bound;
    return call;
  }
  int32_t Aggregate(IndexAggregateCall& call, ValueCell& result) {
    return h.Tree().AggregateFromIndex(h.context, *locks, scan, call, result);
  }
};

TEST(BTreeAggregate, CountFromATrustedLeafAddsTheRestOfIt) {
  CountRig rig(4);
  ASSERT_EQ(rig.scan.entry[0], 3);
  IndexAggregateCall call = rig.Call(kAggregateCount, 0, 60);
  ValueCell result = BigintCell(5);
  ASSERT_EQ(rig.Aggregate(call, result), kOk);
  EXPECT_TRUE(call.answered);
  EXPECT_FALSE(call.fall_back);
  EXPECT_EQ(call.state, kAggregateFromIndex);
  EXPECT_EQ(result.Bigint(), 5 + 7);
  // The counted keys are not handed out again.
  const uint8_t* key = nullptr;
  ASSERT_EQ(rig.h.Tree().NextScanKey(rig.h.context, rig.scan, &key), kOk);
  EXPECT_EQ(key, nullptr);
}

TEST(BTreeAggregate, CountFallsBackWhereTheLeafMayHoldKeysTheSnapshotDoesNotSee) {
  struct Case {
    const char* name;
    int64_t low_bound;  // the leaf was written at 50
    bool checks_rows;
    bool row_by_row;
    uint8_t state;
    bool zero_when_empty;
  } cases[] = {
      {"changed by a transaction still open at the snapshot", 50, false, false, kAggregateFromIndex, true},
      {"changed after the snapshot", 10, false, false, kAggregateFromIndex, true},
      {"a residual condition", 60, true, false, kAggregateFromIndex, false},
      {"row by row", 60, false, true, kAggregateFromIndex, false},
      {"never from the index", 60, false, false, kAggregateNeverIndex, false},
  };
  for (const Case& c : cases) {
    CountRig rig(4);
    IndexAggregateCall call = rig.Call(kAggregateCount, 0, c.low_bound);
    call.checks_rows = c.checks_rows;
    call.row_by_row = c.row_by_row;
    call.state = c.state;
    ValueCell result = NullCell();
    ASSERT_EQ(rig.Aggregate(call, result), kOk) << c.name;
    EXPECT_FALSE(call.answered) << c.name;
    EXPECT_TRUE(call.fall_back) << c.name;
    if (c.zero_when_empty) {
      EXPECT_EQ(result.type, ValueType::Bigint) << c.name;
      EXPECT_EQ(result.Bigint(), 0) << c.name;
    }
  }
}

TEST(BTreeAggregate, CountOfAColumnOverNullKeys) {
  {
    // First key NULL, last not: the rows decide.
    CountRig rig(0, 3);
    IndexAggregateCall call = rig.Call(kAggregateCount, 1, 60);
    ValueCell result = NullCell();
    ASSERT_EQ(rig.Aggregate(call, result), kOk);
    EXPECT_TRUE(call.fall_back);
  }
  {
    // Every key NULL: nothing is added.
    CountRig rig(0, 10);
    IndexAggregateCall call = rig.Call(kAggregateCount, 1, 60);
    ValueCell result = BigintCell(2);
    ASSERT_EQ(rig.Aggregate(call, result), kOk);
    EXPECT_TRUE(call.answered);
    EXPECT_EQ(call.state, kAggregateFromIndex);
    EXPECT_EQ(result.Bigint(), 2);
  }
}

TEST(BTreeAggregate, MinAndMaxByOneBoundarySearchAndAColumnOutsideTheIndex) {
  CountRig rig(4);
  IndexAggregateCall max = rig.Call(kAggregateMax, 1, 60);
  ValueCell result = NullCell();  // no earlier part: the aggregate starts empty
  ASSERT_EQ(rig.Aggregate(max, result), kOk);
  EXPECT_TRUE(max.answered);
  EXPECT_EQ(result.Int(), 10);
  IndexAggregateCall min = rig.Call(kAggregateMin, 1, 60);
  result = IntCell(2);  // a smaller value from an earlier part stays
  ASSERT_EQ(rig.Aggregate(min, result), kOk);
  EXPECT_EQ(result.Int(), 2);
  result = NullCell();
  ASSERT_EQ(rig.Aggregate(min, result), kOk);
  EXPECT_EQ(result.Int(), 4);
  IndexAggregateCall outside = rig.Call(kAggregateMax, 3, 60);
  EXPECT_EQ(rig.Aggregate(outside, result), kInvalidIndex);
  IndexAggregateCall not_answered = rig.Call(kAggregateMax, 1, 60);
  not_answered.state = kAggregateRowByRow;
  ASSERT_EQ(rig.Aggregate(not_answered, result), kOk);
  EXPECT_TRUE(not_answered.fall_back);
}

}  // namespace
}  // namespace trelun
