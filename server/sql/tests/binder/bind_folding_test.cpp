// Bind-time folding of conditions: constant sides become stored values,
// constant IN lists hash sets; what may change from row to row or call to
// call, and what folds to NULL, stays as written.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/records/expression_records.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

class BindFolding : public BinderFixture {
 protected:
  ConditionPredicate FirstPredicate(const std::string& where) {
    const std::string sql = "SELECT x FROM u WHERE " + where;
    EXPECT_EQ(BindAsSystem(sql), kOk) << sql << " " << message_;
    return Predicate(AndPredicates(Clauses(Block()).where).at(0));
  }
  // The stored value an expression was folded into; type None when it was not.
  ValueCell Folded(uint32_t expression) {
    const ExprNodeRecord node = Read<ExprNodeRecord>(expression);
    if (node.op != 0 || node.left_kind != kOperandIsStoredValue) return ValueCell{};
    EXPECT_EQ(Read<uint8_t>(node.left), 1);  // one cell
    return Read<ValueCell>(node.left + DocumentValueList::kCellsOffset);
  }
};

TEST_F(BindFolding, AConstantSideBecomesAStoredValue) {
  const ConditionPredicate p = FirstPredicate("x + 1 = 2 * 3 + ABS(-1)");
  EXPECT_EQ(Folded(p.left).type, ValueType::None);  // refers to a column
  EXPECT_EQ(Read<ExprNodeRecord>(p.left).op, 1);
  const ValueCell right = Folded(p.right);
  ASSERT_EQ(right.type, ValueType::Bigint);
  EXPECT_EQ(right.Bigint(), 7);
  // The declared type stays on the node.
  EXPECT_EQ(TypeOf(p.right), static_cast<uint8_t>(ValueType::Bigint));
}

TEST_F(BindFolding, WhatMayChangeOrIsNullStaysAsWritten) {
  for (const char* where : {"x = 1 + NULL", "RAND() < 0.5", "x < RAND() * 10", "x = UUID()", "x = SLEEP(0)",
                            "x = y + 1", "x = CONNECTION_ID() + 1", "x = SYSDATE()"}) {
    const ConditionPredicate p = FirstPredicate(where);
    EXPECT_EQ(Folded(p.left).type, ValueType::None) << where;
    EXPECT_EQ(Folded(p.right).type, ValueType::None) << where;
  }
}

// A constant row keeps its members: folded into one value it would compare
// one cell against the other row's two (1532).
TEST_F(BindFolding, AConstantRowKeepsItsMembers) {
  for (const char* where : {"(x, y) = (1, 2)", "(x, y) > (1 + 1, 2)", "(x, y) = ((1, 2))"}) {
    const ConditionPredicate p = FirstPredicate(where);
    EXPECT_EQ(Folded(p.left).type, ValueType::None) << where;
    EXPECT_EQ(Folded(p.right).type, ValueType::None) << where;
  }
  // A member is still folded on its own.
  const ConditionPredicate p = FirstPredicate("(x, y) > (1 + 1, 2)");
  const ExprNodeRecord row = Read<ExprNodeRecord>(p.right);
  const uint32_t members = row.op == 15 ? p.right : row.left;
  const ExprNodeRecord comma = Read<ExprNodeRecord>(members);
  ASSERT_EQ(comma.op, 15);
  ASSERT_EQ(comma.left_kind, kOperandIsNode);
  const ValueCell first = Folded(comma.left);
  ASSERT_EQ(first.type, ValueType::Bigint);
  EXPECT_EQ(first.Bigint(), 2);
}

TEST_F(BindFolding, ConstantTextAndDecimalFold) {
  const ValueCell text = Folded(FirstPredicate("x = CONCAT('a', 'b')").right);
  ASSERT_EQ(text.type, ValueType::Varchar);
  EXPECT_EQ(text.length, 3u);  // with its NUL
  EXPECT_EQ(Text(text.capacity), "ab");  // kept in the document, by its handle
  EXPECT_EQ(Folded(FirstPredicate("x = 2.5 * 1.5").right).type, ValueType::Decimal);
}

TEST_F(BindFolding, ConstantInListsBecomeHashSets) {
  const ConditionPredicate in = FirstPredicate("x IN (1, 2, 3)");
  EXPECT_EQ(Read<InListRecord>(in.right).kind, 4);
  const ConditionPredicate not_in = FirstPredicate("x NOT IN (1, 2)");
  EXPECT_EQ(Read<InListRecord>(not_in.right).kind, 4);
  // An item that refers to a column keeps the list.
  const ConditionPredicate mixed = FirstPredicate("x IN (1, y)");
  EXPECT_EQ(Read<InListRecord>(mixed.right).kind, kInListValues);
}

TEST_F(BindFolding, TwoFreshCopiesBindToTheSameBytes) {
  for (const char* sql : {"SELECT x FROM u WHERE x + 1 = 2 * 3 AND y IN (1, 2, 3) ORDER BY 1",
                          "SELECT a, SUM(b) FROM t WHERE c > 1 GROUP BY a HAVING SUM(b) > 2 ORDER BY a DESC LIMIT 4"}) {
    ASSERT_EQ(BindAsSystem(sql), kOk) << sql;
    const std::string first = Dump();
    ASSERT_EQ(BindAsSystem(sql), kOk) << sql;
    EXPECT_EQ(Dump(), first) << sql;
  }
}

// A sub-query runner standing in for the executor: it answers every
// sub-query with `rows` rows whose first value is `value`, and counts its
// runs.
class TestSubqueryRunner : public BindSubqueryRunner {
 public:
  int32_t RunScalar(CServiceBson&, uint32_t block, ValueCell& value, uint32_t& rows) override {
    ++runs;
    last_block = block;
    value = rows_ == 0 ? NullCell() : IntCell(value_);
    rows = rows_;
    return code_;
  }
  void Answer(uint32_t rows, int32_t value, int32_t code = kOk) {
    rows_ = rows;
    value_ = value;
    code_ = code;
    runs = 0;
  }
  int runs = 0;
  uint32_t last_block = 0;

 private:
  uint32_t rows_ = 1;
  int32_t value_ = 0;
  int32_t code_ = kOk;
};

TEST_F(BindFolding, UncorrelatedScalarSubqueriesRunOnceAtBind) {
  TestSubqueryRunner runner;
  services_.subqueries = &runner;
  struct Case {
    const char* where;
    uint32_t rows;
    int32_t code;     // of the runner
    int32_t result;   // of the binding
    int runs;
    ValueType folded;  // the right side's stored value, None when it stays a sub-query
  } const cases[] = {
      {"x = (SELECT MAX(a) FROM t)", 1, kOk, kOk, 1, ValueType::Int},
      {"x = (SELECT a FROM t WHERE b = 2)", 0, kOk, kOk, 1, ValueType::Null},
      {"x = (SELECT a FROM t)", 2, kOk, kSubqueryRecordCountIncorrect, 1, ValueType::None},
      {"x = (SELECT a FROM t) + 1", 1, kOk, kOk, 1, ValueType::None},  // the sum is computed per row
      {"x = (SELECT a FROM t UNION SELECT x FROM u)", 1, kOk, kOk, 1, ValueType::Int},
      {"x = (SELECT a FROM t)", 1, kOutOfMemory, kOutOfMemory, 1, ValueType::None},
      // Naming a column of the outer block: run with each row, not now.
      {"x = (SELECT a FROM t WHERE b = y)", 1, kOk, kOk, 0, ValueType::None},
      {"x = (SELECT a FROM t UNION SELECT y FROM t)", 1, kOk, kOk, 0, ValueType::None},
  };
  for (const Case& c : cases) {
    runner.Answer(c.rows, 7, c.code);
    const std::string sql = std::string("SELECT x FROM u WHERE ") + c.where;
    EXPECT_EQ(BindAsSystem(sql), c.result) << sql << " " << message_;
    EXPECT_EQ(runner.runs, c.runs) << sql;
    if (c.result != kOk) continue;
    const ConditionPredicate p = Predicate(AndPredicates(Clauses(Block()).where).at(0));
    const ValueCell right = Folded(p.right);
    EXPECT_EQ(right.type, c.folded) << sql;
    if (right.type == ValueType::Int) {
      EXPECT_EQ(right.Int(), 7) << sql;
    }
  }
  // Without a runner every sub-query runs with the statement.
  services_.subqueries = nullptr;
  ASSERT_EQ(BindAsSystem("SELECT x FROM u WHERE x = (SELECT MAX(a) FROM t)"), kOk) << message_;
  const ConditionPredicate p = Predicate(AndPredicates(Clauses(Block()).where).at(0));
  EXPECT_EQ(Read<ExprNodeRecord>(p.right).left_kind, kOperandIsSubquery);
}

}  // namespace
}  // namespace trelun::testing
