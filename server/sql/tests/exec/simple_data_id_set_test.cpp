// The simple data-id set: ids in the order they came, sorted and unique,
// or in the ORDER BY order of their rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/simple_data_id_set.h"
#include "server/sql/tests/exec/result_set_fixture.h"

namespace trelun {
namespace {

class SimpleDataIdSet : public testing::ResultSetFixture {
 protected:
  static std::vector<uint64_t> ReadIds(CSimpleDataID& set) {
    std::vector<uint64_t> ids;
    EXPECT_EQ(set.MoveFirstId(), 0);
    while (true) {
      uint64_t id = 0;
      bool more = false;
      EXPECT_EQ(set.NextDataID(&id, &more), 0);
      if (!more) break;
      ids.push_back(id);
    }
    return ids;
  }
};

TEST_F(SimpleDataIdSet, ListAndSortedModes) {
  const uint64_t high = (uint64_t{0x80000001} << 32) | 7;  // a block number with its top bit set
  const std::vector<uint64_t> input = {5, 3, high, 5, 1};
  CSimpleDataID list;
  CSimpleDataID sorted;
  sorted.SetSortedMode(true);
  for (uint64_t id : input) {
    ASSERT_EQ(list.AddDataID(id), 0);
    ASSERT_EQ(sorted.AddDataID(id), 0);
  }
  EXPECT_EQ(ReadIds(list), input);
  EXPECT_EQ(ReadIds(sorted), (std::vector<uint64_t>{1, 3, 5, high}));
  EXPECT_EQ(sorted.GetRecordCount(), 4u);
  EXPECT_EQ(list.GetRecordCount(), 5u);
  EXPECT_EQ(ReadIds(sorted), (std::vector<uint64_t>{1, 3, 5, high}));
  EXPECT_EQ(list.AddRowFromSlots(nullptr), 1);
}

TEST_F(SimpleDataIdSet, OrderByGivesTheIdsInTheRowsOrder) {
  CSimpleDataID set;
  Bind(set);
  BlockSpec spec;
  spec.items = {"b"};
  spec.order_by = {{0, kOrderDescending}};
  ASSERT_EQ(set.SetQuery(Block(spec)), 0);
  set.SetSortedMode(true);
  const int32_t values[] = {20, 40, 10, 30};
  for (uint64_t id = 1; id <= 4; ++id) {
    RowSlot slot = CellRow({IntCell(0), IntCell(values[id - 1])});
    slot.data_id = id;
    ASSERT_EQ(set.AddRow(&slot, &id), 0);
  }
  ASSERT_EQ(set.BuildSortList(), 0);
  EXPECT_EQ(ReadIds(set), (std::vector<uint64_t>{2, 4, 1, 3}));
}

// After Reset the set is an empty list again: neither the ORDER BY block
// nor the sorted ids of its earlier use show through.
TEST_F(SimpleDataIdSet, ResetGivesAnEmptyListSet) {
  CSimpleDataID set;
  Bind(set);
  BlockSpec spec;
  spec.items = {"b"};
  spec.order_by = {{0}};
  ASSERT_EQ(set.SetQuery(Block(spec)), 0);
  for (uint64_t id = 1; id <= 3000; ++id) {
    RowSlot slot = CellRow({IntCell(0), IntCell(static_cast<int32_t>(3000 - id))});
    ASSERT_EQ(set.AddRow(&slot, &id), 0);
  }
  ASSERT_EQ(set.BuildSortList(), 0);
  EXPECT_EQ(set.GetRecordCount(), 3000u);
  set.Reset();
  EXPECT_EQ(set.GetRecordCount(), 0u);
  EXPECT_EQ(ReadIds(set), std::vector<uint64_t>{});
  for (uint64_t id : {9, 4, 9}) ASSERT_EQ(set.AddDataID(id), 0);
  EXPECT_EQ(ReadIds(set), (std::vector<uint64_t>{9, 4, 9}));
  set.Reset();
  set.SetSortedMode(true);
  for (uint64_t id : {9, 4, 9}) ASSERT_EQ(set.AddDataID(id), 0);
  EXPECT_EQ(ReadIds(set), (std::vector<uint64_t>{4, 9}));
}

// A cached table is asked for each block once while the recent-block
// table has room; a failed request leaves the id added.
class RecordingPrefetcher final : public IBlockPrefetcher {
 public:
  int32_t PrefetchBlock(uint32_t block) override {
    blocks.push_back(block);
    return answer;
  }
  std::vector<uint32_t> blocks;
  int32_t answer = 0;
};

TEST_F(SimpleDataIdSet, BlocksAreAskedForAheadOnce) {
  const auto id = [](uint32_t block, uint32_t slot) { return (uint64_t{block} << 32) | slot; };
  RecordingPrefetcher table;
  CSimpleDataID set;
  set.SetCacheTable(&table);
  for (uint32_t slot = 0; slot < 3; ++slot) {
    for (uint32_t block : {5u, 5u, 9u, 5u}) ASSERT_EQ(set.AddDataID(id(block, slot)), 0);
  }
  EXPECT_EQ(table.blocks, (std::vector<uint32_t>{5, 9}));
  // Past eight distinct blocks the table is full: later blocks are asked
  // for each time.
  table.blocks.clear();
  for (uint32_t block = 10; block < 18; ++block) ASSERT_EQ(set.AddDataID(id(block, 0)), 0);
  ASSERT_EQ(set.AddDataID(id(17, 1)), 0);
  EXPECT_EQ(table.blocks, (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 16, 17, 17}));
  // A refused request: the id is added all the same.
  table.answer = kOutOfMemory;
  set.SetCacheTable(&table);
  ASSERT_EQ(set.AddDataID(id(20, 0)), 0);
  EXPECT_EQ(set.GetRecordCount(), 22u);
  EXPECT_EQ(ReadIds(set).back(), id(20, 0));
  EXPECT_EQ(set.PrefetchCacheBlock(id(21, 0)), kOutOfMemory);
  set.SetCacheTable(nullptr);
  EXPECT_EQ(set.PrefetchCacheBlock(id(21, 0)), kNullArgument);
}

TEST_F(SimpleDataIdSet, ManyIdsCrossBlocks) {
  CSimpleDataID sorted;
  sorted.SetSortedMode(true);
  std::vector<uint64_t> expected;
  for (uint64_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(sorted.AddDataID((i * 7919) % 5000), 0);
    expected.push_back(i);
  }
  EXPECT_EQ(ReadIds(sorted), expected);
}

}  // namespace
}  // namespace trelun
