// Aggregate accumulators stepped row by row through the evaluator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/maps/hash_index.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/tests/exec/exec_fixture.h"
#include "server/system/execute_context.h"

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
    if (const int32_t code = evaluator_.FinishAccumulator(accumulator, evaluator_.scratch); code != 0) {
      return "code " + std::to_string(code);
    }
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
      {"MAX(a)", {BytesCell(ValueType::Varchar, "aaaa", 5), BytesCell(ValueType::Varchar, "b", 2)}, "'b'"},
      // A number against text that is no number compares as numbers: 'b' reads as 0.
      {"MAX(a)", {BytesCell(ValueType::Varchar, "aaaa", 5), BytesCell(ValueType::Varchar, "b", 2), IntCell(1)}, "INT 1"},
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

// Text as a column holds it, with its NUL.
ValueCell Text(const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s) + 1)); }

// GROUP_CONCAT keeps every row's pieces and joins them once the group is
// complete: rows with a NULL expression add nothing, DISTINCT compares the
// values (not their text), ORDER BY sorts by the key's own type.
TEST_F(Aggregates, GroupConcatJoinsThePiecesOfItsRows) {
  const ValueCell n = NullCell();
  struct Case {
    const char* text;
    std::vector<ValueCell> rows;
    const char* result;
  };
  const Case cases[] = {
      {"GROUP_CONCAT(a)", {Text("a"), n, Text("b")}, "'a,b'"},
      {"GROUP_CONCAT(a)", {n, n}, "EMPTY"},
      {"GROUP_CONCAT(a)", {}, "EMPTY"},
      {"GROUP_CONCAT(a, '-', a SEPARATOR '')", {IntCell(1), IntCell(2)}, "'1-12-2'"},
      {"GROUP_CONCAT(a, NULL)", {IntCell(1)}, "EMPTY"},
      {"GROUP_CONCAT(a ORDER BY a)", {IntCell(10), IntCell(9), n, IntCell(100)}, "'9,10,100'"},
      {"GROUP_CONCAT(a ORDER BY a DESC SEPARATOR ' ')", {Text("b"), Text("a"), Text("c")}, "'c b a'"},
      {"GROUP_CONCAT(a ORDER BY 0 - a)", {IntCell(1), IntCell(3), IntCell(2)}, "'3,2,1'"},
      {"GROUP_CONCAT(DISTINCT a)", {IntCell(2), IntCell(1), IntCell(2), IntCell(1)}, "'2,1'"},
      {"GROUP_CONCAT(DISTINCT a ORDER BY a)", {Text("b"), Text("a"), Text("b")}, "'a,b'"},
      {"GROUP_CONCAT(a * 1.5)", {IntCell(1), IntCell(2)}, "'1.5,3.0'"},
      // An empty piece still takes its place between separators.
      {"GROUP_CONCAT(a)", {Text(""), Text("x"), Text("")}, "',x,'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Over(c.text, c.rows), c.result) << c.text;
}

// The text is cut at the statement's group_concat_max_len, on a character
// boundary, and the cut becomes the statement's warning; a text that fits
// leaves no warning.
TEST_F(Aggregates, GroupConcatIsCutAtTheSessionLimit) {
  CExecuteContext context;
  context.group_concat_max_len = 4;
  evaluator_.context = &context;
  const std::vector<ValueCell> numbers = {IntCell(1), IntCell(2), IntCell(3)};
  struct Case {
    const char* text;
    std::vector<ValueCell> rows;
    const char* result;
    bool cut;
  };
  const Case cases[] = {
      {"GROUP_CONCAT(a)", numbers, "'1,2,'", true},
      {"GROUP_CONCAT(a ORDER BY a DESC)", numbers, "'3,2,'", true},
      {"GROUP_CONCAT(DISTINCT a)", numbers, "'1,2,'", true},
      {"GROUP_CONCAT(a SEPARATOR '')", numbers, "'123'", false},
      {"GROUP_CONCAT(a SEPARATOR '')", {IntCell(1), IntCell(2), IntCell(3), IntCell(4)}, "'1234'", false},
      // é is two bytes: the third and fourth byte would split the second.
      {"GROUP_CONCAT(a)", {Text("\xC3\xA9\xC3\xA9"), Text("x")}, "'\xC3\xA9\xC3\xA9'", true},
      {"GROUP_CONCAT(a)", {Text("a\xC3\xA9\xC3\xA9")}, "'a\xC3\xA9'", true},
  };
  for (const Case& c : cases) {
    context.note_code = 0;
    EXPECT_EQ(Over(c.text, c.rows), c.result) << c.text;
    EXPECT_EQ(context.note_code, c.cut ? kGroupConcatCut : 0) << c.text;
  }
  evaluator_.context = nullptr;
}

// The cut warns 1260 naming the first row that did not fit whole, in the
// order the text is joined, once per statement; rows past the limit that
// were never kept count too.
TEST_F(Aggregates, GroupConcatCutWarnsWithTheRowCut) {
  CExecuteContext context;
  context.group_concat_max_len = 4;
  evaluator_.context = &context;
  struct Case {
    const char* text;
    std::vector<ValueCell> rows;
    const char* message;  // "" for no warning
  };
  const Case cases[] = {
      {"GROUP_CONCAT(a)", {IntCell(1), IntCell(2), IntCell(3)}, "Row 3 was cut by GROUP_CONCAT()"},
      {"GROUP_CONCAT(a ORDER BY a DESC)", {IntCell(1), IntCell(222), IntCell(3)}, "Row 2 was cut by GROUP_CONCAT()"},
      {"GROUP_CONCAT(a)", {Text("abcde")}, "Row 1 was cut by GROUP_CONCAT()"},
      {"GROUP_CONCAT(a)", {IntCell(1), IntCell(2)}, ""},
  };
  for (const Case& c : cases) {
    DiagnosticsArea area;
    DiagnosticsScope scope(&area);
    context.note_code = 0;
    (void)Over(c.text, c.rows);
    if (c.message[0] == '\0') {
      EXPECT_EQ(area.condition_count(), 0U) << c.text;
      continue;
    }
    ASSERT_EQ(area.kept(), 1U) << c.text;
    EXPECT_EQ(area.condition(0).code, 1260) << c.text;
    EXPECT_EQ(area.condition(0).Message(), c.message) << c.text;
  }
  evaluator_.context = nullptr;
}

// A long group keeps every row it needs: the pieces move with the buffer
// as it grows.
TEST_F(Aggregates, GroupConcatOverManyRows) {
  std::vector<ValueCell> rows;
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    rows.push_back(IntCell(499 - i));
    expected = std::to_string(499 - i) + (expected.empty() ? "" : ",") + expected;
  }
  CExecuteContext context;
  context.group_concat_max_len = 1 << 20;
  evaluator_.context = &context;
  EXPECT_EQ(Over("GROUP_CONCAT(a ORDER BY a)", rows), "'" + expected + "'");
  evaluator_.context = nullptr;
}

// The values of a row go to a pool emptied after the row; what the
// aggregates gather outlives every row.
TEST_F(Aggregates, WhatTheyGatherOutlivesThePoolOfEachRow) {
  CExecuteContext context;
  context.group_concat_max_len = 1 << 20;
  evaluator_.context = &context;
  CTrelunBufferPoolEx2 row_values{0x1000};
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"SUM(LENGTH(CONCAT(a, REPEAT('x', 100))))", "DEC 1010"},
      {"SUM(a * 1.5)", "DEC 67.5"},
      {"STD(a * 1.5)", "DOUBLE 4.3084219849035215"},
      {"BIT_XOR(a + 1)", "BIGINT 11"},
      {"AVG(CONCAT(a, '.5'))", "DOUBLE 5"},
      {"MAX(CONCAT('k', a, REPEAT('y', 3)))", "'k9yyy'"},
      {"MIN(CONCAT(REPEAT('y', 3), a))", "'yyy0'"},
      {"GROUP_CONCAT(CONCAT('<', a, '>') ORDER BY a DESC SEPARATOR '')", "'<9><8><7><6><5><4><3><2><1><0>'"},
      {"JSON_ARRAYAGG(CONCAT('v', a))", R"('["v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"]')"},
      {"JSON_OBJECTAGG(CONCAT('k', a), a * 2)",
       R"('{"k0": 0, "k1": 2, "k2": 4, "k3": 6, "k4": 8, "k5": 10, "k6": 12, "k7": 14, "k8": 16, "k9": 18}')"},
  };
  for (const Case& c : cases) {
    const uint32_t root = ParseBound(c.text);
    ASSERT_NE(root, 0u) << c.text;
    ValueCell accumulator{};
    for (int i = 0; i < 10; ++i) {
      const RowSlot row = CellRow({IntCell(i)});
      evaluator_.current_row = &row;
      evaluator_.pool = &row_values;
      ASSERT_EQ(evaluator_.EvaluateExpression(root, accumulator), 0) << c.text;
      // Whatever the row left there is overwritten before the next row.
      for (PoolBlock* b = const_cast<PoolBlock*>(row_values.ActiveBlocks()); b != nullptr; b = b->next) {
        std::memset(b->Bytes() + sizeof(PoolBlock), 0x5A, b->capacity - sizeof(PoolBlock));
      }
      row_values.Reset();
    }
    evaluator_.pool = &evaluator_.scratch;
    ASSERT_EQ(evaluator_.FinishAccumulator(accumulator, evaluator_.scratch), 0) << c.text;
    EXPECT_EQ(Show(accumulator), c.result) << c.text;
    accumulator.ReleaseBuffer();
  }
  evaluator_.context = nullptr;
}

}  // namespace
}  // namespace trelun
