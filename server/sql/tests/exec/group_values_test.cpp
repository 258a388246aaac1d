// The first pass of a grouped query: plain operands and aggregate
// accumulators gathered into a group's slots, row after row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun {
namespace {

class GroupValues : public testing::ExecFixture {
 protected:
  static std::string ShowSlot(const ValueCell& c) { return c.type == kAggregatePlaceholder ? "placeholder" : Show(c); }

  // Gathers the item `text` over rows of (a, b) into `room` slots of one
  // group: the filled slots, then the result of the last row.
  std::string Gather(const std::string& text, const std::vector<std::vector<ValueCell>>& rows, uint32_t room = 6) {
    const uint32_t root = ParseBound(text);
    EXPECT_NE(root, 0u) << text;
    std::vector<ValueCell> cells(room);
    ValueCell result{};
    std::string shown;
    uint32_t filled = 0;
    for (const std::vector<ValueCell>& values : rows) {
      const RowSlot row = CellRow(values);
      evaluator_.current_row = &row;
      GroupSlots slots{cells.data(), room, 0};
      const int32_t code = evaluator_.CollectGroupValues(root, slots, result);
      if (code != 0) shown = "code " + std::to_string(code);
      filled = slots.position;
    }
    if (shown.empty()) {
      for (uint32_t k = 0; k < filled; ++k) shown += ShowSlot(cells[k]) + " | ";
      shown += "-> " + ShowSlot(result);
    }
    for (ValueCell& c : cells) c.ReleaseBuffer();
    result.ReleaseBuffer();
    return shown;
  }
};

TEST_F(GroupValues, SlotsInThePlannersOrder) {
  const ValueCell n = NullCell();
  const auto text = [](const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(strlen(s)) + 1); };
  struct Case {
    const char* item;
    std::vector<std::vector<ValueCell>> rows;
    const char* gathered;
  };
  const Case cases[] = {
      // Plain operands keep the group's last value, aggregates accumulate.
      {"a + SUM(b)", {{IntCell(1), IntCell(2)}, {IntCell(1), IntCell(3)}}, "INT 1 | INT 3 | DEC 5 | -> placeholder"},
      {"COUNT(*)", {{n, n}, {n, n}}, "marker 19 | BIGINT 2 | -> placeholder"},
      // The plain operands of an aggregate's argument take slots before it.
      {"SUM(a + b)", {{IntCell(1), IntCell(2)}, {IntCell(3), IntCell(4)}}, "INT 3 | INT 4 | DEC 10 | -> placeholder"},
      // An aggregate under another call is stepped in its own slot.
      {"ABS(SUM(b)) * a", {{IntCell(2), IntCell(-5)}}, "INT -5 | DEC -5 | INT 2 | -> placeholder"},
      // All NULL: the extremes are NULL, not empty.
      {"MIN(b)", {{n, n}, {n, n}}, "NULL | NULL | -> placeholder"},
      {"a * 2", {{IntCell(3), n}}, "INT 3 | INT 2 | -> BIGINT 6"},
      {"UPPER(a)", {{text("kiwi"), n}}, "'kiwi' | -> 'KIWI'"},
      {"b IN (1, 2)", {{n, IntCell(2)}}, "INT 2 | -> INT 1"},
      // Text averages as the aggregate does anywhere else.
      {"AVG(b)", {{n, text("3")}, {n, text("5")}}, "'5' | DOUBLE 8 | -> placeholder"},
      {"SUM(DISTINCT b)", {{n, IntCell(1)}}, "code 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(Gather(c.item, c.rows), c.gathered) << c.item;
  EXPECT_EQ(Gather("a + SUM(b)", {{IntCell(1), IntCell(2)}}, 2), "code 1533");
}

TEST_F(GroupValues, TextOutlivesItsRow) {
  const uint32_t root = ParseBound("CONCAT(a, MAX(b))");
  ValueCell cells[3] = {};
  ValueCell result{};
  std::string a = "pear";
  std::string b = "fig";
  const RowSlot row = CellRow({BytesCell(ValueType::Varchar, a.c_str(), 4), BytesCell(ValueType::Varchar, b.c_str(), 3)});
  evaluator_.current_row = &row;
  GroupSlots slots{cells, 3, 0};
  ASSERT_EQ(evaluator_.CollectGroupValues(root, slots, result), 0);
  a.assign("XXXX");
  b.assign("YYY");
  EXPECT_EQ(Show(cells[0]), "'pear'");
  EXPECT_EQ(Show(cells[1]), "'fig'");
  EXPECT_EQ(Show(cells[2]), "'fig'");
  for (ValueCell& c : cells) c.ReleaseBuffer();
}

TEST_F(GroupValues, SkippedNodesAndTheEmptyItem) {
  const uint32_t root = ParseBound("a + SUM(b)");
  const RowSlot row = CellRow({IntCell(1), IntCell(2)});
  evaluator_.current_row = &row;
  ValueCell cells[3] = {};
  ValueCell result = IntCell(9);
  GroupSlots slots{cells, 3, 0};
  evaluator_.skip_nodes = &root;
  evaluator_.skip_count = 1;
  ASSERT_EQ(evaluator_.CollectGroupValues(root, slots, result), 0);
  EXPECT_EQ(slots.position, 0u);
  EXPECT_EQ(Show(result), "INT 9");
  ASSERT_EQ(evaluator_.CollectGroupValues(0, slots, result), 0);
  EXPECT_EQ(Show(result), "INT 1");
}

}  // namespace
}  // namespace trelun
