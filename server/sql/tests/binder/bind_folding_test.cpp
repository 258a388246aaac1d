// Bind-time folding of conditions: constant sides become stored values,
// constant IN lists hash sets; what may change from row to row or call to
// call, and what folds to NULL, stays as written.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "server/sql/front/expression_records.h"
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

}  // namespace
}  // namespace trelun::testing
