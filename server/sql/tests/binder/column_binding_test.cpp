// Column binding and typing: names to the columns of the innermost scope
// that has them, pseudo-columns, aliases, and the type of every node.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/session/plan_records.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

using ColumnBinding = BinderFixture;

// Each statement is parsed into a reset document and bound by a new manager, so a failing case
// leaves no bound state for the next. In the first case both t and t2 offer a, which makes the
// bare name ambiguous; in the second only u has x, so it binds without a qualifier.
TEST_F(ColumnBinding, NamesBindOrFailWithTheirCode) {
  struct Case {
    const char* sql;
    int32_t result;
  } const cases[] = {
      {"SELECT a FROM t, t AS t2", kFieldTableNotSpecified},
      {"SELECT a FROM t, u WHERE x = 1", kOk},
      {"SELECT a FROM t WHERE zz = 1", kUnknownColumn},
      {"SELECT a AS q FROM t WHERE q = 1", kOk},
      {"SELECT a AS q FROM t GROUP BY q", kOk},
      {"SELECT a AS q FROM t ORDER BY q", kOk},
      // An expression over the alias of a sub-query item meets the item's
      // block again: it is bound once.
      {"SELECT (SELECT MAX(x) FROM u WHERE u.y = t.a) AS s FROM t ORDER BY s IS NULL, s DESC", kOk},
      {"SELECT (SELECT 1) AS s, a FROM t ORDER BY s + a, -s", kOk},
      {"SELECT a FROM t WHERE a IN (SELECT x FROM u) AND b IN (SELECT x FROM u WHERE zz = 1)", kUnknownColumn},
      {"SELECT a + q FROM t", kUnknownColumn},
      {"SELECT ROWNUM + 1 FROM t", kSelectDataIncompatible},
      {"SELECT a FROM t WHERE ROWNUM + 1 < 3", kSelectDataIncompatible},
      {"SELECT shop.t.a FROM t", kOk},
      {"SELECT a FROM t WHERE shop.t.b = 1", kOk},
  };
  // EXPECT rather than ASSERT, so one wrong code does not hide the results of the statements after
  // it.
  for (const Case& c : cases) EXPECT_EQ(BindAsSystem(c.sql), c.result) << c.sql << " " << message_;
}

TEST_F(ColumnBinding, AnUnknownNameIsInTheMessage) {
  EXPECT_EQ(BindAsSystem("SELECT a FROM t WHERE nowhere = 1"), kUnknownColumn);
  // The message is the bare name and nothing else. Attach empties message_ before each binding, so
  // the text cannot come from an earlier statement.
  EXPECT_STREQ(message_, "nowhere");
}

// Both blocks select a from the same table t, so the column number alone could not tell the two
// references apart; the table number and the query level do.
TEST_F(ColumnBinding, InnerScopeWinsAtItsOwnLevel) {
  ASSERT_EQ(BindAsSystem("SELECT a FROM t WHERE a IN (SELECT a FROM t AS t2 WHERE c = 1) AND b = 2"), kOk)
      << message_;
  // The outer a: table 1, level 1.
  const QueryBlock outer = Block();
  // Binding may reorder an AND chain by cost, so the IN predicate is looked up by its code and not
  // by its written position.
  const std::vector<uint32_t> predicates = AndPredicates(Clauses(outer).where);
  ASSERT_EQ(predicates.size(), 2u);
  uint32_t in_predicate = 0;
  for (uint32_t p : predicates) {
    if (Predicate(p).code == 8) in_predicate = p;
  }
  // Zero means that no predicate had code 8; stop here, before the handle is read as a record.
  ASSERT_NE(in_predicate, 0u);
  const ColumnReference outer_a = ColumnOf(Predicate(in_predicate).left);
  EXPECT_EQ(outer_a.table_number, 1);
  EXPECT_EQ(outer_a.query_level, 1);
  // The inner a: t2 (table 2), level 2.
  const uint32_t list = Predicate(in_predicate).right;
  // The right side of IN is a list record, and the handle of the sub-query's block lies 8 bytes
  // into it.
  const uint32_t inner_block = Read<uint32_t>(list + 8);
  const QueryBlock inner = Read<QueryBlock>(inner_block);
  const ColumnReference inner_a = ColumnOf(Items(inner)[0].expression);
  EXPECT_EQ(inner_a.table_number, 2);
  EXPECT_EQ(inner_a.query_level, 2);
  EXPECT_EQ(inner.update_delete, 2);  // the block's level
}

// u has y but no c, so the search for c goes on to the enclosing block and finds the third column
// of t. The reference keeps level 1 although it stands inside the level 2 block.
TEST_F(ColumnBinding, AnOuterColumnBindsAtTheOuterLevel) {
  ASSERT_EQ(BindAsSystem("SELECT a FROM t WHERE b IN (SELECT x FROM u WHERE y = c)"), kOk) << message_;
  const uint32_t in_predicate = AndPredicates(Clauses(Block()).where).at(0);
  const QueryBlock inner = Read<QueryBlock>(Read<uint32_t>(Predicate(in_predicate).right + 8));
  const ConditionPredicate y_equals_c = Predicate(AndPredicates(Clauses(inner).where).at(0));
  const ColumnReference c = ColumnOf(y_equals_c.right);
  EXPECT_EQ(c.table_number, 1);
  EXPECT_EQ(c.column, 3);
  EXPECT_EQ(c.query_level, 1);
  EXPECT_TRUE(IsPlanned(inner));  // a sub-query's block is planned as it is bound
}

TEST_F(ColumnBinding, AliasesBindToTheirExpression) {
  ASSERT_EQ(BindAsSystem("SELECT a + 1 AS q FROM t WHERE q = 2"), kOk) << message_;
  const QueryBlock block = Block();
  const ConditionPredicate p = Predicate(AndPredicates(Clauses(block).where).at(0));
  const ExprNodeRecord left = Read<ExprNodeRecord>(p.left);
  ASSERT_EQ(left.left_kind, kOperandIsNode);
  // Handles are compared, not contents: the alias in WHERE points at the select item's own node
  // for a + 1, not at a copy. A change to that node is therefore seen from both places.
  EXPECT_EQ(left.left, Items(block)[0].expression);
}

TEST_F(ColumnBinding, PseudoColumnsInAnyCase) {
  struct Case {
    const char* name;
    uint8_t column;
    ValueType type;
  } const cases[] = {
      {"ROWID", kRowIdColumn, ValueType::Bigint},       {"rowid", kRowIdColumn, ValueType::Bigint},
      {"RowNum", kRowNumberColumn, ValueType::Bigint},  {"rownum", kRowNumberColumn, ValueType::Bigint},
      {"ROWTIMESTAMP", kRowTimestampColumn, ValueType::DateTime},
      {"rowTimeStamp", kRowTimestampColumn, ValueType::DateTime},
  };
  // The type is read from the column reference itself, and each pseudo-column belongs to table 1,
  // the only one in FROM.
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT ") + c.name + " FROM t";
    ASSERT_EQ(BindAsSystem(sql), kOk) << sql;
    const BoundSelectItem item = Items(Block())[0];
    const ColumnReference column = ColumnOf(item.expression);
    EXPECT_EQ(column.column, c.column) << sql;
    EXPECT_EQ(column.table_number, 1) << sql;
    EXPECT_EQ(column.type, static_cast<uint8_t>(c.type)) << sql;
  }
}

// The bound is found beside an ordinary predicate of the same AND chain. It is inclusive, so
// ROWNUM <= 10 gives a count of 10.
TEST_F(ColumnBinding, RownumInAConditionHasTheBoundType) {
  ASSERT_EQ(BindAsSystem("SELECT a FROM t WHERE ROWNUM <= 10 AND a = 1"), kOk) << message_;
  const QueryBlock block = Block();
  EXPECT_EQ(block.limit_form, kLimitFormPaging);
  EXPECT_EQ(block.limit_count, 10);
}

// Both tables have a and b, so only the qualifier decides. The table and column numbers are also
// kept on the select item, and are checked there without going through its expression.
TEST_F(ColumnBinding, QualifiedNamesBindToTheirTable) {
  ASSERT_EQ(BindAsSystem("SELECT shop.t.a, t2.b FROM t, t AS t2"), kOk) << message_;
  const std::vector<BoundSelectItem> items = Items(Block());
  EXPECT_EQ(items[0].table_number, 1);
  EXPECT_EQ(items[0].column, 1);
  EXPECT_EQ(items[1].table_number, 2);
  EXPECT_EQ(items[1].column, 2);
}

}  // namespace
}  // namespace trelun::testing
