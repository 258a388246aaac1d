// Outer WHERE filters copied into the blocks of derived tables and views
// that are read whole first (a block of plain columns of one table merges
// into its reader instead: its tests are in derived_merge_test.cpp; here a
// constant item `0 AS keep` keeps such a block whole): which predicates go
// in, bound to the inner block's own columns, and the blocks whose rows a
// filter must not reach before they are made.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

class DerivedFilters : public BinderFixture {
 protected:
  // The block of the n-th FROM item of the outermost block.
  QueryBlock Inner(int n = 0) { return Read<QueryBlock>(FromItem(Block(), n).name); }
  std::vector<uint32_t> InnerPredicates(int n = 0) {
    const QueryBlock inner = Inner(n);
    if (inner.clauses == 0 || Clauses(inner).where == 0) return {};
    return AndPredicates(Clauses(inner).where);
  }
};

TEST_F(DerivedFilters, AnOuterFilterOnAPlainColumnIsReadByTheInnerBlock) {
  ASSERT_EQ(BindAsSystem("SELECT a FROM (SELECT a, b, 0 AS keep FROM t WHERE b > 1) d WHERE a < 5"), kOk);
  const std::vector<uint32_t> inner = InnerPredicates();
  ASSERT_EQ(inner.size(), 2u) << Dump();
  // Both predicates read t itself: b > 1 as written, a < 5 from outside.
  const uint8_t t_number = FromItem(Inner(), 0).table_number;
  const ColumnReference b = ColumnOf(Predicate(inner[0]).left);
  const ColumnReference a = ColumnOf(Predicate(inner[1]).left);
  EXPECT_EQ(b.table_number, t_number);
  EXPECT_EQ(a.table_number, t_number);
  EXPECT_EQ(a.object_id, kTableT);
  EXPECT_EQ(a.column, 1);
  EXPECT_EQ(b.column, 2);
  EXPECT_EQ(Predicate(inner[1]).code, Predicate(AndPredicates(Clauses(Block()).where)[0]).code);
  // The outer block still tests its own predicate on the derived column.
  const std::vector<uint32_t> outer = AndPredicates(Clauses(Block()).where);
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(ColumnOf(Predicate(outer[0]).left).object_id, kDerivedTableObjectId);
}

TEST_F(DerivedFilters, WhichFiltersGoIn) {
  struct Case {
    const char* sql;
    size_t inner_predicates;
  } const cases[] = {
      // A block without a WHERE gets one; renamed and qualified columns map
      // to the column they show; BETWEEN, IS NULL, LIKE and <=> go in.
      {"SELECT * FROM (SELECT a AS k, b, 0 AS keep FROM t) d WHERE d.k = 5 AND b IS NULL", 2},
      {"SELECT * FROM (SELECT a, b, c, 0 AS keep FROM t) d WHERE a BETWEEN 1 AND 3 AND b <=> 2 AND c LIKE 'x%'", 3},
      {"SELECT * FROM (SELECT a, b, 0 AS keep FROM t) d WHERE d.a = d.b", 1},
      {"SELECT * FROM (SELECT a, b, 0 AS keep FROM t) d WHERE NOT (a = 1)", 1},
      {"SELECT * FROM (SELECT *, 0 AS keep FROM t) d WHERE c = 'x'", 1},
      // Inner joins around the derived table keep its filter.
      {"SELECT * FROM (SELECT a, 0 AS keep FROM t) d JOIN u ON u.x = d.a WHERE d.a = 1", 1},
      {"SELECT * FROM (SELECT a, 0 AS keep FROM t) d, u WHERE d.a = 1 AND u.x = 2", 1},
      // What stays outside: OR, expressions, other tables' columns,
      // an item that is no plain column.
      {"SELECT * FROM (SELECT a, b, 0 AS keep FROM t) d WHERE a = 1 OR b = 2", 0},
      {"SELECT * FROM (SELECT a, b, 0 AS keep FROM t) d WHERE a + 1 = 2", 0},
      {"SELECT * FROM (SELECT a, 0 AS keep FROM t) d, u WHERE d.a = u.x", 0},
      {"SELECT * FROM (SELECT a + 1 AS y FROM t) d WHERE y = 2", 0},
      {"SELECT * FROM (SELECT a, (SELECT MAX(x) FROM u) AS m FROM t) d WHERE m = 2", 0},
      {"SELECT * FROM (SELECT a, 0 AS keep FROM t) d WHERE a IN (SELECT x FROM u)", 0},
      {"SELECT * FROM (SELECT a, 0 AS keep FROM t) d WHERE 1 = 1", 0},
      // Blocks whose rows depend on each other take none.
      {"SELECT * FROM (SELECT a FROM t GROUP BY a) d WHERE a = 1", 0},
      {"SELECT * FROM (SELECT a, COUNT(*) AS n FROM t GROUP BY a HAVING n > 0) d WHERE a = 1", 0},
      {"SELECT * FROM (SELECT a FROM t ORDER BY a LIMIT 2) d WHERE a = 1", 0},
      {"SELECT * FROM (SELECT DISTINCT a, b FROM t) d WHERE a = 1", 0},
      {"SELECT * FROM (SELECT MAX(a) AS a FROM t) d WHERE a = 1", 0},
      {"SELECT * FROM (SELECT a FROM t UNION SELECT x FROM u) d WHERE a = 1", 0},
      {"SELECT * FROM (SELECT a, ROWNUM AS r FROM t) d WHERE a = 1", 0},
      {"SELECT * FROM (SELECT a FROM t WHERE ROWNUM <= 2) d WHERE a = 1", 0},
      {"SELECT * FROM (SELECT a, @n := @n + 1 AS r FROM t) d WHERE a = 1", 0},
      // ROWNUM outside numbers the outer block's rows, whatever an item is called.
      {"SELECT * FROM (SELECT a AS rownum, b, 0 AS keep FROM t) d WHERE ROWNUM <= 2 AND b = 1", 1},
      // A filter must not change which rows an outer join NULL-extends.
      {"SELECT * FROM u LEFT JOIN (SELECT a FROM t) d ON d.a = u.x WHERE d.a IS NULL", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(BindAsSystem(c.sql), kOk) << c.sql << " " << message_;
    // The derived table is the first FROM item but in the outer join case.
    const int n = std::string(c.sql).find("FROM u LEFT") != std::string::npos ? 1 : 0;
    EXPECT_EQ(InnerPredicates(n).size(), c.inner_predicates) << c.sql;
  }
}

TEST_F(DerivedFilters, AViewTakesTheFilterUnderItsStoredNames) {
  DictionaryTableLookup lookup(catalogue_.dictionary);
  parser_.tableObjects = &lookup;
  // The view (SELECT a FROM t) read whole first, under a derived table
  // that keeps it so.
  ASSERT_EQ(BindAsSystem("SELECT w.a FROM (SELECT a, 0 AS keep FROM v) w WHERE a > 1"), kOk);
  std::vector<uint32_t> inner = InnerPredicates();
  ASSERT_EQ(inner.size(), 1u) << Dump();
  EXPECT_EQ(ColumnOf(Predicate(inner[0]).left).object_id, kTableT);
  parser_.tableObjects = nullptr;
}

}  // namespace
}  // namespace trelun::testing
