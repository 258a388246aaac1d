// The outer WHERE copied into a view: only simple views take it, and a
// view column maps through the view's select list, never by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/exec/view_where.h"
#include "server/sql/tests/query_driver/driver_fixture.h"

namespace trelun {
namespace {

class ViewWhere : public testing::DriverFixture {};

TEST_F(ViewWhere, OnlySimpleViewsTakeTheOuterWhere) {
  struct Case {
    const char* name;
    void (*shape)(QueryBlock&);
    bool takes;
  };
  const Case cases[] = {
      {"a plain view", [](QueryBlock&) {}, true},
      {"GROUP BY", [](QueryBlock& q) { q.group_by = 1; }, false},
      {"DISTINCT", [](QueryBlock& q) { q.distinct = 1; }, false},
      {"LIMIT", [](QueryBlock& q) { q.limit_form = kLimitFormConstants; }, false},
      {"an aggregate", [](QueryBlock& q) { q.aggregate = 1; }, false},
      {"a UNION", [](QueryBlock& q) { q.set_link = 1; }, false},
  };
  for (const Case& c : cases) {
    QueryBlock view{};
    c.shape(view);
    EXPECT_EQ(ViewTakesOuterWhere(view), c.takes) << c.name;
  }
}

TEST_F(ViewWhere, ViewColumnsMapThroughTheSelectList) {
  // CREATE VIEW v AS SELECT b AS a, a + 1 AS b, x, c ...: the view's
  // column a is the base column b, its column b is computed.
  BlockSpec spec;
  spec.items = {"b", "a + 1", "x", "c"};
  const QueryBlock view = Block(spec);
  struct Case {
    uint32_t column;
    bool maps;
    uint8_t table;
    uint8_t base;
  };
  const Case cases[] = {{1, true, 1, 2}, {2, false, 0, 0}, {3, true, 2, 1}, {4, true, 1, 3}, {5, false, 0, 0},
                        {0, false, 0, 0}};
  for (const Case& c : cases) {
    uint8_t table = 0;
    uint8_t base = 0;
    EXPECT_EQ(ViewColumnSource(checker_.evaluator, view, c.column, table, base), c.maps) << c.column;
    if (c.maps) {
      EXPECT_EQ(table, c.table) << c.column;
      EXPECT_EQ(base, c.base) << c.column;
    }
  }
}

}  // namespace
}  // namespace trelun
