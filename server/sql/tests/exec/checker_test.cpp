// The condition checker: answers of predicates and trees, steps of a join,
// cached answers, preloaded columns.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun {
namespace {

class Checker : public testing::ExecFixture {
 protected:
  void SetUp() override {
    ExecFixture::SetUp();
    checker_.Init(&services_, nullptr, &arena_, nullptr, table_map_);
  }

  void Collect(uint8_t kind, uint32_t handle, std::vector<uint32_t>& out) {
    if (kind >= 2 || handle == 0) return;
    if (kind == 0) return out.push_back(handle);
    const CondNodeRecord n = CondNode(handle);
    Collect(n.left_kind, n.left, out);
    Collect(n.right_kind, n.right, out);
  }

  // The predicates of the condition in order, each given its join step.
  void SetPositions(uint32_t root, const std::vector<uint8_t>& positions) {
    std::vector<uint32_t> predicates;
    Collect(1, root, predicates);
    ASSERT_EQ(predicates.size(), positions.size());
    for (size_t k = 0; k < predicates.size(); ++k) At(predicates[k])[kPredicateJoinPosition] = positions[k];
  }

  uint8_t Check(uint32_t root, const PlanStepView* step, const RowSlot* row, int32_t expected_code = 0) {
    uint8_t answer = 0xEE;
    EXPECT_EQ(checker_.CheckCondition(step, row, root, answer), expected_code);
    return answer;
  }

  // Table 1 in slot 1, table 2 in slot 2.
  uint8_t table_map_[2] = {1, 2};
  ConditionChecker checker_;
};

TEST_F(Checker, AnswersOnOneRow) {
  const RowSlot row = CellRow({IntCell(1), IntCell(2), NullCell()});
  struct Case {
    const char* condition;
    uint8_t answer;
  };
  const Case cases[] = {
      {"a = 1", 1},
      {"a = 2", 0},
      {"c = 1", 2},
      {"NOT (NULL = 1)", 0},  // decided while parsing: no row passes
      {"NOT (c = 1)", 2},
      {"c <=> NULL", 1},
      {"c IS NULL", 1},
      {"c IS NOT NULL", 0},
      {"a IS NULL", 0},
      {"(a, b) = (1, 2)", 1},
      {"(a, b) = (1, 3)", 0},
      {"(c, b) = (1, 3)", 0},
      {"(c, b) = (1, 2)", 2},
      {"(a, b) < (1, 3)", 1},
      {"a IN (3, 1)", 1},
      {"a NOT IN (3, 1)", 0},
      {"b NOT IN (1, NULL)", 2},
      {"b IN (1, NULL)", 2},
      {"c IN (1, 2)", 2},
      {"a BETWEEN 0 AND 5", 1},
      {"b BETWEEN 3 AND c", 0},
      {"NOT (b BETWEEN 3 AND c)", 1},
      {"b BETWEEN 0 AND c", 2},
      {"a = 1 XOR c = 1", 2},
      {"a = 1 XOR b = 1", 1},
      {"a = 1 XOR b = 2", 0},
      {"c = 1 OR a = 1", 1},
      {"c = 1 AND a = 2", 0},
      {"c = 1 OR a = 2", 2},
      {"a", 1},
      {"c", 2},
      {"'abc' LIKE 'A%'", 1},
      {"c LIKE 'A%'", 2},
  };
  for (const Case& c : cases) {
    const uint32_t root = ParseCondition(c.condition);
    EXPECT_EQ(Check(root, nullptr, &row), c.answer) << c.condition;
  }
}

TEST_F(Checker, RowsOfDifferentLengthsAreRefused) {
  const RowSlot row = CellRow({IntCell(1), IntCell(2)});
  Check(ParseCondition("(a, b) = (1)"), nullptr, &row, kOperandColumnCount);
  Check(ParseCondition("(a, b) = (1, 2, 3)"), nullptr, &row, kOperandColumnCount);
  Check(ParseCondition("(a, b) IN ((1, 2), (1, 2, 3))"), nullptr, &row, kOperandColumnCount);
  Check(ParseCondition("ROW(a, b) IN ((1, 2, 3))"), nullptr, &row, kOperandColumnCount);
}

// A row in parentheses of its own is one member: both sides must nest alike.
TEST_F(Checker, NestedRowsCompareMemberByMember) {
  const RowSlot row = CellRow({IntCell(1), IntCell(2)});
  Check(ParseCondition("((a, b), 3) = (1, 2, 3)"), nullptr, &row, kOperandColumnCount);
  Check(ParseCondition("(a, (b, 3)) = ((1, 2), 3)"), nullptr, &row, kOperandColumnCount);
  EXPECT_EQ(Check(ParseCondition("((a, b), 3) = ((1, 2), 3)"), nullptr, &row), 1);
  EXPECT_EQ(Check(ParseCondition("(a, (b, 3)) = (1, (2, 4))"), nullptr, &row), 0);
}

TEST_F(Checker, RowConstructorsWithTheirKeyword) {
  const RowSlot row = CellRow({IntCell(1), IntCell(2)});
  EXPECT_EQ(Check(ParseCondition("ROW(a, b) = ROW(1, 2)"), nullptr, &row), 1);
  EXPECT_EQ(Check(ParseCondition("ROW(a, b) IN ((3, 4), ROW(1, 2))"), nullptr, &row), 1);
  EXPECT_EQ(Check(ParseCondition("(a, b) NOT IN (ROW(1, 2))"), nullptr, &row), 0);
  EXPECT_EQ(Check(ParseCondition("ROW(a, b) > (1, 1)"), nullptr, &row), 1);
}

TEST_F(Checker, StepsOfAJoin) {
  // a on table 1 (step 1), x on table 2 joined at step 2.
  const RowSlot first = CellRow({IntCell(1)});
  const RowSlot other = CellRow({IntCell(5)});
  const PlanStepView step1{1, 1, 0};
  struct Case {
    const char* condition;
    uint8_t at_step1_a1;
    uint8_t at_step1_a5;
  };
  const Case cases[] = {
      {"a = 1 AND x = 2", 4, 0},
      {"a = 1 OR x = 2", 1, 4},
      {"NOT (a = 1 AND x = 2)", 4, 1},
  };
  for (const Case& c : cases) {
    const uint32_t root = ParseCondition(c.condition);
    SetPositions(root, {1, 2});
    EXPECT_EQ(Check(root, &step1, &first), c.at_step1_a1) << c.condition;
    EXPECT_EQ(Check(root, &step1, &other), c.at_step1_a5) << c.condition;
  }
}

TEST_F(Checker, CachedAnswersReusedLaterAndEvaluatedAgainInModeTwo) {
  const uint32_t root = ParseCondition("a = 1 AND x = 2");
  SetPositions(root, {1, 2});
  const uint32_t column_a = Node(Predicate(CondNode(root).left).left).left;
  const PlanStepView step1{1, 1, 0};
  const PlanStepView step2{2, 2, 0};
  const RowSlot first = CellRow({IntCell(1)});
  const RowSlot second = CellRow({IntCell(2)});
  ASSERT_EQ(checker_.LoadFieldValues(step1, &first, 1, &column_a, 1), 0);
  EXPECT_EQ(Check(root, &step1, &first), 4);
  EXPECT_EQ(Check(root, &step2, &second), 1);
  // a's preloaded value changes; the cached answer of a = 1 still serves
  // step 2 until mode 2 asks for it again.
  const RowSlot changed = CellRow({IntCell(9)});
  ASSERT_EQ(checker_.LoadFieldValues(step1, &changed, 1, &column_a, 1), 0);
  EXPECT_EQ(Check(root, &step2, &second), 1);
  checker_.mode = kCheckReevaluate;
  EXPECT_EQ(Check(root, &step2, &second), 0);
}

TEST_F(Checker, PreChecksBeforeTheRowsOfAStep) {
  ASSERT_EQ(Eval("@v := 3"), "INT 3");
  const PlanStepView step1{1, 1, 0};
  struct Case {
    const char* condition;
    std::vector<uint8_t> positions;
    bool evaluate;
    uint8_t query_level;
    uint8_t answer;
  };
  const Case cases[] = {
      {"a = 1 AND x = 2", {1, 2}, true, 0, 4},     // a has no row yet: rejects nothing
      {"a = 1 AND x = 2", {1, 2}, false, 0, 4},
      {"@v = 4 AND a = 1", {1, 1}, true, 0, 0},
      {"@v = 4 AND a = 1", {1, 1}, false, 0, 4},
      {"@v = 3 OR x = 1", {1, 2}, true, 0, 1},
      {"@w = 3 AND a = 1", {1, 1}, true, 0, 2},    // @w is NULL
      {"a = 1", {1}, true, 2, 3},                  // read from an inner level: an outer value
      {"a = 1 OR @v = 3", {1, 1}, true, 2, 1},
      {"a = 1 AND @v = 3", {1, 1}, true, 2, 3},
      {"@v = 4", {0}, true, 0, 1},                  // no join position: not pre-checked
  };
  for (const Case& c : cases) {
    const uint32_t root = ParseCondition(c.condition);
    SetPositions(root, c.positions);
    checker_.evaluator.query_level = c.query_level;
    uint8_t answer = 0xEE;
    ASSERT_EQ(checker_.PreCheckCondition(&step1, root, c.evaluate, answer), 0) << c.condition;
    EXPECT_EQ(answer, c.answer) << c.condition << (c.evaluate ? "" : " (no evaluation)");
  }
  uint8_t answer = 0xEE;
  ASSERT_EQ(checker_.PreCheckCondition(nullptr, ParseCondition("@v = 4"), true, answer), 0);
  EXPECT_EQ(answer, 1);
}

// A column whose row is not read yet decides nothing, under NOT and beside
// a false OR side as well: answering "true" for it made NOT (a = 7 AND
// a = 8) reject every row of a join before the table of a was read.
TEST_F(Checker, AColumnNotReadYetLeavesEveryConnectiveUndecided) {
  const RowSlot unread{};
  for (const char* text : {"a = 7", "NOT (a = 7)", "NOT (a = 7 AND a = 8)", "NOT (a = 7 OR a = 8)",
                           "a = 7 OR a = 8", "NOT (a IS NULL)", "NOT (a BETWEEN 1 AND 2)"}) {
    EXPECT_EQ(Check(ParseCondition(text), nullptr, &unread), 4) << text;
  }
  EXPECT_EQ(Check(ParseCondition("NOT (a = 7 AND 1 = 2)"), nullptr, &unread), 1) << "a false side still decides";
}

TEST_F(Checker, PreloadedColumnsAndWithdrawnOnes) {
  const uint32_t root = ParseCondition("a = 7");
  const ConditionPredicate p = Predicate(CondNode(root).left_kind == 0 ? CondNode(root).left : 0);
  const uint32_t column = Node(p.left).left;
  const PlanStepView step{1, 1, 0};
  const RowSlot row = CellRow({IntCell(7)});
  ASSERT_EQ(checker_.LoadFieldValues(step, &row, 1, &column, 1), 0);
  // The value comes from the check space now, whatever row is handed over.
  const RowSlot empty{};
  EXPECT_EQ(Check(root, nullptr, &empty), 1);
  checker_.ClearFieldValues(step, &column, 1);
  EXPECT_EQ(Check(root, nullptr, &row), 4) << "a withdrawn column is not decidable yet and rejects no row";
  ValueCell out{};
  ASSERT_EQ(checker_.evaluator.GetRecordFieldValue(At(column), out), 0);
  EXPECT_EQ(out.type, ValueType::NoRow);
}

TEST_F(Checker, JoinLoadsGroupedCellsAndLevels) {
  const uint32_t root = ParseCondition("a = 1 AND x = 2");
  const uint32_t column_a = Node(Predicate(CondNode(root).left).left).left;
  const uint32_t column_x = Node(Predicate(CondNode(root).right).left).left;
  const uint32_t both[2] = {column_a, column_x};
  const RowSlot slots[2] = {CellRow({IntCell(1)}), CellRow({IntCell(2)})};
  // Up to position 1 only a's table has its row: x stays unloaded.
  ASSERT_EQ(checker_.LoadJoinFieldValues(slots, nullptr, 2, 1, 0, both, 2), 0);
  EXPECT_NE(LoadRecord<ColumnReference>(At(column_a)).preloaded, kNotPreloaded);
  EXPECT_EQ(LoadRecord<ColumnReference>(At(column_x)).preloaded, kNotPreloaded);
  ASSERT_EQ(checker_.LoadJoinFieldValues(slots, nullptr, 2, 2, 0, both, 2), 0);
  const RowSlot none{};
  EXPECT_EQ(Check(root, nullptr, &none), 1);
  checker_.ClearLevelFieldValues(both, 2, 0);
  EXPECT_EQ(LoadRecord<ColumnReference>(At(column_x)).preloaded, kPreloadWithdrawn);
  // A grouped row: the values at the columns' numbers.
  const ValueCell grouped[1] = {IntCell(3)};
  ASSERT_EQ(checker_.LoadCellValues(grouped, 1, both, 1), 0);
  EXPECT_EQ(Check(root, nullptr, &none), 0);  // a is 3 now; x stays withdrawn
  EXPECT_EQ(checker_.LoadCellValues(grouped, 1, both + 1, 1), 0);
  EXPECT_EQ(Check(root, nullptr, &none), 0);
  const ValueCell none_cells[1] = {IntCell(0)};
  EXPECT_EQ(checker_.LoadCellValues(none_cells, 0, both, 1), kInvalidRecordType);
  checker_.evaluator.table_map = nullptr;
  EXPECT_EQ(checker_.LoadJoinFieldValues(slots, nullptr, 2, 2, 0, both, 2), kNullArgument);
}

TEST_F(Checker, EqualValuesForNarrowing) {
  struct Case {
    const char* condition;
    const char* value;
  };
  const Case cases[] = {
      {"b = 5", "INT 5"},
      {"5 = b", "INT 5"},
      {"a = 1 AND (c > 2 OR b = 'k')", "'k'"},
      {"b > 5", "EMPTY"},
      {"b = a", "EMPTY"},
      {"b = NULL OR b = 7", "INT 7"},
  };
  for (const Case& c : cases) {
    ValueCell out{};
    ASSERT_EQ(checker_.FindEqualValue(2, ParseCondition(c.condition), out), 0) << c.condition;
    EXPECT_EQ(Show(out), c.value) << c.condition;
  }
}

// A predicate of two plain operands (a column against a constant, two
// columns, a constant in parentheses) reads its operands directly and keeps
// a number constant's value for the statement; over many rows, NULLs among
// them, it answers as the expression evaluator computes the same
// comparison.
TEST_F(Checker, PlainOperandsAnswerAsTheEvaluatorOverManyRows) {
  static const char* const kConditions[] = {
      "a > 400",     "400 < a",       "a = -3",       "a <> 2",          "a <=> NULL",   "a = NULL",
      "b >= 2.50",   "b < (2.5)",     "b = 2.500",    "a <= b",          "b > a",        "c LIKE 'x%'",
      "c = 'x1'",    "c NOT LIKE '%1'", "a = '2'",    "c > 10",          "b <> 99999999999999.99",
  };
  std::mt19937 random(11);
  auto decimal = [&](ValueCell& cell) {
    const std::string text = std::to_string(random() % 8) + "." + std::to_string(random() % 100);
    ASSERT_EQ(DecimalFromText(text.c_str(), cell), 0) << text;
  };
  static const char* const kTexts[] = {"x1", "x", "y1", "10", "9"};
  std::vector<RowSlot> rows;
  for (int r = 0; r < 200; ++r) {
    ValueCell b{};
    if (random() % 5 == 0) {
      b = NullCell();
    } else {
      decimal(b);
    }
    const char* text = kTexts[random() % 5];
    const ValueCell c = random() % 6 == 0 ? NullCell()
                                          : BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(strlen(text) + 1));
    const ValueCell a = random() % 6 == 0 ? NullCell() : IntCell(static_cast<int32_t>(random() % 800) - 3);
    rows.push_back(CellRow({a, b, c}));
  }
  for (const char* condition : kConditions) {
    const uint32_t root = ParseCondition(condition);
    const uint32_t expression = ParseBound(condition);
    ASSERT_NE(expression, 0u) << condition;
    for (const RowSlot& row : rows) {
      const uint8_t answer = Check(root, nullptr, &row);
      checker_.evaluator.current_row = &row;
      ValueCell out{};
      ASSERT_EQ(checker_.evaluator.EvaluateExpression(expression, out), 0) << condition;
      const std::string expected = answer == 2 ? "NULL" : "INT " + std::to_string(answer);
      ASSERT_EQ(Show(out), expected) << condition << " on " << Show(LoadRecord<ValueCell>(
                                            static_cast<const uint8_t*>(row.data) + sizeof(int32_t)));
      out.ReleaseBuffer();
    }
  }
}

// The kept constant is never answered from once its record changed in
// place (a statement's records rewritten for its next execution).
TEST_F(Checker, AConstantChangedInPlaceIsReadAgain) {
  const RowSlot row = CellRow({IntCell(5), NullCell(), BytesCell(ValueType::Varchar, "x1", 3)});
  // The payload of the predicate's right-hand literal.
  auto literal = [&](uint32_t root, ValueType type) {
    const auto p = LoadRecord<ConditionPredicate>(At(CondNode(root).left));
    uint8_t* record = At(LoadRecord<ExprNodeRecord>(At(p.right)).left);
    EXPECT_EQ(LoadRecord<OperandRecord>(record).type, static_cast<uint8_t>(type));
    return record + sizeof(OperandRecord);
  };
  const uint32_t number = ParseCondition("a > 4");
  EXPECT_EQ(Check(number, nullptr, &row), 1);
  EXPECT_EQ(Check(number, nullptr, &row), 1);  // the constant is kept now
  const int32_t seven = 7;
  std::memcpy(literal(number, ValueType::Int), &seven, sizeof seven);
  EXPECT_EQ(Check(number, nullptr, &row), 0);
  const uint32_t text = ParseCondition("c LIKE 'x%'");
  EXPECT_EQ(Check(text, nullptr, &row), 1);
  EXPECT_EQ(Check(text, nullptr, &row), 1);
  literal(text, ValueType::Varchar)[0] = 'y';
  EXPECT_EQ(Check(text, nullptr, &row), 0);
}

// A comparison in a select item and the same comparison in a condition
// give one answer (true, false, or NULL for unknown).
TEST_F(Checker, ExpressionAndConditionAgree) {
  std::mt19937 random(7);
  static const char* const kTexts[] = {"1", "2.0", "a", "B", "", "10", "2020-01-01", "a%"};
  auto value = [&]() -> ValueCell {
    switch (random() % 7) {
      case 0: return NullCell();
      case 1: return IntCell(static_cast<int32_t>(random() % 4));
      case 2: return BigintCell(static_cast<int64_t>(random() % 4));
      case 3: return DoubleCell(static_cast<double>(random() % 5) / 2, ValueType::Double);
      case 4: return BytesCell(ValueType::Blob, kTexts[random() % 8], 1);
      default: {
        const char* text = kTexts[random() % 8];
        return BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1));
      }
    }
  };
  const uint8_t operators[] = {7, 16, 19, 20, 21, 22, 23, 24, 25};
  for (int round = 0; round < 3000; ++round) {
    ValueCell x = value();
    ValueCell y = value();
    const uint8_t op = operators[random() % sizeof operators];
    ValueCell out{};
    ASSERT_EQ(checker_.evaluator.ApplyOperator(op, x, y, out), 0);
    const ValueList left{1, &x};
    const ValueList right{1, &y};
    uint8_t answer = 0xEE;
    ASSERT_EQ(checker_.TestPredicateLists(op, 0, &left, &right, nullptr, answer), 0);
    const std::string expected = answer == 2 ? "NULL" : "INT " + std::to_string(answer);
    ASSERT_EQ(Show(out), expected) << "op " << int(op) << ": " << Show(x) << " vs " << Show(y);
  }
}

}  // namespace
}  // namespace trelun
