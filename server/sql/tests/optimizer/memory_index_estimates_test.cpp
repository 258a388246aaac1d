// The access plans' estimates of a memory B-tree index: the tree's own
// count of the live keys in the range, asked with the statement's session
// under the shared index lock; kinds kept outside the tree give no
// estimate rather than a failure.
#include <gtest/gtest.h>

#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/optimizer/index_file_estimates.h"
#include "server/storage/tests/support/memory_int_index.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun::storage::testing {
namespace {

KeyConditionList IntCondition(uint8_t kind, int32_t low, int32_t high = 0) {
  KeyConditionList list;
  list.count = 1;
  list.items[0].kind = kind;
  list.items[0].type = static_cast<uint8_t>(ValueType::Int);
  list.items[0].low = IntCell(low);
  list.items[0].high = IntCell(high);
  return list;
}

class MemoryIndexEstimatesTest : public MemoryIntIndex {};

// A memory index answers with its tree's count of the live keys in the
// range, read under the shared index lock; a range wider than the leaves
// an estimate walks is extrapolated over the leaf level, which the file
// sizes from the tree's edge paths (a memory tree keeps no block count).
// The cost divisor is the tree's keys in a tenth of a node.
TEST_P(MemoryIndexEstimatesTest, RangesAreCountedByTheTreeAndCostInTenthsOfANode) {
  IndexFileEstimates estimates;
  SessionTransaction session;
  CExecuteContext context{};
  context.session = &session;
  context.stamp = 1000;
  index.m_nFileType = kMemoryBTreeFileType;
  index.m_pIndexFile = file.get();
  // An index without keys reaches no row.
  int64_t rows = -1;
  ASSERT_EQ(estimates.EstimateRowsFor(&context, index, IntCondition(kKindGreater, 0), nullptr, 0, rows), kOk);
  EXPECT_EQ(rows, 0);
  // Nothing counted yet: the file's own figure for the key class.
  EXPECT_EQ(index.m_nKeysPerBlock, 0);
  EXPECT_GT(estimates.SpreadFactor(index), 1);
  EXPECT_EQ(estimates.SpreadFactor(index), index.m_nKeysPerBlock);

  // Ascending keys leave half-full leaves: some 300 of them, far more than
  // one estimate walks.
  constexpr int32_t kKeys = 100000;
  int64_t stamp = 100;
  for (int32_t v = 1; v <= kKeys; ++v) {
    IndexSearchState state = Key(v, v);
    ASSERT_EQ(file->InsertIndex(StampContext(++stamp), state), kOk);
  }
  for (int32_t v = 1; v <= kKeys; v += 10) {  // rows deleted: no longer counted
    IndexSearchState state = Key(v, v);
    ASSERT_EQ(file->DeleteIndex(StampContext(++stamp), state), kOk);
  }
  struct Case {
    KeyConditionList conditions;
    int64_t low;  // the estimate lies in [low, high]
    int64_t high;
  };
  const Case cases[] = {
      {IntCondition(kKindEqual, 5), 1, 1},
      {IntCondition(kKindEqual, 11), 1, 1},                       // deleted: the floor of one row
      {IntCondition(kKindGreater, kKeys - 100), 90, 90},          // within a leaf or two: exact
      // Both ends found and every leaf between counted; the tree adds one
      // for a closed range whose ends lie in different leaves.
      {IntCondition(kKindBetween, 2000, 2999), 900, 901},
      {IntCondition(kKindLess, 90000), 81000 * 3 / 4, 81000 * 5 / 4},  // past the walk: extrapolated
      {IntCondition(kKindGreaterEqual, 5000), 85500 * 3 / 4, 85500 * 5 / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    keys.modes.clear();
    KeyEstimateRequest direct;
    direct.conditions = &c.conditions;
    ASSERT_EQ(file->EstimateKeyRange(StampContext(++stamp), &index, direct), kOk);
    EXPECT_EQ(keys.modes, std::vector<uint8_t>{kIndexShared});
    EXPECT_EQ(keys.held.load(), 0);
    ASSERT_EQ(estimates.EstimateRowsFor(&context, index, c.conditions, nullptr, 0, rows), kOk);
    EXPECT_EQ(rows, direct.second_estimate);
    EXPECT_GE(rows, c.low);
    EXPECT_LE(rows, c.high);
    EXPECT_GT(direct.keys_per_tenth, 1);
    EXPECT_EQ(estimates.SpreadFactor(index), direct.keys_per_tenth);
  }
  // An IN list counts each value's keys.
  const KeyConditionList in = IntCondition(kKindIn, 0);
  const ValueCell values[] = {IntCell(7), IntCell(8), IntCell(21), IntCell(kKeys + 5)};
  ASSERT_EQ(estimates.EstimateRowsFor(&context, index, in, values, 4, rows), kOk);
  EXPECT_EQ(rows, 2);

  // No statement: no estimate.
  EXPECT_EQ(estimates.EstimateRows(index, IntCondition(kKindEqual, 5), nullptr, 0, rows), kNoIndexEstimate);
}

TEST(MemoryIndexEstimateKinds, AKindKeptOutsideTheTreeGivesNoEstimate) {
  OutsideTreeIndex outside;
  ASSERT_EQ(outside.Open(), kOk);
  IndexInfo& index = outside.index;
  index.m_nFileType = kMemoryBTreeFileType;
  index.m_pIndexFile = outside.file.get();
  IndexFileEstimates estimates;
  SessionTransaction session;
  CExecuteContext context{};
  context.session = &session;
  int64_t rows = -1;
  EXPECT_EQ(estimates.EstimateRowsFor(&context, index, IntCondition(kKindEqual, 1), nullptr, 0, rows),
            kNoIndexEstimate);
  EXPECT_EQ(outside.keys.held.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, MemoryIndexEstimatesTest, ::testing::Values(uint8_t{11}, uint8_t{28}));

}  // namespace
}  // namespace trelun::storage::testing
