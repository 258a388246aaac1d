// ORDER BY, GROUP BY, PAGING, CONNECT BY and MATCH.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/tests/queries/query_fixture.h"

namespace trelun {
namespace {

// Parses SELECT statements and reads the resulting records back to check how sort and group keys,
// page settings, hierarchies and graph paths are stored. A test first calls Parse and then follows
// handles from the block or its clauses; a handle of 0 means that the part is absent. Keys that
// match no visible select item become hidden items of the select list, so item counts and indexes
// shift with them. Refused statements are checked by their code, and in one case by the word at
// fault.
class OrderingTest : public testing::QueryFixture {};

TEST_F(OrderingTest, PositionsNamesAndHiddenItems) {
  ASSERT_EQ(Parse("SELECT a, b FROM t ORDER BY 2 DESC"), 0);
  OrderItem e = Entry(Block().order_by, 0);
  // A key given as a number is kept as that position and is not resolved to an item, so
  // select_item stays 0.
  EXPECT_EQ(e.position, 2);
  EXPECT_EQ(e.direction, kOrderDescending);
  EXPECT_EQ(e.select_item, 0u);

  for (const char* sql : {"SELECT a AS x FROM t ORDER BY x", "SELECT a AS x FROM t ORDER BY A"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    // The alias is matched without regard to case, and the key refers to the existing item instead
    // of adding one.
    EXPECT_EQ(Entry(Block().order_by, 0).select_item, Block().first_select_item) << sql;
    EXPECT_EQ(Block().select_count, 1u) << sql;
  }

  ASSERT_EQ(Parse("SELECT a FROM t ORDER BY a + 1, a ASC"), 0);
  QueryBlock b = Block();
  // The expression a + 1 matches no item and is added after the visible a, at index 1; the second
  // key finds a at index 0.
  EXPECT_EQ(b.select_count, 2u);
  EXPECT_EQ(Item(b, 1).hidden, 1);
  EXPECT_EQ(Entry(b.order_by, 0).select_item, ItemHandle(b, 1));
  EXPECT_EQ(Entry(b.order_by, 1).select_item, ItemHandle(b, 0));
  EXPECT_EQ(Entry(b.order_by, 1).direction, kOrderAscending);

  ASSERT_EQ(Parse("SELECT c FROM t GROUP BY a, b"), 0);
  b = Block();
  // Hidden GROUP BY keys go in front in their written order, so the visible c moves from index 0
  // to 2.
  ASSERT_EQ(b.select_count, 3u);
  EXPECT_EQ(Text(Item(b, 0).text), "A");
  EXPECT_EQ(Text(Item(b, 1).text), "B");
  EXPECT_EQ(Item(b, 0).hidden, 1);
  EXPECT_EQ(Item(b, 1).hidden, 1);
  EXPECT_EQ(Item(b, 2).hidden, 0);
  EXPECT_EQ(Entry(b.group_by, 1).select_item, ItemHandle(b, 1));
  // No direction is recorded for a key without ASC or DESC in GROUP BY.
  EXPECT_EQ(Entry(b.group_by, 1).direction, 0);

  // An expression written like a select item refers to that item.
  ASSERT_EQ(Parse("SELECT a + 1, b FROM t ORDER BY a + 1 DESC"), 0);
  EXPECT_EQ(Block().select_count, 2u);
  EXPECT_EQ(Entry(Block().order_by, 0).select_item, Block().first_select_item);

  EXPECT_EQ(Parse("SELECT a FROM t ORDER BY DESC"), 505);
}

TEST_F(OrderingTest, AtMost255Items) {
  // Builds a statement with n sort keys; the first is in the base text, so the loop adds n - 1.
  auto list = [](int n) {
    std::string sql = "SELECT a FROM t ORDER BY a";
    for (int i = 1; i < n; ++i) sql += ", a";
    return sql;
  };
  ASSERT_EQ(Parse(list(255)), 0);
  EXPECT_EQ(Read<OrderList>(Block().order_by).count, 255);
  EXPECT_EQ(Parse(list(256)), 505);
  // Words count from 0. Six words precede the first key, and each key before the 256th takes two,
  // itself and its comma: 6 + 2 * 255 = 516.
  EXPECT_EQ(parser_.errorWord, 6 + 2 * 255);  // the 256th item
  std::string group = "SELECT a FROM t GROUP BY 1";
  for (int i = 1; i < 256; ++i) group += ", 1";
  EXPECT_EQ(Parse(group), 505);
}

TEST_F(OrderingTest, Paging) {
  for (const char* sql : {"SELECT a FROM t PAGING (PAGESIZE = 10, PAGENO = 3)",
                          "SELECT a FROM t PAGING (PAGENO = 3, PAGESIZE = 10)"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    EXPECT_EQ(Block().limit_form, kLimitFormPaging);
    EXPECT_EQ(Block().limit_count, 10);
    // The page number is stored as written, 3, and not turned into a row offset of 20; limit_form
    // tells the two meanings apart.
    EXPECT_EQ(Block().limit_offset, 3);
  }
  // PAGESIZE is required, neither setting may be repeated, and the values must be numbers.
  for (const char* sql : {"SELECT a FROM t PAGING (PAGENO = 3)", "SELECT a FROM t PAGING (PAGENO = 3, PAGENO = 4)",
                          "SELECT a FROM t PAGING (PAGENO = x, PAGESIZE = 4)"}) {
    EXPECT_EQ(Parse(sql), 563) << sql;
  }
}

TEST_F(OrderingTest, ConnectBy) {
  ASSERT_EQ(Parse("SELECT id FROM t START WITH id = 1 CONNECT BY PRIOR id = parent_id"), 0);
  auto c = Read<ConnectByRecord>(Clauses(Block()).connect_by);
  // The column after PRIOR is the parent and the other one the child, on whichever side of the
  // equals sign PRIOR stands.
  EXPECT_STREQ(c.child, "parent_id");
  EXPECT_STREQ(c.parent, "id");
  EXPECT_EQ(c.levels, kLevelsUnbounded);
  EXPECT_NE(Read<StartWithRecord>(c.start_with).condition, 0u);

  ASSERT_EQ(Parse("SELECT id FROM t START WITH id = 1 LEVELS = 3 CONNECT BY parent_id = PRIOR id"), 0);
  c = Read<ConnectByRecord>(Clauses(Block()).connect_by);
  EXPECT_STREQ(c.child, "parent_id");
  EXPECT_STREQ(c.parent, "id");
  EXPECT_EQ(c.levels, 3);

  ASSERT_EQ(Parse("SELECT id FROM t WHERE id > 0 START WITH id = 1 CONNECT BY PRIOR t.id = t.pid AND x > 1"), 0);
  c = Read<ConnectByRecord>(Clauses(Block()).connect_by);
  EXPECT_EQ(c.child_table, 1);
  EXPECT_EQ(c.parent_table, 1);
  // The condition beside the PRIOR comparison is kept apart in extra, and WHERE stays a clause of
  // its own.
  EXPECT_NE(c.extra, 0u);
  EXPECT_NE(Clauses(Block()).where, 0u);

  for (const char* sql : {"SELECT id FROM t START WITH id = 1 LEVELS = 256 CONNECT BY PRIOR id = pid",
                          "SELECT id FROM t START id = 1 CONNECT BY PRIOR id = pid",
                          "SELECT id FROM t START WITH id = 1 CONNECT PRIOR id = pid",
                          "SELECT id FROM t START WITH id = 1 CONNECT BY id = pid",
                          "SELECT id FROM t START WITH id = 1 CONNECT BY PRIOR id = pid AND (x = 1 OR y = PRIOR z)"}) {
    EXPECT_EQ(Parse(sql), 560) << sql;
  }
}

TEST_F(OrderingTest, GraphMatch) {
  ASSERT_EQ(Parse("SELECT x.name FROM g, x MATCH g (NULL) -[LEVEL = 1, 3]-> (x.name = 'a')"), 0);
  const BlockClauses c = Clauses(Block());
  EXPECT_EQ(c.match_table, 1);
  ASSERT_EQ(c.match_node_count, 2u);
  ASSERT_EQ(c.match_edge_count, 1u);
  const auto edge = Read<GraphPathEdge>(c.match_edges);
  EXPECT_EQ(edge.direction, kEdgeForward);
  EXPECT_EQ(edge.lowest_level, 1);
  EXPECT_EQ(edge.highest_level, 3);
  // NULL in an edge or a node means no condition, which is stored as 0.
  EXPECT_EQ(edge.condition, 0u);
  EXPECT_EQ(Read<GraphPathNode>(c.match_nodes).condition, 0u);
  // The nodes lie side by side in path order, so the second is one record size after the first.
  EXPECT_NE(Read<GraphPathNode>(c.match_nodes + sizeof(GraphPathNode)).condition, 0u);

  ASSERT_EQ(Parse("SELECT * FROM g MATCH g (NULL) <-[NULL]- (NULL)"), 0);
  EXPECT_EQ(Read<GraphPathEdge>(Clauses(Block()).match_edges).direction, kEdgeBackward);
  // An edge cannot point both ways, the graph must be a table of the FROM list, and a path is
  // required after its name.
  for (const char* sql : {"SELECT * FROM g MATCH g (NULL) <-[NULL]-> (NULL)", "SELECT * FROM g MATCH h (NULL)",
                          "SELECT * FROM g MATCH g (a - 1)", "SELECT * FROM g MATCH g"}) {
    EXPECT_EQ(Parse(sql), 505) << sql;
  }
}

}  // namespace
}  // namespace trelun
