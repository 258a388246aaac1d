// Trees the expression parser builds, the failures of its walk and of the
// tree builder, and the operator table it shares with the condition parser.
#include <gtest/gtest.h>

#include <string>

#include "core/parse/operator_tables.h"
#include "core/text/sql_mode.h"
#include "server/sql/tests/expressions/expression_fixture.h"

namespace trelun {
namespace {

// Parses whole expressions and compares the tree, printed by Tree() as operator(operands), or the
// failure code and the token it points to. Operators wait in state_.operators, and finished steps
// queue in state_.postfix until BuildExpressionTree links them into nodes under state_.root. Both
// stores must be empty after a parse, failed or not, because one state serves text after text. The
// last tests go below the parser: one fills the queue by hand, the other checks the operator table
// that supplies precedences and operand forms.
class Trees : public testing::ExpressionFixture {};

TEST_F(Trees, Shapes) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // In the printed form "u" marks a unary sign, square brackets hold an IN list, and f228 is the
  // call REGEXP builds, with [1] when negated. Operators of equal precedence lean left, so 1 - 2 -
  // 3 is -(-(1,2),3), while prefixes nest to the right. A quantifier such as ANY does not show
  // here; SubqueryRangesAndQuantifiers checks it at the seam.
  const Case cases[] = {
      {"1 + 2 * 3", "+(1,*(2,3))"},
      {"1 - 2 - 3", "-(-(1,2),3)"},
      {"(1 + 2) * 3", "*(+(1,2),3)"},
      {"- - 1", "u-(u-(1))"},
      {"!-1", "!(u-(1))"},
      {"~ ! 1", "~(!(1))"},
      {"NOT NOT 1", "NOT(NOT(1))"},
      {"a AND NOT b", "AND(a,NOT(b))"},
      {"NOT a AND b", "AND(NOT(a),b)"},
      {"NOT a = b", "NOT(=(a,b))"},
      {"2 * - 3 + 1", "+(*(2,u-(3)),1)"},
      {"(+ 1)", "u+(1)"},
      {"a BETWEEN 1 AND 2 AND b", "AND(BETWEEN(a,1,2),b)"},
      {"a NOT BETWEEN 1 AND 2", "NOT(BETWEEN(a,1,2))"},
      {"(a + 1) NOT BETWEEN 1 AND 2", "NOT(BETWEEN(+(a,1),1,2))"},
      {"a BETWEEN 1 + 1 AND 2", "BETWEEN(a,+(1,1),2)"},
      // The upper bound is a predicate: BETWEEN, IN and REGEXP nest into it,
      // a comparison or IS takes the whole BETWEEN.
      {"a BETWEEN b AND c BETWEEN d AND e", "BETWEEN(a,b,BETWEEN(c,d,e))"},
      {"a BETWEEN b AND c NOT BETWEEN d AND e AND f", "AND(BETWEEN(a,b,NOT(BETWEEN(c,d,e))),f)"},
      {"a BETWEEN b AND c IN (1, 2)", "BETWEEN(a,b,IN(c,[1,2]))"},
      {"a BETWEEN b AND c RLIKE 'x'", "BETWEEN(a,b,f228(c,'x'))"},
      {"a BETWEEN b AND c = d", "=(BETWEEN(a,b,c),d)"},
      {"a BETWEEN b AND c IS NULL", "IS(BETWEEN(a,b,c),NULL)"},
      {"a BETWEEN (b BETWEEN c AND d) AND e", "BETWEEN(a,BETWEEN(b,c,d),e)"},
      {"a BETWEEN (b AND c) AND d", "BETWEEN(a,AND(b,c),d)"},
      {"a IS NOT NULL", "ISNOT(a,NULL)"},
      {"a IS TRUE", "IS(a,1)"},
      {"x NOT IN (1, 2, 3)", "NOTIN(x,[1,2,3])"},
      {"x IN (1, (2 + 3))", "IN(x,[1,+(2,3)])"},
      {"x IN (SELECT y FROM t)", "IN(x,[query])"},
      {"x = (SELECT 1)", "=(x,(query))"},
      {"EXISTS (SELECT 1)", "EXISTS((query))"},
      // EXISTS is an operand: what follows its sub-query applies to its truth.
      {"EXISTS (SELECT 1) + 1", "+(EXISTS((query)),1)"},
      {"2 * EXISTS (SELECT 1) * 3", "*(*(2,EXISTS((query))),3)"},
      {"EXISTS (SELECT 1) = 1 AND b", "AND(=(EXISTS((query)),1),b)"},
      {"NOT EXISTS (SELECT 1) | 2", "NOT(|(EXISTS((query)),2))"},
      {"- EXISTS (SELECT 1) < 0", "<(u-(EXISTS((query))),0)"},
      {"x = ANY (SELECT 1)", "=(x,(query))"},
      {"*", "*"},
      {"a || b", "OR(a,b)"},
      {"a := 1 + 2", ":=(a,+(1,2))"},
      {"1 << 2 | 3", "|(<<(1,2),3)"},
      {"a XOR b OR c", "OR(XOR(a,b),c)"},
      // REGEXP builds a call at the comparisons' precedence.
      {"a REGEXP 'x'", "f228(a,'x')"},
      {"a NOT RLIKE 'x' AND b", "AND(f228[1](a,'x'),b)"},
      {"a REGEXP 'x' = 1", "=(f228(a,'x'),1)"},
      {"a + 1 REGEXP b", "f228(+(a,1),b)"},
      {"NOT a REGEXP b", "NOT(f228(a,b))"},
  };
  for (const Case& c : cases) {
    // A failed parse ends the test at once, as there would be no tree of this text for Tree() to
    // print.
    ASSERT_EQ(Parse(c.text), 0) << c.text;
    EXPECT_EQ(Tree(), c.tree) << c.text;
    EXPECT_EQ(state_.operators.Count(), 0) << c.text;
    EXPECT_EQ(state_.postfix.GetCount(), 0) << c.text;
  }
}

TEST_F(Trees, Failures) {
  struct Case {
    const char* text;
    int32_t code;
    int32_t position;  // -1: not checked
  };
  // Positions are token indexes from 0. In x IN (1, , 2) the second comma is token 5. When the
  // text ends too early the position can lie one past the last token: "1 +" has tokens 0 and 1 and
  // reports 2. a = NOT b fails at NOT, which binds more weakly than "=" and so cannot open its
  // right side.
  const Case cases[] = {
      {"()", 515, 0},
      {"( * 1)", 515, 0},
      {"1 +", 515, 2},
      {"a = NOT b", 515, 2},
      {"a IS 5", 514, 2},
      {"a IS NOT 5", 514, 3},
      {"a BETWEEN 1", 515, 2},
      {"a BETWEEN 1 = 2 AND 3", 515, 3},  // the lower bound ends at its AND
      {"(a BETWEEN 1) + 2", 515, 4},
      {"a BETWEEN 1 OR 2", 515, 3},
      {"x IN (1, (2)", 515, -1},
      {"x IN (1, , 2)", 515, 5},
      {"x IN ()", 515, -1},
      {"x = ALL (1)", 558, 4},
      {"x = (SELECT 1 FOR UPDATE)", 567, -1},
      {"(1", 515, -1},
      {"1)", 515, -1},
      {"= 1", 515, 0},
      {"a PRIOR b", 514, 1},
      {"SELECT 1", 505, 0},
      {"BINARY", 515, 1},  // the value after the introducer is missing at the end
      {"x IN (1, _binary)", 515, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.text), c.code) << c.text;
    if (c.position >= 0) {
      EXPECT_EQ(state_.error_position, c.position) << c.text;
    }
    // A failure has to clear both stores as well; steps left over from this text would otherwise
    // mix with those of the next.
    EXPECT_EQ(state_.operators.Count(), 0) << c.text;
    EXPECT_EQ(state_.postfix.GetCount(), 0) << c.text;
  }
}

TEST_F(Trees, SubqueryRangesAndQuantifiers) {
  ASSERT_EQ(Parse("x = ANY (SELECT y FROM t)"), 0);
  EXPECT_EQ(seams_.last_quantifier, kSubqueryAny);
  // The tokens are x, =, ANY, "(", SELECT, y, FROM, t, ")", so the range handed over runs from y
  // at 5 up to, but not including, the parenthesis at 8.
  EXPECT_EQ(seams_.last_first, 5);  // after SELECT
  EXPECT_EQ(seams_.last_end, 8);    // the closing parenthesis
  ASSERT_EQ(Parse("x > ALL (SELECT 1)"), 0);
  EXPECT_EQ(seams_.last_quantifier, kSubqueryAll);
  ASSERT_EQ(Parse("x IN (SELECT 1)"), 0);
  EXPECT_EQ(seams_.last_quantifier, kSubqueryPlain);
  // This comes last because nothing in the test works with sub-queries after it; the fixture is
  // built anew for the next test, so the pointer need not be restored.
  parser_.expressionSeams = nullptr;
  EXPECT_EQ(Parse("x IN (SELECT 1)"), 99);  // pending: until a query-block parser is built
}

TEST_F(Trees, ConcatenationOfAdjacentLiterals) {
  // The second argument lets neighbouring literals join. The joins lean right, unlike those of
  // written operators: 'b' and 'c' meet first, then 'a'.
  ASSERT_EQ(Parse("'a' 'b' 'c'", 1), 0);
  EXPECT_EQ(Tree(), "||('a',||('b','c'))");
}

TEST_F(Trees, DoubleBarFollowsTheSqlMode) {
  // Without this mode the same text is OR(a,b), as in Shapes.
  session_.sql_mode = sql_mode::kPipesAsConcat;
  ASSERT_EQ(Parse("a || b"), 0);
  EXPECT_EQ(Tree(), "||(a,b)");
}

TEST_F(Trees, TextIsTheSourceCutAt127Bytes) {
  ASSERT_EQ(Parse("a  +  ABS( b )"), 0);
  EXPECT_STREQ(state_.text, "a  +  ABS( b )");
  std::string longText = "c0";
  // Nine terms of 5 bytes and fifty of 6 after "c0" make 347 bytes, well past the cut.
  for (int i = 1; i < 60; ++i) longText += " + c" + std::to_string(i);
  ASSERT_EQ(Parse(longText), 0);
  EXPECT_EQ(state_.text_length, kExpressionTextSize);
  // Building a string from the buffer reads up to a zero, so this also shows that the cut text is
  // terminated right after byte 127.
  EXPECT_EQ(std::string(state_.text), longText.substr(0, 127));
}

TEST_F(Trees, ManyPendingItemsSpillToTheHeap) {
  std::string prefixes;
  // A prefix operator cannot be applied before its operand is read, so 100 of them wait together;
  // the parentheses below pile up in the same way.
  for (int i = 0; i < 100; ++i) prefixes += "- ";
  ASSERT_EQ(Parse(prefixes + "1"), 0);
  std::string parens;
  for (int i = 0; i < 100; ++i) parens += "(";
  parens += "1";
  for (int i = 0; i < 100; ++i) parens += ")";
  ASSERT_EQ(Parse(parens), 0);
  // Parentheses only group: a hundred pairs leave no node behind.
  EXPECT_EQ(Tree(), "1");
  std::string chain = "1";
  // Here few operators wait at a time, but the queue grows long: 201 operands and 200 operators.
  for (int i = 0; i < 100; ++i) chain += " + 2 * 3";
  ASSERT_EQ(Parse(chain), 0);
}

TEST_F(Trees, BuilderOnHandMadeQueues) {
  Words("x", &list_);
  StartExpressionState(state_, arena_, parser_, list_);
  EXPECT_EQ(BuildExpressionTree(state_), 0);
  // An empty queue is no error; a root of 0 means that there is no tree.
  EXPECT_EQ(state_.root, 0u);
  // A binary operator with one operand, a call with too few.
  ASSERT_EQ(QueueStep(state_, kStepOperand, 0), 0);
  OperatorStep plus = MakeOperatorStep(1);
  ASSERT_EQ(QueueOperator(state_, plus), 0);
  EXPECT_EQ(BuildExpressionTree(state_), 609);
  // Empties the state between the cases, so that steps of one cannot serve as operands of the
  // next.
  ExprParseState::Free(&state_);
  // BETWEEN takes three operands, the value and two bounds, and finds two.
  OperatorStep between = MakeOperatorStep(27);
  ASSERT_EQ(QueueStep(state_, kStepOperand, 0), 0);
  ASSERT_EQ(QueueStep(state_, kStepOperand, 0), 0);
  ASSERT_EQ(QueueOperator(state_, between), 0);
  EXPECT_EQ(BuildExpressionTree(state_), 609);
  ExprParseState::Free(&state_);
  ASSERT_EQ(QueueStep(state_, kStepOperand, 0), 0);
  ASSERT_EQ(QueueStep(state_, kStepOperand, 0), 0);
  // Two operands without an operator leave two trees where one must remain, which has a code of
  // its own, 612 and not 609.
  EXPECT_EQ(BuildExpressionTree(state_), 612);
  ExprParseState::Free(&state_);
  OperatorStep abs = MakeOperatorStep(61);
  // The count matches the one step queued, so the failure comes from the sub-query as an argument
  // and not from a missing operand.
  abs.count = 1;
  ASSERT_EQ(QueueStep(state_, kStepSubquery, 0), 0);
  ASSERT_EQ(QueueOperator(state_, abs), 0);
  EXPECT_EQ(BuildExpressionTree(state_), 1533);
}

// The parser's precedences and tree forms come from the one operator table.
TEST(OperatorTable, ParserAndTableAgree) {
  struct Case {
    uint8_t code, precedence, op_class;
    int32_t form;
  };
  // A higher precedence binds tighter. Code 1, the plus, has 15 and code 27, BETWEEN, has 9, which
  // is why a BETWEEN 1 + 1 AND 2 takes the whole sum as its lower bound.
  const Case cases[] = {
      {1, 15, 1, kArityTwo},  {3, 16, 1, kArityTwo},  {6, 14, 1, kArityTwo},  {12, 4, 1, kArityTwo},
      {15, 13, 1, kArityTwo}, {20, 9, 2, kArityTwo},  {27, 9, 2, kArityFunctionGroupB},
      {38, 18, 5, kArityOne}, {39, 19, 3, kArityOne}, {40, 7, 3, kArityTwo},  {41, 5, 3, kArityTwo},
      {42, 8, 3, kArityOne},  {43, 18, 1, kArityOne}, {44, 6, 3, kArityTwo},  {47, 10, 5, kArityTwo},
      {107, 19, 1, kArityTwo}, {93, 0, 0, kArityTwo}, {84, 20, 4, kArityFunctionGroupB},
      {110, 20, 4, kArityFunctionGroupA},
  };
  for (const Case& c : cases) {
    const OperatorStep step = MakeOperatorStep(c.code);
    // A uint8_t would print as a character in the failure message; int{} makes it a number.
    EXPECT_EQ(step.entry.priority, c.precedence) << int{c.code};
    EXPECT_EQ(step.entry.kind, c.op_class) << int{c.code};
    EXPECT_EQ(GetOperatorArity(c.code), c.form) << int{c.code};
  }
}

}  // namespace
}  // namespace trelun
