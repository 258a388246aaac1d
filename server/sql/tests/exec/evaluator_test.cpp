// Expressions parsed and evaluated: three-valued comparisons, IN, BETWEEN,
// LIKE, IS, assignments, markers and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun {
namespace {

// Turns SQL expression texts into values or refusal codes and compares them with the expected
// text. Eval parses, binds, evaluates and shows in one call; tests that evaluate one tree over
// several rows, or look at its records, call ParseBound and then EvaluateExpression. Columns read
// their values from the row evaluator_.current_row points at, so that row must stay alive until
// the evaluation is done. The arena starts again with each parse, so a root is good only until the
// next one, while user variables live in the session and last through the whole test.
class Evaluator : public testing::ExecFixture {};

TEST_F(Evaluator, ValuesOfExpressions) {
  struct Case {
    const char* text;
    // What Eval should return: the shown value, or "code N" when the expression is refused.
    const char* value;
  };
  // An unknown part only matters when the rest does not settle the answer. 7 BETWEEN NULL AND 5 is
  // 0, because 7 <= 5 is already false, while 3 BETWEEN NULL AND 5 stays NULL, because 3 <= 5
  // holds. Rows order by the first member that differs: (1, NULL) < (2, 0) is 1 from 1 < 2, but
  // (1, NULL) < (1, 0) ties on 1 and then meets the NULL. The doubled backslash in the LIKE
  // patterns is C++ spelling; SQL sees one.
  const Case cases[] = {
      {"NULL = NULL", "NULL"},
      {"NULL <=> NULL", "INT 1"},
      {"1 <=> NULL", "INT 0"},
      {"NULL IN (1, 2)", "NULL"},
      {"3 NOT IN (1, NULL)", "NULL"},
      {"3 IN (1, NULL)", "NULL"},
      {"1 IN (1, NULL)", "INT 1"},
      {"1 NOT IN (1, NULL)", "INT 0"},
      {"3 NOT IN (1, 2)", "INT 1"},
      {"1.50 = 1.5", "INT 1"},
      {"10 < '5.5'", "INT 0"},
      {"'2' IN (1, 2)", "INT 1"},
      {"2 IN ('1', '2')", "INT 1"},
      {"'b' IN ('A', 'B')", "INT 1"},
      {"7 BETWEEN NULL AND 5", "INT 0"},
      {"NOT (7 BETWEEN NULL AND 5)", "INT 1"},
      {"3 BETWEEN NULL AND 5", "NULL"},
      {"3 BETWEEN 1 AND NULL", "NULL"},
      {"0 BETWEEN 1 AND NULL", "INT 0"},
      {"NULL BETWEEN 1 AND 5", "NULL"},
      {"'abc' BETWEEN 1 AND 5", "INT 0"},
      {"'3' BETWEEN 1 AND 5", "INT 1"},
      {"'a%' LIKE 'a\\%'", "INT 1"},
      {"'ab' LIKE 'a\\%'", "INT 0"},
      {"'abc' LIKE 'a%%c'", "INT 1"},
      {"'ac' LIKE 'a%%c'", "INT 1"},
      {"'ABC' LIKE 'a_c'", "INT 1"},
      {"'' LIKE ''", "INT 1"},
      {"'' LIKE '%'", "INT 1"},
      {"NULL LIKE 'a'", "NULL"},
      {"NULL NOT LIKE 'a'", "NULL"},
      {"'a' LIKE NULL", "NULL"},
      {"'a' NOT LIKE NULL", "NULL"},
      {"'abc' NOT LIKE 'a%'", "INT 0"},
      {"12 LIKE '1%'", "INT 1"},
      {"1000000000 IS TRUE", "INT 1"},
      {"'abc' IS TRUE", "INT 0"},
      {"'abc' IS FALSE", "INT 1"},
      {"NULL IS NOT TRUE", "INT 1"},
      {"NULL IS NOT FALSE", "INT 1"},
      {"NULL IS TRUE", "INT 0"},
      {"'' IS NULL", "INT 0"},
      {"NULL IS NULL", "INT 1"},
      {"0.0 IS FALSE", "INT 1"},
      {"(1, 2) = (1, 2)", "INT 1"},
      {"(NULL, 1) = (1, 2)", "INT 0"},
      {"(1, NULL) = (1, 2)", "NULL"},
      {"(1, 2) < (1, 3)", "INT 1"},
      {"(1, 2) < (0, 9)", "INT 0"},
      {"(1, NULL) < (2, 0)", "INT 1"},
      {"(1, NULL) < (1, 0)", "NULL"},
      {"(1, 2) <> (1, 3)", "INT 1"},
      {"(1, 2) >= (1, 2)", "INT 1"},
      // Rows of other widths: the left side's width is the one named.
      {"(1, 2) = (1, 2, 3)", "code 1818"},
      {"(1, 2) = 1", "code 1818"},
      {"1 = (1, 2)", "code 1818"},
      {"(1, 2) IN ((1, 2), (1, 2, 3))", "code 1818"},
      {"1 IN ((1, 2))", "code 1818"},
      // A row where one value belongs.
      {"(1, 2)", "code 1816"},
      {"(1, 2) + 1", "code 1816"},
      // ROW(...) is the row in parentheses.
      {"ROW(1, 2) = (1, 2)", "INT 1"},
      {"ROW(1, 2) IN (ROW(3, 4), (1, 2))", "INT 1"},
      {"ROW(1, 2) NOT IN ((1, 2), (3, 4))", "INT 0"},
      {"ROW(1, NULL) NOT IN ((2, 2))", "INT 1"},
      {"ROW(1, NULL) NOT IN ((1, 2))", "NULL"},
      {"ROW(1, ROW(2, 3)) = (1, (2, 3))", "INT 1"},
      // A row in parentheses of its own is one member; both sides nest alike.
      {"((1, 2), 3) = (1, 2, 3)", "code 1818"},
      {"((1, 2), 3) = (1, (2, 3))", "code 1818"},
      {"(1, 2, (3, 4)) = (1, 2, 3, 4)", "code 1818"},
      {"((1, 2), 3) = ((1, 2), 3)", "INT 1"},
      {"((1, 2), 3) < ((1, 3), 0)", "INT 1"},
      {"(1, (2, (3, 4))) = (1, (2, (3, 5)))", "INT 0"},
      {"((1, 2)) = (1, 2)", "INT 1"},
      {"ROW(1, 2) <=> ROW(1, 2)", "INT 1"},
      {"(1, 2) IN ((1, 2), (3, 4))", "INT 1"},
      {"(1, 3) IN ((1, 2), (3, 4))", "INT 0"},
      {"(1, 3) IN ((1, 2), (NULL, 4))", "INT 0"},
      {"(1, 3) IN ((1, 2), (NULL, 3))", "NULL"},
      {"1 + 2 * 3", "BIGINT 7"},
      {"- 5", "BIGINT -5"},
      {"1 XOR NULL", "NULL"},
      {"0 AND NULL", "INT 0"},
      {"7 DIV 2", "BIGINT 3"},
      {"NOT (NULL = 1)", "NULL"},
      {"NOT NULL", "NULL"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed text
  // tells which expression failed.
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

TEST_F(Evaluator, PrebuiltListsAreProbedOnly) {
  const uint32_t root = ParseBound("a IN (1, 5, NULL)");
  ASSERT_NE(root, 0u);
  // The right side of an IN node is the offset of its list record, the one the prebuild changes in
  // place.
  const uint32_t record = Node(root).right;
  ASSERT_EQ(PrebuildInList(evaluator_, record), 0);
  EXPECT_EQ(LoadRecord<InListRecord>(At(record)).kind, 4);
  struct Case {
    ValueCell a;
    const char* value;
  };
  // The list holds 1, 5 and NULL. 5 is found, so the NULL does not matter; 2 is not found, and the
  // NULL member turns the miss into NULL instead of 0; a NULL operand gives NULL.
  const Case cases[] = {{IntCell(5), "INT 1"}, {IntCell(2), "NULL"}, {NullCell(), "NULL"}};
  for (const Case& c : cases) {
    const RowSlot row = CellRow({c.a});
    evaluator_.current_row = &row;
    ValueCell out{};
    ASSERT_EQ(evaluator_.EvaluateExpression(root, out), 0);
    EXPECT_EQ(Show(out), c.value);
  }
  // A list that reads a column stays as it is.
  const uint32_t other = ParseBound("a IN (1, b)");
  ASSERT_EQ(PrebuildInList(evaluator_, Node(other).right), 0);
  // The kind tells the two outcomes apart: the prebuild returns 0 here too, so its code alone does
  // not say whether the list was converted.
  EXPECT_EQ(LoadRecord<InListRecord>(At(Node(other).right)).kind, kInListValues);
  arena_.ReleaseHolders();
}

TEST_F(Evaluator, DateBetweenDateTexts) {
  // The bounds are text literals and only the operand is a date. One parse serves all four rows,
  // so the later rows also show that evaluating does not spoil the tree.
  const uint32_t root = ParseBound("a BETWEEN '2020-01-01' AND '2020-12-31'");
  ASSERT_NE(root, 0u);
  struct Case {
    DateParts date;
    int32_t expected;
  };
  // Dates are given as day, month, year. The first day of 2020 is inside because the lower bound
  // is inclusive; 1 January 2021 and 31 December 2019 each lie one day beyond a bound.
  const Case cases[] = {{{15, 6, 2020}, 1}, {{1, 1, 2020}, 1}, {{1, 1, 2021}, 0}, {{31, 12, 2019}, 0}};
  for (const Case& c : cases) {
    ValueCell date{};
    date.SetDate(c.date);
    const RowSlot row = CellRow({date});
    evaluator_.current_row = &row;
    ValueCell out{};
    ASSERT_EQ(evaluator_.EvaluateExpression(root, out), 0);
    EXPECT_EQ(Show(out), "INT " + std::to_string(c.expected)) << int(c.date.year) << "-" << int(c.date.month);
  }
}

// The steps depend on their order: every Eval parses a new statement, so @v + 1 finds the 5 only
// through the session's variables, which TearDown frees.
TEST_F(Evaluator, AssignmentStoresAndYields) {
  EXPECT_EQ(Eval("@v := 5"), "INT 5");
  // The stored value is an INT, but adding to it gives a BIGINT, as in 1 + 2 * 3 above.
  EXPECT_EQ(Eval("@v + 1"), "BIGINT 6");
  EXPECT_EQ(Eval("@w := 'x'"), "'x'");
  EXPECT_EQ(Eval("@w"), "'x'");
  // Reading a variable that was not assigned is no error and gives NULL.
  EXPECT_EQ(Eval("@never"), "NULL");
}

TEST_F(Evaluator, UnknownOperatorRefusedOrDeferredWhileFolding) {
  ValueCell a = IntCell(1);
  ValueCell out{};
  EXPECT_EQ(evaluator_.ApplyOperator(99, a, a, out), kInvalidOperator);
  // While folding, the same call returns 0 and puts a NoRow marker in the result. A caller that
  // folds must therefore look at the type of the result as well as at the code.
  evaluator_.folding = true;
  ASSERT_EQ(evaluator_.ApplyOperator(99, a, a, out), 0);
  EXPECT_EQ(out.type, ValueType::NoRow);
}

TEST_F(Evaluator, ColumnsWithoutRowsAreMarkers) {
  // b's table has no current row at this point of the join.
  const RowSlot row = CellRow({IntCell(1)});
  PlanStepView step{1, 1, 0};
  evaluator_.current_row = &row;
  evaluator_.plan_step = &step;
  // x belongs to table 2, whereas the current row serves table 1. The marker passes through the
  // comparison, the addition and the IN list instead of becoming NULL or 0, so a missing row is
  // not mistaken for an unknown value.
  EXPECT_EQ(Eval("x = 1"), "marker 50");
  EXPECT_EQ(Eval("x + 1 = 2"), "marker 50");
  EXPECT_EQ(Eval("x IN (1, 2)"), "marker 50");
  // a is a column of table 1, so the same plan step still gives it a value.
  EXPECT_EQ(Eval("a = 1"), "INT 1");
  // Another query level's column, read while evaluating an inner level.
  evaluator_.plan_step = nullptr;
  evaluator_.current_row = nullptr;
  evaluator_.query_level = 2;
  EXPECT_EQ(Eval("a"), "marker 49");
  EXPECT_EQ(Eval("a = 1"), "marker 49");
  // Only the query level differs from the lines above: with no row at hand, a gives marker 49 at
  // level 2 and marker 50 at level 0.
  evaluator_.query_level = 0;
  EXPECT_EQ(Eval("a"), "marker 50");
}

TEST_F(Evaluator, LikePatternFromRowLeavesRowUnchanged) {
  // The pattern is a, an escaped percent sign, b, and then two wildcards, so it matches a%bzz.
  // sizeof counts the closing zero byte too, as the lengths of the other cells do.
  const char pattern[] = "a\\%b%%";
  const std::string before(pattern, sizeof pattern);
  const RowSlot row = CellRow({BytesCell(ValueType::Varchar, "a%bzz", 6),
                               BytesCell(ValueType::Varchar, pattern, sizeof pattern)});
  evaluator_.current_row = &row;
  EXPECT_EQ(Eval("a LIKE b"), "INT 1");
  // The second run would go wrong if the first had altered the pattern bytes while working out the
  // escape.
  EXPECT_EQ(Eval("a LIKE b"), "INT 1");
  EXPECT_EQ(std::string(pattern, sizeof pattern), before);
  // A pattern that changes from row to row is compiled again.
  const RowSlot other = CellRow({BytesCell(ValueType::Varchar, "a%bzz", 6), BytesCell(ValueType::Varchar, "b%", 3)});
  evaluator_.current_row = &other;
  EXPECT_EQ(Eval("a LIKE b"), "INT 0");
}

TEST_F(Evaluator, LikeHonoursBinaryCollation) {
  ValueCell exact = BytesCell(ValueType::Varchar, "ABC", 4);
  // The collation has to be set before CellRow, which copies the cell into the row.
  exact.collation = kCollationBinary;
  const RowSlot row = CellRow({exact});
  evaluator_.current_row = &row;
  EXPECT_EQ(Eval("a LIKE 'abc'"), "INT 0");
  EXPECT_EQ(Eval("a = 'abc'"), "INT 0");
  // The pattern in matching case still succeeds, so the two zeros above come from the difference
  // in case alone. Under the default collation 'ABC' LIKE 'a_c' is 1.
  EXPECT_EQ(Eval("a LIKE 'AB%'"), "INT 1");
}

TEST_F(Evaluator, LiteralPatternIsNotRewritten) {
  const uint32_t root = ParseBound("'a%' LIKE 'a\\%'");
  ASSERT_NE(root, 0u);
  const ExprNodeRecord node = Node(root);
  // The header and the payload are read before the first evaluation, so that both can be compared
  // with what evaluation leaves in the arena.
  const OperandRecord head = Operand(node.right);
  const std::string before(reinterpret_cast<const char*>(Payload(node.right)), head.length);
  ValueCell out{};
  ASSERT_EQ(evaluator_.EvaluateExpression(root, out), 0);
  // Evaluated twice on one tree, so the second run works on whatever the first left behind.
  ASSERT_EQ(evaluator_.EvaluateExpression(root, out), 0);
  EXPECT_EQ(Show(out), "INT 1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Payload(node.right)), head.length), before);
  EXPECT_EQ(Operand(node.right).reserved3, head.reserved3);
}

// RAND with a constant seed goes on over the rows of a statement, as MySQL's
// does; a column seed starts again on each row; each call site keeps its
// own sequence.
TEST_F(Evaluator, RandKeepsOneSequencePerCallSite) {
  // The column holds 1, the same seed as the constant, so RAND(a) must repeat the first number of
  // the RAND(1) sequence on every row.
  RowSlot row = CellRow({IntCell(1)});
  evaluator_.current_row = &row;
  const double sequence[] = {0.40540353712197724, 0.8716141803857071, 0.1418603212962489};
  // Each parse starts the arena again: one statement at a time.
  const auto rows = [&](const char* sql, int count) {
    const uint32_t root = ParseBound(sql);
    EXPECT_NE(root, 0u) << sql;
    // Drops the sequences the evaluator keeps between rows. Without this, a later statement could
    // go on where an earlier one stopped instead of beginning at sequence[0].
    evaluator_.ReleaseOwned();  // a new statement
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
      ValueCell value{};
      EXPECT_EQ(evaluator_.EvaluateExpression(root, value), 0) << sql;
      values.push_back(value.Double());
    }
    return values;
  };
  EXPECT_EQ(rows("RAND(1)", 3), std::vector<double>(std::begin(sequence), std::end(sequence)));
  EXPECT_EQ(rows("RAND(a)", 3), std::vector<double>(3, sequence[0]));
  // Each call site draws its own first number, so row one is twice 0.405, about 0.811. One
  // sequence shared by both calls would give 0.405 + 0.872, about 1.277.
  EXPECT_EQ(rows("RAND(1) + RAND(1)", 2), (std::vector<double>{sequence[0] * 2, sequence[1] * 2}));
}

}  // namespace
}  // namespace trelun
