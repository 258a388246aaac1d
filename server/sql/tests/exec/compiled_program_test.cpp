// Compiled programs against the tree walk: random expressions over random
// rows with NULLs agree exactly; the typed paths meet the values they do
// not cover (overflow, text, NULL, preloaded and withdrawn columns, rows of
// another table); AND and OR stop where their left operand decides; the
// evaluator's entry point builds a program once and
// drops it when the records change under it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/compiled_program.h"
#include "server/sql/evaluator/program_builder.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/tests/exec/exec_fixture.h"
#include "server/sql/tests/support/program_agreement.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

class CompiledPrograms : public testing::ExecFixture {
 protected:
  void SetUp() override {
    ExecFixture::SetUp();
    columns_["d"] = {1, 4};
  }

  std::vector<RowSlot> RandomRows(testing::RandomExpressionWriter& writer, int count) {
    std::vector<RowSlot> rows;
    for (int i = 0; i < count; ++i) rows.push_back(CellRow(writer.Row()));
    return rows;
  }

  // The value the compiled program of `text` gives over `row`, checked
  // against the walk's.
  std::string Compiled(const std::string& text, const RowSlot& row) {
    const uint32_t root = ParseBound(text);
    if (root == 0) return "parse error";
    CompiledProgram program;
    if (!BuildProgram(evaluator_, root, program)) return "not compiled";
    evaluator_.current_row = &row;
    ValueCell tree{};
    ValueCell compiled{};
    evaluator_.programs.enabled = false;
    const int32_t tree_code = evaluator_.EvaluateTree(root, tree);
    evaluator_.programs.enabled = true;
    const int32_t code = program.Run(evaluator_, compiled);
    EXPECT_TRUE(testing::SameResult(tree_code, tree, code, compiled)) << text;
    const std::string shown = code == 0 ? Show(compiled) : "code " + std::to_string(code);
    tree.ReleaseBuffer();
    compiled.ReleaseBuffer();
    return shown;
  }

  // The operand record of the column on the left of the root's operator.
  uint8_t* LeftColumn(uint32_t root) {
    const auto n = LoadRecord<ExprNodeRecord>(RecordAddress(arena_, root));
    return RecordAddress(arena_, n.left);
  }
};

TEST_F(CompiledPrograms, RandomExpressionsAgreeWithTheTreeOverRandomRows) {
  int compiled = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    testing::RandomExpressionWriter writer([&](uint32_t n) { return static_cast<uint32_t>(random() % n); });
    const std::string text = writer.Expression(1 + static_cast<int>(seed % 4));
    const std::vector<RowSlot> rows = RandomRows(writer, 30);
    const uint32_t root = ParseBound(text);
    if (root == 0) continue;
    std::string detail;
    const int differs = testing::CompareProgramWithTree(evaluator_, root, rows, &detail);
    EXPECT_LT(differs, 0) << "seed " << seed << ": " << text << " at row " << differs << ", " << detail;
    compiled += differs == -1;
  }
  // The generator's expressions are mostly operators: most compile.
  EXPECT_GT(compiled, 200);
}

// The checker reaches programs through the evaluator's entry point: the
// same conditions answer alike with programs and without.
TEST_F(CompiledPrograms, ConditionsAnswerAlikeWithAndWithoutPrograms) {
  const PlanStepView step{1, 1, 0};
  int parsed = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 random(seed);
    testing::RandomExpressionWriter writer([&](uint32_t n) { return static_cast<uint32_t>(random() % n); });
    const std::string text = writer.Expression(1 + static_cast<int>(seed % 3));
    const std::vector<RowSlot> rows = RandomRows(writer, 12);
    if (ParseWhere(text) != 0) continue;
    ++parsed;
    testing::ColumnNameBinder(arena_, columns_).Condition(1, context_.root);
    const uint32_t root = context_.root;
    ConditionChecker compiled;
    ConditionChecker walked;
    compiled.Init(&services_, nullptr, &arena_, nullptr, nullptr);
    walked.Init(&services_, nullptr, &arena_, nullptr, nullptr);
    walked.evaluator.programs.enabled = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      uint8_t with = 0xEE;
      uint8_t without = 0xEE;
      const int32_t code_with = compiled.CheckCondition(&step, &rows[i], root, with);
      const int32_t code_without = walked.CheckCondition(&step, &rows[i], root, without);
      EXPECT_EQ(code_with, code_without) << "seed " << seed << ": " << text << " row " << i;
      EXPECT_EQ(with, without) << "seed " << seed << ": " << text << " row " << i;
    }
  }
  EXPECT_GT(parsed, 100) << "the generator's expressions are conditions as well";
}

TEST_F(CompiledPrograms, TypedPathsGiveWayWhereTheirTypesEnd) {
  const RowSlot row = CellRow({IntCell(7), BigintCell(INT64_MAX), BytesCell(ValueType::Varchar, "Abc", 4),
                               NullCell()});
  const RowSlot texts = CellRow({BytesCell(ValueType::Varchar, "12", 3), DoubleCell(2.5, ValueType::Double),
                                 BytesCell(ValueType::Varchar, "\303\241bc", 5), IntCell(1)});
  struct Case {
    const char* text;
    const RowSlot* row;
    const char* value;
  };
  const Case cases[] = {
      {"a + b > 0", &row, "code 1803"},           // the sum leaves BIGINT
      {"(a - 8) * b < 0", &row, "INT 1"},
      {"a * b * 2 > 0", &row, "code 1803"},       // a product out of range fails, as the walk's
      {"a + 1 = 8 AND d IS NULL", &row, "INT 1"},
      {"a + 1 = 8 AND d > 0", &row, "NULL"},
      {"a > 100 AND d > 0", &row, "INT 0"},
      {"d > 0 OR a = 7", &row, "INT 1"},
      {"c LIKE 'ab%'", &row, "INT 1"},             // letter case folded
      {"c NOT LIKE 'ab%'", &row, "INT 0"},
      {"c LIKE 'abc'", &row, "INT 1"},
      {"c LIKE 'b%'", &row, "INT 0"},
      {"c LIKE 'ab%'", &texts, "INT 0"},           // a multi-byte first letter
      {"a LIKE '1%'", &texts, "INT 1"},            // text in a column the integer path reads
      {"a + 1 > 12", &texts, "INT 1"},             // numeric text through the general operator
      {"b * 2 = 5", &texts, "INT 1"},
      {"d + a", &texts, "DOUBLE 13"},
      {"c = 'ÁBC'", &texts, "INT 0"},
      {"3 <= 'abc'", &row, "INT 0"},
      {"'abc' = 0", &row, "INT 1"},
      {"a > 'abc'", &row, "INT 1"},
      {"c = 0", &row, "INT 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compiled(c.text, *c.row), c.value) << c.text;
}

// FALSE AND x is 0 and TRUE OR x is 1 whatever x would give, as MySQL
// reads them: x is not evaluated, so its error never comes (the walk and
// the program alike; both evaluated x before). NULL and a left that does
// not decide go on to x.
TEST_F(CompiledPrograms, AndAndOrStopAtALeftOperandThatDecides) {
  const RowSlot row = CellRow({IntCell(7), BigintCell(INT64_MAX), BytesCell(ValueType::Varchar, "Abc", 4),
                               NullCell()});
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {"a > 100 AND a + b > 0", "INT 0"},
      {"a = 7 OR a * b * 2 > 0", "INT 1"},
      {"(a > 100 AND a + b > 0) OR c LIKE 'ab%'", "INT 1"},
      {"a > 100 AND (a + b > 0 OR c LIKE 'ab%')", "INT 0"},
      {"a = 7 AND a + b > 0", "code 1803"},
      {"a > 100 OR a + b > 0", "code 1803"},
      {"d > 0 AND a + b > 0", "code 1803"},  // NULL decides nothing
      {"d > 0 OR a + b > 0", "code 1803"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compiled(c.text, row), c.value) << c.text;
}

TEST_F(CompiledPrograms, PreloadedWithdrawnAndOtherTablesColumnsAreReadAsTheTreeReadsThem) {
  const uint32_t root = ParseBound("a + 1");
  CompiledProgram program;
  ASSERT_TRUE(BuildProgram(evaluator_, root, program));
  const RowSlot row = CellRow({IntCell(4)});
  evaluator_.current_row = &row;
  ValueCell out{};
  ASSERT_EQ(program.Run(evaluator_, out), 0);
  EXPECT_EQ(Show(out), "BIGINT 5");
  // Withdrawn: not decidable yet, whatever the row holds.
  StorePreloadedOffset(LeftColumn(root), kPreloadWithdrawn);
  ASSERT_EQ(program.Run(evaluator_, out), 0);
  EXPECT_EQ(Show(out), "marker 50");
  StorePreloadedOffset(LeftColumn(root), kNotPreloaded);
  // A step of another table's join position: the column is not read yet.
  const PlanStepView other{2, 1, 0};
  evaluator_.plan_step = &other;
  ASSERT_EQ(program.Run(evaluator_, out), 0);
  EXPECT_EQ(Show(out), "marker 50");
  evaluator_.plan_step = nullptr;
  // A column past the row's cells fails as the walk does.
  const int32_t no_cells = 0;
  RowSlot short_row;
  short_row.kind = RowKind::kCountedCells;
  short_row.data = &no_cells;
  evaluator_.current_row = &short_row;
  EXPECT_EQ(program.Run(evaluator_, out), kInvalidRecordType);
  evaluator_.current_row = nullptr;
  ASSERT_EQ(program.Run(evaluator_, out), 0);
  EXPECT_EQ(Show(out), "marker 50");
}

TEST_F(CompiledPrograms, EntryPointBuildsOnceAndRebuildsWhenTheRecordChanges) {
  const uint32_t root = ParseBound("a > 5");
  const RowSlot row = CellRow({IntCell(7)});
  evaluator_.current_row = &row;
  for (int i = 0; i < 3; ++i) {
    ValueCell out{};
    ASSERT_EQ(evaluator_.EvaluateExpression(root, out), 0);
    EXPECT_EQ(Show(out), "INT 1") << "evaluation " << i;
  }
  // The statement's record now says a < 5: the program built from "a > 5"
  // is not used again.
  uint8_t* place = RecordAddress(arena_, root);
  place[offsetof(ExprNodeRecord, op)] = 24;
  for (int i = 0; i < 3; ++i) {
    ValueCell out{};
    ASSERT_EQ(evaluator_.EvaluateExpression(root, out), 0);
    EXPECT_EQ(Show(out), "INT 0") << "evaluation " << i << " after the change";
  }
}

TEST_F(CompiledPrograms, AnotherExecutionContextGetsProgramsOfItsOwn) {
  const uint32_t root = ParseBound("a + 1 > 5");
  const RowSlot row = CellRow({IntCell(5)});
  evaluator_.current_row = &row;
  CExecuteContext first;
  CExecuteContext second;
  evaluator_.context = &first;
  for (int i = 0; i < 3; ++i) {
    ValueCell out{};
    ASSERT_EQ(evaluator_.EvaluateExpression(root, out), 0);
    EXPECT_EQ(Show(out), "INT 1");
  }
  // Another statement's records where the old ones were: the root is the
  // same, the sum below it is now a difference.
  const auto n = LoadRecord<ExprNodeRecord>(RecordAddress(arena_, root));
  RecordAddress(arena_, n.left)[offsetof(ExprNodeRecord, op)] = 2;
  evaluator_.context = &second;
  for (int i = 0; i < 3; ++i) {
    ValueCell out{};
    ASSERT_EQ(evaluator_.EvaluateExpression(root, out), 0);
    EXPECT_EQ(Show(out), "INT 0") << "evaluation " << i << " in the second context";
  }
  evaluator_.context = nullptr;
}

TEST_F(CompiledPrograms, OnlyTreesThatSaveWorkAreCompiled) {
  CompiledProgram lone_column;
  EXPECT_FALSE(BuildProgram(evaluator_, ParseBound("SUM(a)"), lone_column)) << "an aggregate stays a walk";
  CompiledProgram literal;
  EXPECT_FALSE(BuildProgram(evaluator_, ParseBound("'abc'"), literal));
  CompiledProgram sum;
  EXPECT_TRUE(BuildProgram(evaluator_, ParseBound("a + 1"), sum));
}

}  // namespace
}  // namespace trelun
