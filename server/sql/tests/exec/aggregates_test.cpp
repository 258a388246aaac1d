// Aggregate accumulators stepped row by row through the evaluator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/maps/hash_index.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/operators/value_into.h"
#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun {
namespace {

class Aggregates : public testing::ExecFixture {
 protected:
  // Steps the aggregate of `text` over column a of each row and finishes it
  // as a grouped result would.
  std::string Over(const std::string& text, const std::vector<ValueCell>& values, int32_t* code_out = nullptr) {
    const uint32_t root = ParseBound(text);
    EXPECT_NE(root, 0u) << text;
    ValueCell accumulator{};
    for (const ValueCell& v : values) {
      const RowSlot row = CellRow({v});
      evaluator_.current_row = &row;
      const int32_t code = evaluator_.EvaluateExpression(root, accumulator);
      if (code_out != nullptr) *code_out = code;
      if (code != 0) return "code " + std::to_string(code);
    }
    FinishAverage(accumulator, evaluator_.scratch);
    const std::string shown = Show(accumulator);
    accumulator.ReleaseBuffer();
    return shown;
  }
};

TEST_F(Aggregates, StepsAndResultTypes) {
  const ValueCell n = NullCell();
  const ValueCell big = BigintCell(INT64_MAX);
  struct Case {
    const char* text;
    std::vector<ValueCell> rows;
    const char* result;
  };
  const Case cases[] = {
      {"COUNT(a)", {n, n, n}, "BIGINT 0"},
      {"COUNT(a)", {IntCell(1), n, IntCell(3)}, "BIGINT 2"},
      {"COUNT(*)", {n, n}, "BIGINT 2"},
      {"SUM(a)", {IntCell(1), IntCell(2)}, "DEC 3"},
      {"SUM(a)", {n, n}, "EMPTY"},
      {"SUM(a)", {big, big, IntCell(2)}, "DEC 18446744073709551616"},
      {"SUM(a)", {DoubleCell(1.5, ValueType::Double), DoubleCell(1.0, ValueType::Double)}, "DOUBLE 2.5"},
      {"AVG(a)", {}, "EMPTY"},
      {"AVG(a)", {IntCell(1), IntCell(2), n}, "DEC 1.5000"},
      {"MIN(a)", {IntCell(5), n, IntCell(-2), IntCell(7)}, "INT -2"},
      {"MAX(a)", {BytesCell(ValueType::Varchar, "b", 2), BytesCell(ValueType::Varchar, "C", 2)}, "'C'"},
      {"MAX(a)", {n}, "EMPTY"},
      {"MAX(a)", {BytesCell(ValueType::Varchar, "aaaa", 5), BytesCell(ValueType::Varchar, "b", 2), IntCell(1)}, "'b'"},
      {"MIN(a)", {BytesCell(ValueType::Varchar, "b", 2), BytesCell(ValueType::Varchar, "aaaa", 5)}, "'aaaa'"},
      {"BIT_OR(a)", {IntCell(1), IntCell(4)}, "BIGINT 5"},
      {"BIT_AND(a)", {IntCell(7), IntCell(12)}, "BIGINT 4"},
      {"BIT_XOR(a)", {IntCell(7), IntCell(2)}, "BIGINT 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Over(c.text, c.rows), c.result) << c.text;
}

TEST_F(Aggregates, MaxKeepsItsTextAfterTheRowIsGone) {
  const uint32_t root = ParseBound("MAX(a)");
  ValueCell accumulator{};
  {
    std::string text = "zebra";
    const RowSlot row = CellRow({BytesCell(ValueType::Varchar, text.c_str(), 6)});
    evaluator_.current_row = &row;
    ASSERT_EQ(evaluator_.EvaluateExpression(root, accumulator), 0);
    text.assign("XXXXX");
  }
  EXPECT_EQ(Show(accumulator), "'zebra'");
  accumulator.ReleaseBuffer();
}

TEST_F(Aggregates, DistinctNeedsSets) {
  int32_t code = 0;
  EXPECT_EQ(Over("COUNT(DISTINCT a)", {IntCell(1)}, &code), "code 4");
  CHashIndex sets;
  evaluator_.distinct_sets = &sets;
  EXPECT_EQ(Over("COUNT(DISTINCT a)", {IntCell(1)}), "code 78");
  ASSERT_EQ(sets.Init(1), 0);
  EXPECT_EQ(Over("SUM(DISTINCT a)", {IntCell(2), IntCell(2), IntCell(3), NullCell()}), "DEC 5");
}

TEST_F(Aggregates, FoldingDefersAggregates) {
  evaluator_.folding = true;
  EXPECT_EQ(Eval("SUM(1)"), "marker 50");
  EXPECT_EQ(Eval("COUNT(1) + 1"), "marker 50");
}

// GROUP_CONCAT parses, but its pieces are not joined yet: stepping it says
// so rather than giving a value.
TEST_F(Aggregates, GroupConcatIsNotSteppedYet) {
  for (const char* text : {"GROUP_CONCAT(a)", "GROUP_CONCAT(DISTINCT a, a ORDER BY a DESC SEPARATOR ';')"}) {
    EXPECT_EQ(Over(text, {IntCell(1), NullCell()}), "code 99") << text;
  }
}

}  // namespace
}  // namespace trelun
