// GROUP BY ... WITH ROLLUP in the query result set: the super-aggregate
// rows of every level, in the grouping order, for every aggregate kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/tests/exec/result_set_fixture.h"

namespace trelun {
namespace {

class RollupGroups : public testing::ResultSetFixture {
 protected:
  // Rolls `items` up over rows of (a, b, c), grouped by `keys`; the
  // finished result, or "code N".
  std::string Rolled(std::vector<std::string> items, std::vector<Key> keys,
                     const std::vector<std::vector<ValueCell>>& input, std::vector<uint32_t> hidden = {},
                     std::vector<Key> order_by = {}) {
    BlockSpec spec;
    spec.items = std::move(items);
    spec.group_by = std::move(keys);
    spec.order_by = std::move(order_by);
    spec.hidden = std::move(hidden);
    spec.rollup = true;
    CQueryDataID rows;
    Bind(rows);
    if (const int32_t code = rows.SetQuery(Block(spec)); code != 0) return "code " + std::to_string(code);
    uint64_t id = 0;
    for (const auto& cells : input) {
      if (const int32_t code = Add(rows, cells, ++id); code != 0) return "code " + std::to_string(code);
    }
    if (const int32_t code = rows.FinishQueryBlock(); code != 0) return "code " + std::to_string(code);
    const std::string first = Read(rows);
    EXPECT_EQ(Read(rows), first);  // every read gives the same rows
    return first;
  }

  // (a, b, c), not in key order.
  const std::vector<std::vector<ValueCell>> rows_ = {{IntCell(1), IntCell(1), IntCell(3)},
                                                     {IntCell(3), IntCell(2), IntCell(5)},
                                                     {IntCell(2), IntCell(1), IntCell(1)},
                                                     {IntCell(1), IntCell(2), IntCell(2)},
                                                     {IntCell(1), IntCell(1), IntCell(4)}};
};

// Each run of equal first keys closes with its super-aggregate row; the
// grand total comes last.
TEST_F(RollupGroups, LevelsFollowTheGroupsTheyClose) {
  EXPECT_EQ(Rolled({"b", "a", "SUM(c)", "COUNT(*)"}, {{0}, {1}}, rows_),
            "1,1,7,2|1,2,1,1|1,NULL,8,3|2,1,2,1|2,3,5,1|2,NULL,7,2|NULL,NULL,15,5");
  EXPECT_EQ(Rolled({"a", "SUM(c)"}, {{0}}, rows_), "1,9|2,1|3,5|NULL,15");
  EXPECT_EQ(Rolled({"a", "b", "c", "COUNT(*)"}, {{0}, {1}, {2}}, rows_),
            "1,1,3,1|1,1,4,1|1,1,NULL,2|1,2,2,1|1,2,NULL,1|1,NULL,NULL,3|2,1,1,1|2,1,NULL,1|2,NULL,NULL,1|"
            "3,2,5,1|3,2,NULL,1|3,NULL,NULL,1|NULL,NULL,NULL,5");
  EXPECT_EQ(Rolled({"a", "SUM(c)"}, {{0}}, {}), "");
}

// The levels' aggregates are computed from the rows, not merged from the
// groups': DISTINCT counts, averages, text minimums, GROUP_CONCAT and items
// over aggregates.
TEST_F(RollupGroups, EveryAggregateKindRollsUp) {
  EXPECT_EQ(Rolled({"b", "COUNT(DISTINCT a)", "AVG(c)", "MIN(a)", "MAX(c)",
                    "GROUP_CONCAT(a ORDER BY c SEPARATOR ';')", "SUM(c) * 2 + COUNT(*)"},
                   {{0}}, rows_),
            "1,2,2.6667,1,4,2;1;1,19|2,2,3.5000,1,5,1;3,16|NULL,3,3.0000,1,5,2;1;1;1;3,35");
  const std::vector<std::vector<ValueCell>> text = {{Text("pear"), IntCell(1)}, {Text("fig"), IntCell(1)},
                                                    {Text("apple"), IntCell(2)}};
  EXPECT_EQ(Rolled({"b", "MIN(a)", "MAX(a)", "COUNT(DISTINCT b)"}, {{0}}, text),
            "1,fig,pear,1|2,apple,apple,1|NULL,apple,pear,2");
}

// A NULL key of the rows is a group of its own, apart from the rolled-up
// row; a visible column that a hidden key repeats is rolled up with it.
TEST_F(RollupGroups, NullKeysAndRepeatedColumns) {
  const ValueCell n = NullCell();
  EXPECT_EQ(Rolled({"b", "SUM(c)"}, {{0}}, {{IntCell(1), n, IntCell(1)}, {IntCell(2), IntCell(1), IntCell(3)},
                                            {IntCell(3), n, IntCell(2)}}),
            "NULL,3|1,3|NULL,6");
  EXPECT_EQ(Rolled({"a", "SUM(c)", "a"}, {{2}}, rows_, {2}), "1,9,1|2,1,2|3,5,3|NULL,15,NULL");
}

// A level's plain items read its rolled-up columns as NULL; columns it
// does not roll up keep their group's values.
TEST_F(RollupGroups, ExpressionsSeeRolledUpColumnsAsNull) {
  EXPECT_EQ(Rolled({"b", "IFNULL(b, 99)", "b + 1", "SUM(c)"}, {{0}}, rows_), "1,1,2,8|2,2,3,7|NULL,99,NULL,15");
  EXPECT_EQ(Rolled({"b", "a", "CONCAT(b, '-', a)", "COUNT(*)"}, {{0}, {1}}, rows_),
            "1,1,1-1,2|1,2,1-2,1|1,NULL,NULL,3|2,1,2-1,1|2,3,2-3,1|2,NULL,NULL,2|NULL,NULL,NULL,5");
  EXPECT_EQ(Rolled({"b", "a", "IFNULL(a, 0) * 10", "COUNT(*)"}, {{0}, {1}}, rows_),
            "1,1,10,2|1,2,20,1|1,NULL,0,3|2,1,10,1|2,3,30,1|2,NULL,0,2|NULL,NULL,0,5");
  // A key that is an expression is rolled up as its item.
  EXPECT_EQ(Rolled({"b", "IFNULL(a, 0) * 10", "COUNT(*)"}, {{0}, {1}}, rows_),
            "1,10,2|1,20,1|1,NULL,3|2,10,1|2,30,1|2,NULL,2|NULL,NULL,5");
}

TEST_F(RollupGroups, OrderByIsRefused) {
  EXPECT_EQ(Rolled({"a", "SUM(c)"}, {{0}}, rows_, {}, {{1}}), "code " + std::to_string(kRollupWithOrderBy));
}

}  // namespace
}  // namespace trelun
