// CASE, IF, CAST and date arithmetic with conditions, evaluated as the
// executor evaluates select items: conditions inside the branches, nested
// CASEs, CASE as an operand, INTERVAL on either side of + and -.
#include <gtest/gtest.h>

#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun {
namespace {

class ControlFlowEval : public testing::ExecFixture {};

struct Case {
  const char* text;
  const char* value;
};

TEST_F(ControlFlowEval, BranchesWithConditions) {
  const Case cases[] = {
      {"CASE WHEN 1 = 0 THEN 'a' WHEN 2 = 2 THEN 'b' END", "'b'"},
      {"CASE WHEN 1 = 0 THEN 'a' END", "NULL"},
      {"CASE WHEN NULL = 1 THEN 'a' ELSE 'b' END", "'b'"},
      {"CASE WHEN (1 = 1) THEN (CASE 3 WHEN 3 THEN 30 END) END + 1", "BIGINT 31"},
      {"1 + CASE WHEN 1 > 2 THEN 2 ELSE 5 END", "BIGINT 6"},
      {"IF(2 > 1, 'yes', 'no')", "'yes'"},
      {"IF(1 IN (2, 3), 1, 2.50)", "DEC 2.50"},
      {"COALESCE(NULL, 1 < 2)", "INT 1"},
      {"CAST(1 = 1 AS CHAR)", "'1'"},
      {"DATE '2020-01-31' + INTERVAL 1 MONTH", "type 12 2020-02-29"},
      {"INTERVAL 1 DAY + DATE '2020-12-31'", "type 12 2021-01-01"},
      {"'2020-03-01' - INTERVAL 1 DAY", "'2020-02-29'"},  // a date text moves into text
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

// Only the branch a choice takes runs: an error of a branch passed over
// (DOUBLE out of range, 1800) never reaches the caller, a chosen one does;
// the result's type still counts every result (2.50 makes 1 a DECIMAL of
// scale 2).
TEST_F(ControlFlowEval, OnlyTheChosenBranchRuns) {
  const Case cases[] = {
      {"CASE WHEN 1 THEN 1 ELSE POW(10, 1000) END", "INT 1"},
      {"CASE WHEN 0 THEN POW(10, 1000) WHEN 1 THEN 2 ELSE POW(10, 1000) END", "INT 2"},
      {"CASE WHEN 1 THEN 3 WHEN POW(10, 1000) THEN 4 END", "INT 3"},
      {"CASE 2 WHEN 1 THEN POW(10, 1000) WHEN 2 THEN 5 WHEN POW(10, 1000) THEN 6 END", "INT 5"},
      {"CASE 9 WHEN 1 THEN POW(10, 1000) ELSE 7 END", "INT 7"},
      {"CASE WHEN 0 THEN 1 ELSE POW(10, 1000) END", "code 1800"},
      {"CASE WHEN POW(10, 1000) THEN 1 END", "code 1800"},
      {"IF(1, 1, POW(10, 1000))", "INT 1"},
      {"IF(0, POW(10, 1000), 'b')", "'b'"},
      {"IF(0, 1, POW(10, 1000))", "code 1800"},
      {"IF(1, 1, 2.50)", "DEC 1.00"},
      {"IF(1, 1, 2.50 + POW(10, 1000))", "INT 1"},
      {"IFNULL(1, POW(10, 1000))", "INT 1"},
      {"IFNULL(NULL, POW(10, 1000))", "code 1800"},
      {"COALESCE(1, POW(10, 1000), POW(10, 1000))", "INT 1"},
      {"COALESCE(NULL, NULL, 3, POW(10, 1000))", "INT 3"},
      {"COALESCE(NULL, POW(10, 1000))", "code 1800"},
      {"CASE WHEN 1 THEN 1 ELSE 2.5 END", "DEC 1.0"},
      {"COALESCE(NULL, 2, 3.5)", "DEC 2.0"},
      {"IF(1, IF(0, POW(10, 1000), 8), POW(10, 1000))", "INT 8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

// A variable assignment in a branch passed over never happens.
TEST_F(ControlFlowEval, ABranchPassedOverAssignsNothing) {
  EXPECT_EQ(Eval("@v := 1"), "INT 1");
  EXPECT_EQ(Eval("IF(1, 2, @v := 5)"), "INT 2");
  EXPECT_EQ(Eval("CASE WHEN 1 THEN 3 WHEN (@v := 6) THEN 4 ELSE @v := 7 END"), "INT 3");
  EXPECT_EQ(Eval("COALESCE(4, @v := 8)"), "INT 4");
  EXPECT_EQ(Eval("@v"), "INT 1");
  EXPECT_EQ(Eval("IF(0, 2, @v := 9)"), "INT 9");
  EXPECT_EQ(Eval("@v"), "INT 9");
}

// Calls of many arguments (a CASE of four WHENs has nine, more than a call
// keeps on its frame) evaluated again and again, as on row after row, take
// their argument cells once: the pool the values go to does not grow.
TEST_F(ControlFlowEval, CallsOfManyArgumentsTakeNoMemoryPerEvaluation) {
  const uint32_t root = ParseBound(
      "CASE WHEN 1 = 0 THEN 1 WHEN 2 = 0 THEN 2 WHEN 3 = 0 THEN 3 WHEN 4 = 4 THEN "
      "COALESCE(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, GREATEST(1, 2, 3, 4, 5, 6, 7, 8, 9)) END");
  ASSERT_NE(root, 0u);
  const auto bytes_taken = [this] {
    uint64_t n = 0;
    for (const PoolBlock* b = evaluator_.scratch.ActiveBlocks(); b != nullptr; b = b->next) n += b->used;
    for (const PoolBlock* b = evaluator_.scratch.RetiredBlocks(); b != nullptr; b = b->next) n += b->used;
    return n;
  };
  uint64_t after_first = 0;
  for (int row = 0; row < 1000; ++row) {
    ValueCell out{};
    ASSERT_EQ(evaluator_.EvaluateExpression(root, out), 0);
    ASSERT_EQ(Show(out), "INT 9");
    if (row == 0) after_first = bytes_taken();
  }
  EXPECT_EQ(bytes_taken(), after_first);
}

}  // namespace
}  // namespace trelun
