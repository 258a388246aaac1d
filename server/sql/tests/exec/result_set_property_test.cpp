// Random rows through the query result set against a reference computed
// with std::map over the collation's order: grouping with its aggregates,
// DISTINCT and ORDER BY must agree with it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/rows/cell_order.h"
#include "server/sql/tests/exec/result_set_fixture.h"

namespace trelun {
namespace {

struct CellLess {
  bool operator()(const ValueCell& x, const ValueCell& y) const { return CompareCellOrder(x, y) < 0; }
};

struct Group {
  int64_t count = 0;
  std::optional<int64_t> sum, min, max;
};

class ResultSetProperty : public testing::ResultSetFixture {
 protected:
  std::vector<std::vector<ValueCell>> RandomRows(uint32_t seed, int32_t n) {
    static const char* const kTexts[] = {"abc", "ABC", "Abd", "abd ", "中文", "中", "文", "zz", "Zz", "b"};
    std::mt19937 random(seed);
    std::vector<std::vector<ValueCell>> rows;
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t pick = random() % 11;
      const ValueCell b = pick == 10 ? NullCell() : Text(kTexts[pick]);
      const ValueCell a = random() % 7 == 0 ? NullCell() : IntCell(static_cast<int32_t>(random() % 200) - 100);
      rows.push_back({a, b});
    }
    return rows;
  }

  std::string Through(const BlockSpec& spec, const std::vector<std::vector<ValueCell>>& input) {
    CQueryDataID rows;
    Bind(rows);
    EXPECT_EQ(rows.SetQuery(Block(spec)), 0);
    uint64_t id = 0;
    for (const auto& cells : input) EXPECT_EQ(Add(rows, cells, ++id), 0);
    EXPECT_EQ(rows.FinishQueryBlock(), 0);
    return Read(rows);
  }

  static std::string Number(const std::optional<int64_t>& v) { return v ? std::to_string(*v) : "NULL"; }
};

TEST_F(ResultSetProperty, AgreesWithAReference) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    const auto input = RandomRows(seed, 600);
    std::map<ValueCell, Group, CellLess> groups;
    for (const auto& row : input) {
      Group& g = groups[row[1]];
      ++g.count;
      if (row[0].type == ValueType::Null) continue;
      const int64_t v = row[0].Int();
      g.sum = g.sum.value_or(0) + v;
      g.min = g.min ? std::min(*g.min, v) : v;
      g.max = g.max ? std::max(*g.max, v) : v;
    }
    std::string grouped;
    std::string distinct;
    std::string counted;
    for (const auto& [key, g] : groups) {
      const std::string shown = Short(key);
      if (!grouped.empty()) grouped += "|";
      grouped += shown + "," + std::to_string(g.count) + "," + Number(g.sum) + "," + Number(g.min) + "," + Number(g.max);
      distinct += (distinct.empty() ? "" : "|") + shown;
    }
    BlockSpec group_spec;
    group_spec.items = {"b", "COUNT(*)", "SUM(a)", "MIN(a)", "MAX(a)"};
    group_spec.group_by = {{0}};
    EXPECT_EQ(Through(group_spec, input), grouped) << "seed " << seed;
    BlockSpec distinct_spec;
    distinct_spec.items = {"b"};
    distinct_spec.distinct = true;
    distinct_spec.order_by = {{0}};
    EXPECT_EQ(Through(distinct_spec, input), distinct) << "seed " << seed;
    // MIN and MAX of text per group of a: equal under the collation to the
    // reference's (letter-case variants tie).
    struct TextGroup {
      int64_t count = 0;
      const ValueCell* min = nullptr;
      const ValueCell* max = nullptr;
    };
    std::map<ValueCell, TextGroup, CellLess> by_a;
    for (const auto& row : input) {
      TextGroup& g = by_a[row[0]];
      if (row[1].type == ValueType::Null) continue;
      ++g.count;
      if (g.min == nullptr || CompareCellOrder(row[1], *g.min) < 0) g.min = &row[1];
      if (g.max == nullptr || CompareCellOrder(row[1], *g.max) > 0) g.max = &row[1];
    }
    BlockSpec text_spec;
    text_spec.items = {"a", "COUNT(b)", "MIN(b)", "MAX(b)"};
    text_spec.group_by = {{0}};
    CQueryDataID text_rows;
    Bind(text_rows);
    ASSERT_EQ(text_rows.SetQuery(Block(text_spec)), 0);
    uint64_t text_id = 0;
    for (const auto& cells : input) ASSERT_EQ(Add(text_rows, cells, ++text_id), 0);
    ASSERT_EQ(text_rows.FinishQueryBlock(), 0);
    ASSERT_EQ(text_rows.GetRecordCount(), by_a.size());
    ASSERT_EQ(text_rows.MoveFirst(), 0);
    for (const auto& [key, g] : by_a) {
      const uint64_t* ids = nullptr;
      const ValueCell* row = nullptr;
      ASSERT_EQ(text_rows.NextRow(&ids, &row), 0);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(CompareCellOrder(row[0], key), 0);
      EXPECT_EQ(row[1].Bigint(), g.count);
      const ValueCell null_cell = NullCell();
      EXPECT_EQ(CompareCellOrder(row[2], g.min != nullptr ? *g.min : null_cell), 0) << Short(row[2]);
      EXPECT_EQ(CompareCellOrder(row[3], g.max != nullptr ? *g.max : null_cell), 0) << Short(row[3]);
    }
    // ORDER BY b DESC, a: the reference sorts stably by the same keys.
    std::vector<std::vector<ValueCell>> sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
      if (const int32_t o = CompareCellOrder(x[1], y[1]); o != 0) return o > 0;
      return CompareCellOrder(x[0], y[0]) < 0;
    });
    BlockSpec order_spec;
    order_spec.items = {"b", "a"};
    order_spec.order_by = {{0, kOrderDescending}, {1}};
    // Rows equal on both keys may differ in letter case only: compare the
    // keys under the collation.
    CQueryDataID rows;
    Bind(rows);
    ASSERT_EQ(rows.SetQuery(Block(order_spec)), 0);
    uint64_t id = 0;
    for (const auto& cells : input) ASSERT_EQ(Add(rows, cells, ++id), 0);
    ASSERT_EQ(rows.FinishQueryBlock(), 0);
    ASSERT_EQ(rows.MoveFirst(), 0);
    for (const auto& expected : sorted) {
      const uint64_t* ids = nullptr;
      const ValueCell* row = nullptr;
      ASSERT_EQ(rows.NextRow(&ids, &row), 0);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(CompareCellOrder(row[0], expected[1]), 0);
      EXPECT_EQ(CompareCellOrder(row[1], expected[0]), 0);
    }
  }
}

}  // namespace
}  // namespace trelun
