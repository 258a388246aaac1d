// ORDER BY served by an index's order: only plain columns of the table
// naming the key columns from the first on (or from one after the key
// columns an equality binds), in one direction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/exec/index_order.h"
#include "server/sql/tests/query_driver/driver_fixture.h"

namespace trelun {
namespace {

class IndexOrders : public testing::DriverFixture {};

TEST_F(IndexOrders, WhichOrderByAnIndexServes) {
  constexpr uint8_t kAsc = kOrderAscending;
  constexpr uint8_t kDesc = kOrderDescending;
  const uint8_t index_ab[9] = {1, 2, 0};
  struct Case {
    const char* name;
    std::vector<std::string> items;
    std::vector<Key> order;
    bool grouped;
    bool locks;
    IndexOrder expected;
    int32_t pinned = 0;  // key columns bound by an equality
  };
  const Case cases[] = {
      {"a DESC, b DESC reads backward", {"a", "b"}, {{0, kDesc}, {1, kDesc}}, false, false, {true, true}},
      {"a, b reads forward", {"a", "b"}, {{0, kAsc}, {1, kAsc}}, false, false, {true, false}},
      {"a alone", {"a"}, {{0, kAsc}}, false, false, {true, false}},
      {"a, b DESC sorts", {"a", "b"}, {{0, kAsc}, {1, kDesc}}, false, false, {}},
      {"b first sorts", {"b"}, {{0, kAsc}}, false, false, {}},
      {"a, c sorts", {"a", "c"}, {{0, kAsc}, {1, kAsc}}, false, false, {}},
      {"a, b, c: more items than key columns", {"a", "b", "c"}, {{0, kAsc}, {1, kAsc}, {2, kAsc}}, false, false, {}},
      {"an expression sorts", {"a + 1"}, {{0, kAsc}}, false, false, {}},
      {"a column of another table sorts", {"x"}, {{0, kAsc}}, false, false, {}},
      {"GROUP BY sorts", {"a"}, {{0, kAsc}}, true, false, {}},
      {"FOR UPDATE sorts", {"a"}, {{0, kAsc}}, false, true, {}},
      // WHERE a = 3: the range's keys are in b's order.
      {"b after a bound a", {"b"}, {{0, kAsc}}, false, false, {true, false, 1}, 1},
      {"b DESC after a bound a", {"b"}, {{0, kDesc}}, false, false, {true, true, 1}, 1},
      {"a, b with a bound", {"a", "b"}, {{0, kDesc}, {1, kDesc}}, false, false, {true, true, 0}, 1},
      {"b, c after a bound a: more items than key columns", {"b", "c"}, {{0, kAsc}, {1, kAsc}}, false, false, {}, 1},
      {"c after a bound a sorts", {"c"}, {{0, kAsc}}, false, false, {}, 1},
      {"b after both bound", {"b"}, {{0, kAsc}}, false, false, {true, false, 1}, 2},
  };
  for (const Case& c : cases) {
    BlockSpec spec;
    spec.items = c.items;
    spec.order_by = c.order;
    if (c.grouped) spec.group_by = {{0}};
    const QueryBlock query = Block(spec);
    const IndexOrder got = IndexOrderFor(checker_.evaluator, query, 1, index_ab, c.locks, c.pinned);
    EXPECT_EQ(got.serves, c.expected.serves) << c.name;
    EXPECT_EQ(got.backward, c.expected.backward) << c.name;
    EXPECT_EQ(got.first_key, c.expected.first_key) << c.name;
  }
  // Without ORDER BY there is nothing to serve.
  BlockSpec plain;
  plain.items = {"a"};
  EXPECT_FALSE(IndexOrderFor(checker_.evaluator, Block(plain), 1, index_ab, false).serves);
}

}  // namespace
}  // namespace trelun
