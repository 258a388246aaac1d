// The cost model's rules on their own: index depth, row floors of scans
// and keys, nested loops in and out of statistics mode, fan-outs.
#include <gtest/gtest.h>

#include "server/sql/optimizer/plan_cost_model.h"

namespace trelun {
namespace {

TableCostFacts Known() {
  TableCostFacts facts;
  facts.exists = true;
  facts.has_counter = true;
  return facts;
}

TEST(PlanCostModel, IndexDepth) {
  struct Case {
    double rows;
    double depth;
  };
  // One key row, no extra term, not random, statistics mode: the depth
  // term 0.005 x (d + 1) plus the row's 0.005.
  const Case cases[] = {{1, 0}, {2, 1}, {1000, 10}, {1024, 10}, {1025, 11}, {1024.9, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    EXPECT_NEAR(IndexAccessCost(Known(), c.rows, 1, 0, false, true), 0.005 * (c.depth + 1) + 0.005, 1e-12);
  }
}

TEST(PlanCostModel, RandomReadsAndBlocks) {
  TableCostFacts facts = Known();
  // One random row outside statistics mode reads one block, twice weighed.
  EXPECT_NEAR(IndexAccessCost(facts, 1, 1, 0, true, false), 0.005 + 0.005 + 0.01 + 2, 1e-12);
  // Many rows spread over at most twice the table's blocks (10,000 blocks
  // without object manager).
  EXPECT_NEAR(IndexAccessCost(facts, 1, 100, 0, true, false), 0.005 + 0.5 + 1 + 2 * (2e4 * 100 / (2e4 + 100)), 1e-9);
  facts.has_blocks = true;
  facts.blocks = 50;
  EXPECT_NEAR(IndexAccessCost(facts, 1, 100, 0, true, false), 0.005 + 0.5 + 1 + 2 * (100.0 * 100 / 200), 1e-9);
  EXPECT_NEAR(ScanCost(facts, 1000, false), 10 + 50, 1e-12);
  EXPECT_NEAR(ScanCost(facts, 1000, true), 10, 1e-12);
  facts.has_blocks = false;
  EXPECT_NEAR(ScanCost(facts, 1000, false), 10 + 1000, 1e-12);
  // A table the catalogue does not know.
  EXPECT_EQ(ScanCost(TableCostFacts{}, 1000, false), 4.0);
  EXPECT_EQ(IndexAccessCost(TableCostFacts{}, 1000, 1, 0, true, false), 4.0);
}

TEST(PlanCostModel, NestedLoop) {
  const JoinEstimate plain = NestedLoopJoin(100, 7, 3, 10, false);
  EXPECT_EQ(plain.cost, 4000 + 7);
  EXPECT_EQ(plain.rows, 300);
  EXPECT_EQ(NestedLoopJoin(100, 7, 3, 10, true).cost, 1000 + 7);
}

TEST(PlanCostModel, FanOut) {
  struct Case {
    uint8_t method;
    double outer_rows;  // negative: no row counter
    double inner_rows;
    uint8_t key_class;
    double fan_out;
  };
  const Case cases[] = {
      {2, -1, 1000, 0, 2},     {3, -1, 1000, 1, 2},     {2, 100, 1000, 0, 10},  {2, 100, 1000, 2, 40},
      {2, 5000, 1000, 2, 4},   {2, 5000, 1000, 1, 1},   {3, 100, 1000, 1, 80},  {3, 100, 1000, 0, 20},
      {3, 5000, 1000, 2, 8},   {3, 5000, 1000, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.method} << " " << c.outer_rows << " " << int{c.key_class});
    EXPECT_EQ(JoinFanOut(c.method, c.outer_rows, c.inner_rows, c.key_class), c.fan_out);
  }
}

}  // namespace
}  // namespace trelun
