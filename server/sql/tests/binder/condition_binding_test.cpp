// Condition binding: ROWNUM bounds become the block's row limit, the
// predicates of an AND chain are tested cheapest first (stable), and
// CONNECT BY names one table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/binder/predicate_order.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

using ConditionBinding = BinderFixture;

// A strict bound allows one row less than its number: ROWNUM < 11 gives 10, and the mirrored 10 >
// ROWNUM gives 9. A limit of 0 is kept as a real limit. Of two bounds the smaller wins, even from
// a nested AND: ROWNUM < 5 allows 4, ROWNUM <= 3 allows 3, so the block gets 3. Equality, lower
// bounds, a column as the bound, OR and NOT are refused.
TEST_F(ConditionBinding, RownumBoundsLimitTheBlock) {
  struct Case {
    const char* where;
    int32_t result;
    int32_t limit;  // -1: no row limit
  } const cases[] = {
      {"ROWNUM < 11", kOk, 10},
      {"ROWNUM <= 10", kOk, 10},
      {"10 > ROWNUM", kOk, 9},
      {"10 >= ROWNUM", kOk, 10},
      {"rownum < 1", kOk, 0},
      {"a = 1 AND ROWNUM < 5", kOk, 4},
      {"ROWNUM < 5 AND (a = 1 AND ROWNUM <= 3)", kOk, 3},
      {"ROWNUM = 5", kInvalidRownumExpression, -1},
      {"ROWNUM > 5", kInvalidRownumExpression, -1},
      {"5 < ROWNUM", kInvalidRownumExpression, -1},
      {"ROWNUM < a", kInvalidRownumExpression, -1},
      {"a = 1 OR ROWNUM < 5", kInvalidRownumExpression, -1},
      {"NOT (ROWNUM < 5)", kInvalidRownumExpression, -1},
      {"ROWNUM IN (1, 2)", kInvalidRownumExpression, -1},
      {"ROWNUM BETWEEN 1 AND 3", kInvalidRownumExpression, -1},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT a FROM t WHERE ") + c.where;
    ASSERT_EQ(BindAsSystem(sql), c.result) << sql;
    // After a refused binding only the code is checked; the block is not read.
    if (c.result != kOk) continue;
    const QueryBlock block = Block();
    EXPECT_EQ(block.limit_form, kLimitFormPaging) << sql;
    EXPECT_EQ(block.limit_offset, 0) << sql;
    EXPECT_EQ(block.limit_count, c.limit) << sql;
  }
  // The same bound that WHERE accepts is refused in HAVING and in a join's ON condition.
  EXPECT_EQ(BindAsSystem("SELECT a FROM t GROUP BY a HAVING ROWNUM < 5"), kInvalidRownumExpression);
  EXPECT_EQ(BindAsSystem("SELECT t.a FROM t LEFT JOIN u ON ROWNUM < 5"), kInvalidRownumExpression);
}

TEST_F(ConditionBinding, ARownumBoundLeavesTheTree) {
  ASSERT_EQ(BindAsSystem("SELECT a FROM t WHERE ROWNUM < 11"), kOk);
  // The root node stays and its left operand is emptied. AndPredicates collects operands of kind 0
  // and descends into kind 1, so one of kind 2 is passed over.
  const CondNodeRecord root = Read<CondNodeRecord>(Clauses(Block()).where);
  EXPECT_EQ(root.left_kind, 2);  // removed
  EXPECT_EQ(root.left, 0u);
  // An inner block's bound limits that block only.
  ASSERT_EQ(BindAsSystem("SELECT a FROM t WHERE a IN (SELECT x FROM u WHERE ROWNUM <= 2)"), kOk) << message_;
  const QueryBlock outer = Block();
  // An outer block with no bound of its own keeps the constant form, with the largest 32-bit
  // signed count standing for no limit.
  EXPECT_EQ(outer.limit_form, kLimitFormConstants);
  EXPECT_EQ(outer.limit_count, 2147483647);
  const ConditionPredicate in = Predicate(AndPredicates(Clauses(outer).where).at(0));
  const QueryBlock inner = Read<QueryBlock>(Read<uint32_t>(in.right + 8));
  EXPECT_EQ(inner.limit_form, kLimitFormPaging);
  EXPECT_EQ(inner.limit_count, 2);
}

// As written, the left columns are 3, 2, 5, 1, 4, so the expected order can only come from sorting
// by weight.
TEST_F(ConditionBinding, AndChainsTestCheapPredicatesFirst) {
  ASSERT_EQ(BindAsSystem("SELECT id FROM k WHERE price = (SELECT MAX(x) FROM u) AND name = 'x' AND born = "
                         "'2020-01-01' AND id = 1 AND ratio <> 2"),
            kOk)
      << message_;
  std::vector<uint32_t> columns;
  for (uint32_t p : AndPredicates(Clauses(Block()).where)) {
    const ConditionPredicate predicate = Predicate(p);
    EXPECT_NE(predicate.bind_flags & kPredicateBound, 0) << p;
    // Each predicate here has a plain column on its left and no column repeats, so the column
    // number identifies the predicate.
    columns.push_back(ColumnOf(predicate.left).column);
  }
  // id = 1 (110), ratio <> 2 (170), name = 'x' (210), born = '...' (a text side: 210, written after
  // name), price = sub-query (310).
  EXPECT_EQ(columns, (std::vector<uint32_t>{1, 4, 2, 5, 3}));
}

TEST_F(ConditionBinding, EqualWeightsAndOrBranchesKeepTheirOrder) {
  ASSERT_EQ(BindAsSystem("SELECT id FROM k WHERE ratio = 1 AND id = 2 AND price = 3"), kOk) << message_;
  std::vector<uint8_t> columns;
  for (uint32_t p : AndPredicates(Clauses(Block()).where)) columns.push_back(ColumnOf(Predicate(p).left).column);
  // Column numbers 4, 1, 3 are the written order, neither rising nor falling, so a sort that broke
  // ties by column would show here.
  EXPECT_EQ(columns, (std::vector<uint8_t>{4, 1, 3}));
  // Under OR nothing moves: the text comparison stays first.
  ASSERT_EQ(BindAsSystem("SELECT id FROM k WHERE name = 'x' OR id = 1"), kOk) << message_;
  // The root is read directly because AndPredicates does not test the connective of the node it
  // starts from, and would list the branches of an OR as well.
  const CondNodeRecord root = Read<CondNodeRecord>(Clauses(Block()).where);
  ASSERT_EQ(root.connective, ')');
  ASSERT_EQ(root.left_kind, 0);
  EXPECT_EQ(ColumnOf(Predicate(root.left).left).column, 2);
}

TEST_F(ConditionBinding, WeightsByTypeAndOperator) {
  // A predicate's weight is the sum of a type part and an operator part. With operator 20, text
  // costs 100 more than Int and a sub-query 200 more; on Int, operator 16 costs 70 more than
  // operator 20.
  EXPECT_EQ(TypeWeight(ValueType::Int) + OperatorWeight(20), 110u);
  EXPECT_EQ(TypeWeight(ValueType::Varchar) + OperatorWeight(20), 210u);
  EXPECT_EQ(kSubqueryWeight + OperatorWeight(20), 310u);
  EXPECT_EQ(TypeWeight(ValueType::Date) + OperatorWeight(8), 140u);
  EXPECT_EQ(TypeWeight(ValueType::Int) + OperatorWeight(16), 180u);
  // Each slot holds a place, a predicate and a weight. Predicates 101 and 103 at 110 move ahead of
  // 100 and 102 at 210, and each pair keeps its own order.
  std::vector<PredicateSlot> slots = {{4, 100, 210}, {8, 101, 110}, {12, 102, 210}, {16, 103, 110}};
  SortPredicateSlots(slots);
  std::vector<uint32_t> order;
  for (const PredicateSlot& slot : slots) order.push_back(slot.predicate);
  EXPECT_EQ(order, (std::vector<uint32_t>{101, 103, 100, 102}));
  // The first place, 4, held predicate 100 and now holds 101.
  EXPECT_EQ(slots[0].place, 4u);  // places stay, predicates move
}

TEST_F(ConditionBinding, ConnectByNamesOneTable) {
  // a belongs to t and x to u, so the clause spans two tables and is refused.
  EXPECT_EQ(BindAsSystem("SELECT a FROM t, u START WITH a = 1 CONNECT BY PRIOR a = x"), kInvalidObjectId);
  EXPECT_EQ(BindAsSystem("SELECT id FROM k START WITH id = 1 CONNECT BY PRIOR id = nothing"), kUnknownColumn);
  ASSERT_EQ(BindAsSystem("SELECT id FROM k START WITH id = 1 CONNECT BY PRIOR id = price"), kOk) << message_;
  const ConnectByRecord clause = Read<ConnectByRecord>(Clauses(Block()).connect_by);
  EXPECT_EQ(clause.object_id, kTableK);
  EXPECT_EQ(clause.object_kind, 7);
  EXPECT_EQ(clause.child_table, 1);
  // Parent and child rows come from the same table, so both sides carry table number 1.
  EXPECT_EQ(clause.parent_table, 1);
  const uint8_t columns[] = {clause.child_column, clause.parent_column};
  // id is column 1 and price column 3. The check accepts either assignment to child and parent, as
  // long as the two differ.
  EXPECT_TRUE((columns[0] == 1 && columns[1] == 3) || (columns[0] == 3 && columns[1] == 1));
}

}  // namespace
}  // namespace trelun::testing
