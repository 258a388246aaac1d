// Set operations, WITH, and queries nested in other statements.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/tests/queries/query_fixture.h"

namespace trelun {
namespace {

class SetOperationsTest : public testing::QueryFixture {};

TEST_F(SetOperationsTest, LinksCarryTheirOperators) {
  ASSERT_EQ(Parse("SELECT a FROM t UNION ALL SELECT a FROM u"), 0);
  EXPECT_EQ(NextOp(Block()), kSetOpUnionAll);
  EXPECT_EQ(Next(Block()).set_link, 0u);
  for (const char* sql : {"SELECT a FROM t UNION SELECT b FROM u", "SELECT a FROM t UNION DISTINCT SELECT b FROM u"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    EXPECT_EQ(NextOp(Block()), kSetOpUnion) << sql;
  }
  ASSERT_EQ(Parse("SELECT a FROM t UNION SELECT b FROM u MINUS SELECT c FROM v"), 0);
  EXPECT_EQ(NextOp(Block()), kSetOpUnion);
  EXPECT_EQ(NextOp(Next(Block())), kSetOpExcept);
  ASSERT_EQ(Parse("SELECT a FROM t INTERSECT SELECT b FROM u EXCEPT SELECT c FROM v"), 0);
  EXPECT_EQ(NextOp(Block()), kSetOpIntersect);
  EXPECT_EQ(NextOp(Next(Block())), kSetOpExcept);
}

// Each operator with its ALL and DISTINCT forms; the links keep the order
// written (the executor applies INTERSECT's precedence).
TEST_F(SetOperationsTest, OperatorForms) {
  const struct {
    const char* op;
    uint8_t code;
  } cases[] = {
      {"INTERSECT", kSetOpIntersect},     {"INTERSECT DISTINCT", kSetOpIntersect},
      {"INTERSECT ALL", kSetOpIntersectAll}, {"EXCEPT", kSetOpExcept},
      {"EXCEPT DISTINCT", kSetOpExcept},  {"EXCEPT ALL", kSetOpExceptAll},
      {"MINUS", kSetOpExcept},            {"MINUS ALL", kSetOpExceptAll},
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("SELECT a FROM t UNION ALL SELECT b FROM u ") + c.op + " SELECT c FROM v";
    ASSERT_EQ(Parse(sql.c_str()), 0) << sql;
    EXPECT_EQ(NextOp(Block()), kSetOpUnionAll) << sql;
    EXPECT_EQ(NextOp(Next(Block())), c.code) << sql;
    EXPECT_EQ(Next(Next(Block())).set_link, 0u) << sql;
  }
  EXPECT_EQ(Parse("SELECT a FROM t INTERSECT ALL"), 505);
}

// An operand in parentheses that is a query expression of its own is one
// block of the outer chain, reading that expression as a derived table.
TEST_F(SetOperationsTest, NestedExpressionsAreOneOperand) {
  for (const char* sql : {"SELECT a FROM t UNION (SELECT b FROM u EXCEPT SELECT c FROM v)",
                          "(SELECT b FROM u INTERSECT SELECT c FROM v) EXCEPT ALL SELECT a FROM t ORDER BY 1",
                          "SELECT a FROM t EXCEPT ((SELECT b FROM u UNION SELECT c FROM v ORDER BY 1 LIMIT 2))"}) {
    ASSERT_EQ(Parse(sql), 0) << sql << " " << parser_.errorWord;
    const QueryBlock first = Block();
    ASSERT_NE(first.set_link, 0u) << sql;
    const QueryBlock second = Next(first);
    EXPECT_EQ(second.set_link, 0u) << sql << ": two operands";
    EXPECT_EQ(first.from_count, 1) << sql;
    EXPECT_EQ(second.from_count, 1) << sql;
  }
}

TEST_F(SetOperationsTest, TrailingOrderAndLimitGoToTheFirstBlock) {
  for (const char* sql : {"(SELECT a FROM t) UNION (SELECT b FROM u) ORDER BY 1 LIMIT 5",
                          "SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 LIMIT 5"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    const QueryBlock first = Block();
    EXPECT_NE(first.order_by, 0u) << sql;
    EXPECT_EQ(Entry(first.order_by, 0).position, 1) << sql;
    EXPECT_EQ(first.limit_form, kLimitFormConstants) << sql;
    EXPECT_EQ(first.limit_count, 5) << sql;
    const QueryBlock second = Next(first);
    EXPECT_EQ(second.order_by, 0u) << sql;
    EXPECT_EQ(second.limit_form, 0) << sql;
  }
  ASSERT_EQ(Parse("SELECT a FROM t UNION ALL SELECT b FROM u LIMIT 1"), 0);
  EXPECT_EQ(Block().limit_count, 1);
  EXPECT_EQ(Next(Block()).limit_form, 0);
  // Inside parentheses an operand keeps its own, and its block says so.
  ASSERT_EQ(Parse("(SELECT a FROM t ORDER BY a LIMIT 2) UNION (SELECT b FROM u LIMIT 3)"), 0);
  EXPECT_EQ(Block().limit_count, 2);
  EXPECT_NE(Block().order_by, 0u);
  EXPECT_EQ(Block().own_order_limit, 1);
  EXPECT_EQ(Next(Block()).limit_count, 3);
  EXPECT_EQ(Next(Block()).own_order_limit, 1);
  ASSERT_EQ(Parse("(SELECT a FROM t) ORDER BY a LIMIT 4"), 0);
  EXPECT_EQ(Block().limit_count, 4);
  EXPECT_EQ(Block().own_order_limit, 0);
  // A later operand's own LIMIT beside the whole result's ORDER BY on the first block.
  ASSERT_EQ(Parse("SELECT a FROM t UNION (SELECT b FROM u ORDER BY b LIMIT 1) ORDER BY 1 DESC"), 0);
  EXPECT_EQ(Block().own_order_limit, 0);
  EXPECT_NE(Block().order_by, 0u);
  EXPECT_EQ(Next(Block()).own_order_limit, 1);
  EXPECT_EQ(Next(Block()).limit_count, 1);
  // An operand's ORDER BY without LIMIT chooses no rows: it is dropped, and
  // the trailing ORDER BY is the whole result's.
  ASSERT_EQ(Parse("(SELECT a FROM t ORDER BY a) UNION (SELECT b FROM u ORDER BY b) ORDER BY 1"), 0);
  EXPECT_EQ(Block().own_order_limit, 0);
  EXPECT_EQ(Entry(Block().order_by, 0).position, 1);
  EXPECT_EQ(Next(Block()).order_by, 0u);
  // The first operand's own LIMIT and the whole result's ORDER BY or LIMIT
  // have one place between them: not built yet.
  EXPECT_EQ(Parse("(SELECT a FROM t LIMIT 1) UNION (SELECT b FROM u) ORDER BY 1"), kUnderDevelopment);
  EXPECT_EQ(Parse("(SELECT a FROM t ORDER BY a LIMIT 1) UNION SELECT b FROM u LIMIT 2"), kUnderDevelopment);
}

TEST_F(SetOperationsTest, RefusedForms) {
  const struct {
    const char* sql;
    int32_t rc;
    int32_t word;
  } cases[] = {
      {"SELECT a FROM t UNION", 505, 5},  // nothing after the operator: the end
      {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u", kUnionWithOrderBy, 4},
      {"SELECT a FROM t LIMIT 1 UNION SELECT b FROM u", kUnionWithLimit, 4},
      {"SELECT a FROM t UNION (SELECT b FROM u EXCEPT SELECT c FROM v) b", 505, 16},
      {"SELECT a FROM t UNION UNION SELECT b FROM u", 505, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
    EXPECT_EQ(parser_.errorWord, c.word) << c.sql;
  }
}

TEST_F(SetOperationsTest, RecursiveWith) {
  ASSERT_EQ(Parse("WITH RECURSIVE r (n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 5) "
                  "SELECT n FROM r"),
            0)
      << parser_.errorWord;
  const StatementHeadRecord head = Head();
  EXPECT_EQ(head.statement_class, 1);
  const auto option = Read<StatementOptionNode>(head.option_chain);
  EXPECT_EQ(option.kind, kOptionWith);
  const auto list = Read<WithList>(option.data);
  EXPECT_EQ(list.count, 1u);
  const auto item = Read<CteItem>(list.first);
  EXPECT_STREQ(item.name, "r");
  EXPECT_EQ(item.recursive_op, kSetOpUnionAll);
  const auto anchor = Read<QueryBlock>(item.anchor);
  EXPECT_EQ(anchor.set_link, 0u);
  EXPECT_EQ(Text(Item(anchor, 0).alias), "n");
  const auto recursive = Read<QueryBlock>(item.recursive);
  EXPECT_EQ(Read<TableRef>(recursive.first_table_ref).kind, 8);
  EXPECT_EQ(Read<TableRef>(Block().first_table_ref).kind, 8);
  EXPECT_EQ(Dump().find("no printer"), std::string::npos);
  ASSERT_EQ(Parse("WITH c AS (SELECT 1) SELECT a FROM t, c FOR UPDATE"), 0);
  EXPECT_EQ(Head().lock_mode, 1);
  EXPECT_EQ(Head().change_mark, 255);
}

TEST_F(SetOperationsTest, WithRefusals) {
  const struct {
    const char* sql;
    int32_t rc;
  } cases[] = {
      {"WITH t (x) AS (SELECT 1, 2) SELECT * FROM t", 522},
      {"WITH t (x, y) AS (SELECT 1) SELECT * FROM t", 522},
      {"WITH t (a.b) AS (SELECT 1) SELECT * FROM t", 522},
      {"WITH t () AS (SELECT 1) SELECT * FROM t", 871},
      {"WITH RECURSIVE r AS (SELECT n FROM r UNION ALL SELECT 1) SELECT * FROM r", 871},
      {"WITH RECURSIVE r AS (SELECT 1 UNION ALL SELECT n FROM r UNION ALL SELECT 2) SELECT * FROM r", 871},
      {"WITH t AS (SELECT 1) INSERT INTO u VALUES (1)", 871},
      {"WITH t AS (SELECT 1), t AS (SELECT 2) SELECT * FROM t", 871},
      {"WITH t AS (SELECT 1)", 871},
      // A running statement finds WITH rows by name: one name twice in a
      // statement is not supported yet, nested or side by side.
      {"WITH c AS (SELECT 1) SELECT * FROM (WITH c AS (SELECT 2) SELECT * FROM c) d", kUnderDevelopment},
      {"SELECT * FROM (WITH c AS (SELECT 1) SELECT * FROM c) d, (WITH C AS (SELECT 2) SELECT * FROM C) e",
       kUnderDevelopment},
      {"WITH RECURSIVE r AS (SELECT 1 UNION ALL SELECT n FROM (WITH r AS (SELECT 2) SELECT * FROM r) d) "
       "SELECT * FROM r",
       kUnderDevelopment},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
  ASSERT_EQ(Parse("WITH a AS (SELECT 1), RECURSIVE b AS (SELECT 1 UNION SELECT 2 FROM b) SELECT * FROM a, b"), 0);
  const auto list = Read<WithList>(Read<StatementOptionNode>(Head().option_chain).data);
  EXPECT_EQ(list.count, 2u);
  EXPECT_EQ(Read<CteItem>(list.first).recursive, 0u);
  EXPECT_NE(Read<CteItem>(list.newest).recursive, 0u);
  EXPECT_EQ(Read<CteItem>(list.newest).recursive_op, kSetOpUnion);
}

TEST_F(SetOperationsTest, NestedQueriesThroughTheSeams) {
  const char* queries[] = {
      "SELECT a FROM t WHERE a IN (SELECT b FROM u)",
      "SELECT a FROM t WHERE EXISTS (SELECT b FROM u WHERE u.b = t.a)",
      "SELECT (SELECT MAX(b) FROM u) FROM t",
      "SELECT a FROM t WHERE a > ANY (SELECT b FROM u)",
      "SELECT d.x FROM (SELECT a AS x FROM t) d",
      "SELECT * FROM (WITH c AS (SELECT 1) SELECT * FROM c) d",
      "SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v)",
      "SELECT * FROM (SELECT a FROM t UNION (SELECT b FROM u LIMIT 1)) d",
      // WITH opens a sub-query wherever SELECT does.
      "SELECT a FROM t WHERE a IN (WITH c AS (SELECT b FROM u) SELECT b FROM c)",
      "SELECT a FROM t WHERE a NOT IN (WITH c AS (SELECT b FROM u) SELECT b FROM c UNION SELECT 1)",
      "SELECT a FROM t WHERE EXISTS (WITH c AS (SELECT b FROM u) SELECT b FROM c WHERE c.b = t.a)",
      "SELECT (WITH c AS (SELECT MAX(b) m FROM u) SELECT m FROM c) FROM t",
      "SELECT a FROM t WHERE a > ALL (WITH c AS (SELECT b FROM u) SELECT b FROM c)",
      ("SELECT a FROM t WHERE a = SOME (WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
       "SELECT n FROM r)"),
      "SELECT a, a IN (WITH c AS (SELECT b FROM u) SELECT b FROM c) FROM t",
  };
  for (const char* sql : queries) {
    ASSERT_EQ(Parse(sql), 0) << sql << " word " << parser_.errorWord;
    // Every table, in number order.
    const StatementHeadRecord head = Head();
    ASSERT_GT(head.table_slot_count, 0) << sql;
    for (uint8_t i = 0; i < head.table_slot_count; ++i) {
      EXPECT_EQ(Read<StatementTableSlot>(head.table_slots + i * 20u).table_number, i + 1) << sql;
    }
    EXPECT_EQ(head.table_slot_count, parser_.tableCount) << sql;
    EXPECT_EQ(Dump().find("refused"), std::string::npos) << sql;
  }
  ASSERT_EQ(Parse("SELECT * FROM (WITH c AS (SELECT 1) SELECT * FROM c) d, c"), 0);
  // Outside the derived table, c is a table of the catalogue again.
  const auto second = Read<TableRef>(Read<TableRef>(Block().first_table_ref).next);
  EXPECT_EQ(second.kind, 1);
  // So it is outside a sub-query's WITH.
  ASSERT_EQ(Parse("SELECT a FROM c WHERE a IN (WITH c AS (SELECT 1 x) SELECT x FROM c)"), 0);
  EXPECT_EQ(Read<TableRef>(Block().first_table_ref).kind, 1);
  // WITH stands only first inside the parentheses of a sub-query, and
  // needs its query.
  for (const char* sql : {"SELECT a FROM t WHERE a IN (WITH c AS (SELECT 1 x))",
                          "SELECT a FROM t WHERE a IN (1, WITH c AS (SELECT 1 x) SELECT x FROM c)",
                          "SELECT (1 + WITH c AS (SELECT 1 x) SELECT x FROM c) FROM t"}) {
    EXPECT_NE(Parse(sql), 0) << sql;
  }
}

TEST_F(SetOperationsTest, CreateTableAsSelect) {
  ASSERT_EQ(Parse("CREATE TABLE t2 AS SELECT a, a + 1 FROM t"), 0) << parser_.errorWord;
  EXPECT_EQ(Head().table_slot_count, 1);
  EXPECT_EQ(Parse("CREATE TABLE t2 AS SELECT a FROM t FOR UPDATE"), kInvalidForUpdate);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

class NestingTest : public testing::QueryFixture {};

// Parentheses around a query each take a level of nesting, with a bound.
TEST_F(NestingTest, DeeplyParenthesisedQueries) {
  auto nested = [](int levels) {
    std::string sql;
    for (int i = 0; i < levels; ++i) sql += "(";
    sql += "SELECT 1";
    for (int i = 0; i < levels; ++i) sql += ") ORDER BY 1";
    return sql;
  };
  EXPECT_EQ(Parse(nested(2)), 505);  // two ORDER BY for the same block
  // More parentheses than the nesting bound, not all around the whole
  // statement (those the statement entry takes off).
  std::string deep(300, '(');
  deep += "SELECT 1";
  deep += std::string(300, ')') + " ORDER BY 1";
  EXPECT_EQ(Parse(deep), 515);
  EXPECT_EQ(parser_.expressionDepth, 0);
  std::string fine(50, '(');
  fine += "SELECT 1";
  fine += std::string(50, ')') + " ORDER BY 1";
  EXPECT_EQ(Parse(fine), 0);
}

}  // namespace
}  // namespace trelun
