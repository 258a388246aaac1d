// A CHECK condition read from its stored text: the refusals of what a
// CHECK may not read, the text SHOW CREATE TABLE writes (which reads back
// as itself), the columns it reads, and its answer on rows of cells.
#include <gtest/gtest.h>


#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/check_condition.h"
#include "server/sql/evaluator/row_slot.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/condition_checker.h"
#include "server/sql/tests/support/check_columns.h"

namespace trelun {
namespace {

TEST(CheckCondition, RefusesWhatACheckMayNotRead) {
  struct Case {
    const char* text;
    int32_t code;
    const char* argument;  // the constraint's name, the function's or the column's
  } const cases[] = {
      {"a > NOW()", kCheckFunctionNotAllowed, "NOW"},
      {"a > now ()", kCheckFunctionNotAllowed, "NOW"},
      {"b < rand()", kCheckFunctionNotAllowed, "RAND"},
      {"a < UNIX_TIMESTAMP()", kCheckFunctionNotAllowed, "UNIX_TIMESTAMP"},
      {"a <> CONNECTION_ID()", kCheckFunctionNotAllowed, "CONNECTION_ID"},
      {"a > CURRENT_DATE", kCheckFunctionNotAllowed, "CURRENT_DATE"},
      {"a > @v", kCheckVariableNotAllowed, "c1"},
      {"a > @@session.sql_mode", kCheckVariableNotAllowed, "c1"},
      {"a IN (SELECT 1)", kCheckSubqueryNotAllowed, "c1"},
      {"EXISTS (select 1)", kCheckSubqueryNotAllowed, "c1"},
      {"c > 0", kCheckUnknownColumn, "c"},
      {"a > 0 AND LENGTH(zz) > 1", kCheckUnknownColumn, "zz"},
      {"", kCreateSyntaxError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CheckCondition condition;
    std::string argument;
    EXPECT_EQ(condition.Prepare("c1", c.text, testing::CheckTableColumn, &argument), c.code);
    EXPECT_EQ(argument, c.argument);
  }
  // Names that only look like those: a quoted word, a column called so.
  CheckCondition condition;
  std::string argument;
  EXPECT_EQ(condition.Prepare("c1", "a <> 'NOW()' AND b <> '@v' AND b <> 'select'", testing::CheckTableColumn, &argument), kOk);
}

TEST(CheckCondition, TextIsWrittenOnceAndReadsBackAsItself) {
  struct Case {
    const char* text;
    const char* shown;
    std::vector<uint8_t> columns;
  } const cases[] = {
      {"a>0", "(`a` > 0)", {1}},
      {"(a > 0)", "(`a` > 0)", {1}},
      {"((a > 0))", "((`a` > 0))", {1}},
      {"A + b < 100", "(`A` + `b` < 100)", {1, 2}},
      {"a > -5 AND b < - 1", "(`a` > -5 AND `b` < -1)", {1, 2}},
      {"a - 5 > b", "(`a` - 5 > `b`)", {1, 2}},
      {"a > - -5", "(`a` > - -5)", {1}},
      {"`odd name` <> 'it''s'", "(`odd name` <> 'it''s')", {3}},
      {"LENGTH(a) < 5 OR (b IS NULL)", "(LENGTH(`a`) < 5 OR (`b` IS NULL))", {1, 2}},
      {"a IN (1,2 ,3)", "(`a` IN (1, 2, 3))", {1}},
      {"a BETWEEN 1 AND 2", "(`a` BETWEEN 1 AND 2)", {1}},
      {"b <> 'x\\'y'", "(`b` <> 'x\\'y')", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CheckCondition condition;
    std::string argument;
    ASSERT_EQ(condition.Prepare("c1", c.text, testing::CheckTableColumn, &argument), kOk) << argument;
    EXPECT_EQ(condition.Text(), c.shown);
    EXPECT_EQ(condition.Columns(), c.columns);
    CheckCondition again;
    ASSERT_EQ(again.Prepare("c1", c.shown, testing::CheckTableColumn, &argument), kOk) << argument;
    EXPECT_EQ(again.Text(), c.shown);
  }
}

// The answer on a row of cell pointers, as INSERT checks its rows: NULL
// gives unknown, never false.
TEST(CheckCondition, AnswersOnARowOfCells) {
  CheckCondition condition;
  std::string argument;
  ASSERT_EQ(condition.Prepare("c1", "a > 0 AND a + b < 10", testing::CheckTableColumn, &argument), kOk);
  struct Case {
    ValueCell a;
    ValueCell b;
    uint8_t answer;
  } const cases[] = {
      {IntCell(1), IntCell(2), kAnswerTrue},
      {IntCell(0), IntCell(2), kAnswerFalse},
      {IntCell(5), IntCell(5), kAnswerFalse},
      {NullCell(), IntCell(2), 2},
      {IntCell(1), NullCell(), 2},
      {IntCell(-1), NullCell(), kAnswerFalse},
  };
  for (const Case& c : cases) {
    const ValueCell* cells[3] = {&c.a, &c.b, nullptr};
    RowSlot row;
    row.kind = RowKind::kCellPointers;
    row.data = cells;
    ConditionChecker checker;
    checker.Init(nullptr, nullptr, &condition.arena(), nullptr, nullptr);
    checker.mode = kCheckReevaluate;
    uint8_t answer = 0xEE;
    ASSERT_EQ(checker.CheckCondition(nullptr, &row, condition.root(), answer), kOk);
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace
}  // namespace trelun
