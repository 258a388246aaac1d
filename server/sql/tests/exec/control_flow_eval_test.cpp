// CASE, IF, CAST and date arithmetic with conditions, evaluated as the
// executor evaluates select items: conditions inside the branches, nested
// CASEs, CASE as an operand, INTERVAL on either side of + and -.
#include <gtest/gtest.h>

#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun {
namespace {

class ControlFlowEval : public testing::ExecFixture {};

TEST_F(ControlFlowEval, BranchesWithConditions) {
  struct Case {
    const char* text;
    const char* value;
  };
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

}  // namespace
}  // namespace trelun
