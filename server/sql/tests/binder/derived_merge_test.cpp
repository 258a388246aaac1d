// Derived tables and views merged into the block that reads them: the FROM
// item becomes the base table, every outer name of a derived column reads
// the base column at the reader's level, the block's WHERE joins the
// reader's; and the blocks that stay whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

class DerivedMerge : public BinderFixture {
 protected:
  std::vector<uint32_t> OuterPredicates() {
    const QueryBlock block = Block();
    if (block.clauses == 0 || Clauses(block).where == 0) return {};
    return AndPredicates(Clauses(block).where);
  }
};

TEST_F(DerivedMerge, TheReaderReadsTheBaseTableWithTheBlocksWhere) {
  ASSERT_EQ(BindAsSystem("SELECT k FROM (SELECT a AS k, b FROM t WHERE b > 1) d WHERE d.k < 5"), kOk);
  const BoundTableRef from = FromItem(Block(), 0);
  EXPECT_EQ(from.object_id, kTableT) << Dump();
  EXPECT_EQ(from.derived, 0);
  // The outer item reads t.a, at the outer level.
  const std::vector<BoundSelectItem> items = Items(Block());
  ASSERT_EQ(items.size(), 1u);
  const ColumnReference shown = ColumnOf(items[0].expression);
  EXPECT_EQ(shown.table_number, from.table_number);
  EXPECT_EQ(shown.object_id, kTableT);
  EXPECT_EQ(shown.column, 1);
  EXPECT_EQ(shown.query_level, 1);
  // Both predicates test t's columns at the outer level: d.k < 5 as a,
  // the block's own b > 1 as b.
  const std::vector<uint32_t> predicates = OuterPredicates();
  ASSERT_EQ(predicates.size(), 2u) << Dump();
  std::vector<uint8_t> columns;
  for (uint32_t p : predicates) {
    const ColumnReference column = ColumnOf(Predicate(p).left);
    EXPECT_EQ(column.table_number, from.table_number);
    EXPECT_EQ(column.query_level, 1);
    columns.push_back(column.column);
  }
  EXPECT_EQ(columns, (std::vector<uint8_t>{1, 2}));
}

TEST_F(DerivedMerge, StarsAndNestedViewsReadTheBaseColumns) {
  DictionaryTableLookup lookup(catalogue_.dictionary);
  parser_.tableObjects = &lookup;
  // v is SELECT a FROM t: a derived table over it merges with it.
  ASSERT_EQ(BindAsSystem("SELECT * FROM (SELECT * FROM v) d"), kOk);
  parser_.tableObjects = nullptr;
  EXPECT_EQ(FromItem(Block(), 0).object_id, kTableT) << Dump();
  const std::vector<BoundSelectItem> items = Items(Block());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].object_id, kTableT);
  EXPECT_EQ(ColumnOf(items[0].expression).column, 1);
  EXPECT_EQ(ItemNames(Block()), (std::vector<std::string>{"a"}));
  // A table-only reference reads the base table's rows.
  ASSERT_EQ(BindAsSystem("SELECT COUNT(*) FROM (SELECT b FROM t) d"), kOk);
  EXPECT_EQ(FromItem(Block(), 0).object_id, kTableT);
}

TEST_F(DerivedMerge, OnlyTheNamesTheBlockShowsAreItsColumns) {
  EXPECT_EQ(BindAsSystem("SELECT b FROM (SELECT a FROM t) d"), kUnknownColumn);
  EXPECT_EQ(BindAsSystem("SELECT a FROM (SELECT a AS k FROM t) d"), kUnknownColumn);
  // The same table merged twice: two numbers, each its own row.
  ASSERT_EQ(BindAsSystem("SELECT d.a, e.a FROM (SELECT a FROM t) d JOIN (SELECT a FROM t) e ON e.a = d.a"), kOk);
  const BoundTableRef d = FromItem(Block(), 0);
  const BoundTableRef e = FromItem(Block(), 1);
  EXPECT_EQ(d.object_id, kTableT);
  EXPECT_EQ(e.object_id, kTableT);
  EXPECT_NE(d.table_number, e.table_number);
  const std::vector<BoundSelectItem> items = Items(Block());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(ColumnOf(items[0].expression).table_number, d.table_number);
  EXPECT_EQ(ColumnOf(items[1].expression).table_number, e.table_number);
}

TEST_F(DerivedMerge, BlocksWhoseRowsAreNotTheTablesStayWhole) {
  for (const char* sql : {
           "SELECT * FROM (SELECT DISTINCT a FROM t) d WHERE a = 1",
           "SELECT * FROM (SELECT a FROM t GROUP BY a) d WHERE a = 1",
           "SELECT * FROM (SELECT MAX(a) AS a FROM t) d WHERE a = 1",
           "SELECT * FROM (SELECT a FROM t ORDER BY a LIMIT 2) d WHERE a = 1",
           "SELECT * FROM (SELECT a FROM t ORDER BY a) d WHERE a = 1",
           "SELECT * FROM (SELECT a FROM t UNION SELECT x FROM u) d WHERE a = 1",
           "SELECT * FROM (SELECT a, a + 1 AS n FROM t) d WHERE a = 1",
           "SELECT * FROM (SELECT a, (SELECT MAX(x) FROM u) AS m FROM t) d WHERE a = 1",
           "SELECT * FROM (SELECT a FROM t WHERE a IN (SELECT x FROM u)) d WHERE a = 1",
           "SELECT * FROM (SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u)) d WHERE a = 1",
           "SELECT * FROM (SELECT a FROM t WHERE b > (SELECT 1)) d WHERE a = 1",
           "SELECT * FROM (SELECT a FROM t WHERE ROWNUM <= 2) d WHERE a = 1",
           "SELECT * FROM (SELECT a FROM t WHERE @n := 1) d WHERE a = 1",
           "SELECT * FROM (SELECT t.a FROM t JOIN u ON u.x = t.a) d WHERE a = 1",
           "SELECT * FROM (SELECT t.a FROM t, u) d WHERE a = 1",
           "SELECT * FROM (SELECT a, 0 AS keep FROM t) d WHERE a = 1",
       }) {
    ASSERT_EQ(BindAsSystem(sql), kOk) << sql << " " << message_;
    const BoundTableRef from = FromItem(Block(), 0);
    EXPECT_EQ(from.object_id, kDerivedTableObjectId) << sql;
    EXPECT_EQ(from.derived, 1) << sql;
  }
  // On the NULL side of an outer join the block's WHERE is no filter of
  // the join's rows.
  ASSERT_EQ(BindAsSystem("SELECT * FROM u LEFT JOIN (SELECT a FROM t WHERE b > 1) d ON d.a = u.x"), kOk);
  EXPECT_EQ(FromItem(Block(), 1).object_id, kDerivedTableObjectId);
  // The rows an UPDATE or DELETE reads through one are made before it writes.
  ASSERT_EQ(BindAsSystem("UPDATE u SET y = 1 WHERE x IN (SELECT a FROM (SELECT a FROM t) d)"), kOk);
}

}  // namespace
}  // namespace trelun::testing
