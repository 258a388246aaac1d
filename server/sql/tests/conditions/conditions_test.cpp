// Condition trees, their records byte for byte, the refusals with the token
// where they stopped, and the deciding of constant conditions.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/tests/conditions/condition_fixture.h"

namespace trelun {
namespace {

// Each test parses condition texts and checks the code, then the printed tree, the loaded records
// or the word where parsing stopped. Most go through ParseWhere, which starts context_ afresh, so
// results are read before the next text is parsed. PriorAfterBy and ContextIsReusable call
// ParseCondition themselves: one needs a range that does not start at word 0, the other a context
// that is not set up again after a failure.
class Conditions : public testing::ConditionFixture {};

TEST_F(Conditions, Shapes) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // AND binds tighter than OR on either side. NOT before IN, LIKE or EXISTS picks another code (9
  // for 8, 16 for 7, 11 for 10), while NOT BETWEEN and a leading NOT set the negation byte. Two
  // NOTs cancel out.
  const Case cases[] = {
      {"a = 1 AND b = 2 OR c = 3", "OR(AND(20:a,1,20:b,2),20:c,3)"},
      {"a = 1 OR b = 2 AND c = 3", "OR(20:a,1,AND(20:b,2,20:c,3))"},
      {"NOT a = 1", "~20:a,1"},
      {"NOT (NOT (a = 1))", "20:a,1"},
      {"NOT (a = 1 OR b = 2)", "~OR(20:a,1,20:b,2)"},
      {"a NOT BETWEEN 1 AND 5 AND b = 2", "AND(~27:a,1,5,20:b,2)"},
      {"a BETWEEN 1 + 1 AND 5", "27:a,+(1,1),5"},
      {"a IN (1, 2, (3))", "8:a,[1,2,3]"},
      {"a NOT IN (SELECT x FROM t)", "9:a,[query]"},
      {"EXISTS (SELECT 1 FROM t)", "10:-,(query)"},
      {"NOT EXISTS (SELECT 1 FROM t) AND a = 1", "AND(11:-,(query),20:a,1)"},
      {"a IS NOT NULL", "35:a,NULL"},
      {"a IS NULL", "34:a,NULL"},
      {"a LIKE b", "7:a,b"},
      {"a NOT LIKE b", "16:a,b"},
      {"a <=> b XOR c <> d", "XOR(19:a,b,21:c,d)"},
      {"x + (a = b) > 1", "22:+(x,=(a,b)),1"},
      {"a", "0:a"},
      {"a AND b > 1", "AND(0:a,22:b,1)"},
      {"((a = 1))", "20:a,1"},
      {"(a = 1) AND (b = 2)", "AND(20:a,1,20:b,2)"},
      {"a = (SELECT 1)", "20:a,(query)"},
      {"a > ALL (SELECT x FROM t)", "22:a,(query)"},
      {"NODE a = 1", "20:a,1"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ParseWhere(c.text), 0) << c.text << " at " << context_.state.error_position;
    EXPECT_EQ(Condition(), c.tree) << c.text;
  }
}

// Calls written without "(" stand as operands of a predicate as they do in
// a select item: INTERVAL beside + or -, CASE, the typed literals and the
// functions without arguments.
TEST_F(Conditions, CallsWithoutParentheses) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // An interval is call 198 with the amount and a unit number, and the unit is repeated as the
  // sub-code: 1 DAY prints as f198[6](1,6), 1 HOUR as f198[5](1,5). A CASE without an operand
  // keeps an empty first argument, printed as <omitted>.
  const Case cases[] = {
      {"c > NOW() - INTERVAL 1 DAY", "22:c,-(f50(),f198[6](1,6))"},
      {"c + INTERVAL 1 HOUR < NOW()", "24:+(c,f198[5](1,5)),f50()"},
      {"c BETWEEN NOW() - INTERVAL 1 DAY AND NOW()", "27:c,-(f50(),f198[6](1,6)),f50()"},
      {"b = 2 OR c > NOW() - INTERVAL 1 DAY", "OR(20:b,2,22:c,-(f50(),f198[6](1,6)))"},
      {"c < CURRENT_DATE AND b = 1", "AND(24:c,f58(),20:b,1)"},
      {"CASE WHEN b > 2 THEN 1 ELSE 0 END = 1", "20:f133(<omitted>,>(b,2),1,0),1"},
      {"DATE '2020-01-01' < c", "24:f147('2020-01-01'),c"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ParseWhere(c.text), 0) << c.text << " at " << context_.state.error_position;
    EXPECT_EQ(Condition(), c.tree) << c.text;
  }
  // INTERVAL is an operand of date arithmetic only.
  EXPECT_EQ(ParseWhere("INTERVAL 1 DAY"), 516);
  // Words MySQL calls only with "(" name columns when they stand alone.
  ASSERT_EQ(ParseWhere("user = 'a' AND now > 1"), 0);
  EXPECT_EQ(Condition(), "AND(20:user,'a',22:now,1)");
}

// REGEXP and RLIKE are calls of two arguments that stand where a comparison
// stands; NOT REGEXP is the same call with sub-code 1.
TEST_F(Conditions, RegexpIsACallAtTheComparisonsPrecedence) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // The call stands alone as a predicate of code 0, or becomes the left operand when a comparison
  // follows, as in "a REGEXP 'x' = 1". NOT in front of the operand sets the negation byte, whereas
  // NOT before REGEXP changes only the sub-code. In the last row || reads as OR and binds looser
  // than REGEXP.
  const Case cases[] = {
      {"a REGEXP 'x'", "0:f228(a,'x')"},
      {"a RLIKE 'x'", "0:f228(a,'x')"},
      {"a NOT REGEXP 'x'", "0:f228[1](a,'x')"},
      {"a NOT RLIKE 'x' OR b = 1", "OR(0:f228[1](a,'x'),20:b,1)"},
      {"NOT a REGEXP 'x'", "~0:f228(a,'x')"},
      {"b = 1 AND a REGEXP CONCAT('^', c)", "AND(20:b,1,0:f228(a,f132('^',c)))"},
      {"a REGEXP 'x' = 1", "20:f228(a,'x'),1"},
      {"a || b REGEXP 'x'", "OR(0:a,0:f228(b,'x'))"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ParseWhere(c.text), 0) << c.text << " at " << context_.state.error_position;
    EXPECT_EQ(Condition(), c.tree) << c.text;
  }
  // A missing operand on either side must be refused; which code is returned is left open.
  EXPECT_NE(ParseWhere("a REGEXP"), 0);
  EXPECT_NE(ParseWhere("REGEXP 'x'"), 0);
  EXPECT_NE(ParseWhere("a NOT REGEXP"), 0);
}

TEST_F(Conditions, RecordsByteForByte) {
  ASSERT_EQ(ParseWhere("a = 1 AND b = 2 OR c = 3"), 0);
  const CondNodeRecord root = CondNode(context_.root);
  // The connective byte is 41 for OR, which is the character ")", and 40 for AND, which is "(".
  EXPECT_EQ(root.connective, ')');
  // Kind 1 is another node, here the AND, and kind 0 is a predicate, here c = 3.
  EXPECT_EQ(root.left_kind, 1);
  EXPECT_EQ(root.right_kind, 0);
  EXPECT_EQ(root.negation, 0);
  EXPECT_EQ(CondNode(root.left).connective, '(');
  const ConditionPredicate c3 = Predicate(root.right);
  EXPECT_EQ(c3.code, 20);
  // A column has class 1, a constant 4 and an absent operand 0.
  EXPECT_EQ(c3.left_class, 1);
  EXPECT_EQ(c3.right_class, 4);
  EXPECT_EQ(c3.third_class, 0);
  EXPECT_EQ(c3.outer_side, 1);
  EXPECT_EQ(c3.third, 0u);
  // One for each of the three comparisons. The IN list further down leaves the count at 0.
  EXPECT_EQ(context_.variable_operands, 3);

  ASSERT_EQ(ParseWhere("NOT a = 1"), 0);
  const CondNodeRecord single = CondNode(context_.root);
  // A NOT over a single predicate is kept in the predicate. The root is a bare wrapper without
  // connective or right side, and its own negation byte stays 0.
  EXPECT_EQ(single.negation, 0);
  EXPECT_EQ(single.connective, 0);
  EXPECT_EQ(single.right, 0u);
  EXPECT_EQ(Predicate(single.left).negation, 1);

  ASSERT_EQ(ParseWhere("a IN (1, 2, (3))"), 0);
  ConditionPredicate in = OnlyPredicate();
  EXPECT_EQ(in.right_class, 6);
  EXPECT_EQ(in.outer_side, 0);
  const InListRecord list = LoadRecord<InListRecord>(At(in.right));
  EXPECT_EQ(list.kind, 2);
  EXPECT_EQ(list.count, 3u);
  EXPECT_EQ(context_.variable_operands, 0);

  ASSERT_EQ(ParseWhere("a NOT IN (SELECT x FROM t)"), 0);
  in = OnlyPredicate();
  EXPECT_EQ(in.code, 9);
  // A subquery uses the same record as a list of values: kind 7 instead of 2, with a count of 1.
  EXPECT_EQ(LoadRecord<InListRecord>(At(in.right)).kind, 7);
  EXPECT_EQ(LoadRecord<InListRecord>(At(in.right)).count, 1u);

  ASSERT_EQ(ParseWhere("EXISTS (SELECT 1 FROM t)"), 0);
  // EXISTS has no left operand, so both its handle and its class are 0.
  EXPECT_EQ(OnlyPredicate().left, 0u);
  EXPECT_EQ(OnlyPredicate().left_class, 0);

  ASSERT_EQ(ParseWhere("BINARY name = 'x'"), 0);
  // BINARY before the operand is noted in the predicate itself.
  EXPECT_EQ(OnlyPredicate().binary, 2);
  ASSERT_EQ(ParseWhere("name = 'x'"), 0);
  EXPECT_EQ(OnlyPredicate().binary, 0);

  ASSERT_EQ(ParseWhere("t.a = u.b"), 0);
  // outer_side is 1 for a comparison of two columns as well as for one with a constant, but 0 for
  // IN and BETWEEN.
  EXPECT_EQ(OnlyPredicate().outer_side, 1);

  ASSERT_EQ(ParseWhere("a NOT BETWEEN 1 AND 5"), 0);
  const ConditionPredicate between = OnlyPredicate();
  EXPECT_EQ(between.code, 27);
  EXPECT_EQ(between.negation, 1);
  EXPECT_EQ(between.outer_side, 0);
  // The upper bound is the third operand, here the constant 5.
  EXPECT_EQ(between.third_class, 4);
  EXPECT_NE(between.third, 0u);
}

TEST_F(Conditions, Failures) {
  struct Case {
    const char* text;
    int32_t code;
    int32_t position;  // the first word not read (4 words: the end); -1: not checked
  };
  // Positions count words from 0, and a qualified name is three words: in "t.a = u.b (+)" the "("
  // is word 7 and its ")" word 9. With a plain name, "a (+) = 1" stops at the "(", word 1. When
  // the text runs out, the position is the word count, so "a = (1 + 2" stops at 6.
  const Case cases[] = {
      {"a = 1 AND", 558, 4},
      {"a = = 1", 558, 2},
      {"a = (1 + 2", 505, 6},
      {"a = )", 558, 2},
      {"a = () ", 558, 3},
      {"x = (1 + 2", 505, -1},
      {"a = 1)", 558, -1},
      {"(a = 1", 1, -1},
      {"a IS 5", 514, 2},
      {"a IS NOT 5", 514, 3},
      {"SUM(x) > 1", 515, 0},
      // No outer-join marks: the fault is where MySQL's grammar stops, the
      // ")" of what reads as a call after a qualified name, else the "(".
      {"t.a = u.b (+)", 505, 9},
      {"t.a (+) = u.b", 505, 5},
      {"t.a (+) = u.b (+)", 505, 5},
      {"a (+) = 1", 505, 1},
      {"a = 1 AND b (+) = 2", 505, 5},
      {"a IN (1, , 2)", 515, -1},
      {"a IN ()", 515, -1},
      {"a IN 1", 515, 2},
      {"= a", 558, 0},
      {"a EXISTS (SELECT 1)", 558, -1},
      {"a BETWEEN 1", 558, -1},
      {"x = 1 AND PRIOR id = parent", 558, 4},
      {"a NOT IN (SELECT x FROM t FOR UPDATE)", 567, -1},
      {"a > ANY 1", 505, 3},
      {"a > ANY (1)", 558, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWhere(c.text), c.code) << c.text;
    if (c.position >= 0) {
      EXPECT_EQ(context_.state.error_position, c.position) << c.text;
    }
  }
}

TEST_F(Conditions, AggregatesInHaving) {
  // Failures has the same text refused at word 0 with 515; only the HAVING flag differs.
  ASSERT_EQ(ParseWhere("SUM(x) > 1", true), 0);
  EXPECT_EQ(OnlyPredicate().code, 22);
  // An aggregate operand has class 3, where a column has 1.
  EXPECT_EQ(OnlyPredicate().left_class, 3);
  EXPECT_EQ(context_.variable_operands, 1);
  // HAVING allows an aggregate, but not one inside another.
  EXPECT_EQ(ParseWhere("SUM(MAX(x)) > 1", true), 1502);
}

// The PRIOR operand always ends up on the left of code 31, so "parent = PRIOR id" and "PRIOR id =
// parent" give the same tree. The same column on both sides is refused with 558. PRIOR within a
// larger expression, with ">" or a second time gets 514.
TEST_F(Conditions, PriorAfterBy) {
  struct Case {
    const char* text;
    int32_t code;
    const char* tree;
  };
  // The range starts after BY.
  const Case cases[] = {
      {"BY PRIOR id = parent", 0, "31:id,parent"},
      {"BY parent = PRIOR id", 0, "31:id,parent"},
      {"BY PRIOR id = parent AND x = 1", 0, "AND(31:id,parent,20:x,1)"},
      {"BY PRIOR id = id", 558, nullptr},
      {"BY PRIOR id + 1 = parent", 514, nullptr},
      {"BY PRIOR id > parent", 514, nullptr},
      {"BY a = PRIOR b AND c = PRIOR d", 514, nullptr},
  };
  for (const Case& c : cases) {
    // ParseWhere would start the range at word 0, so its steps are repeated here in the same
    // order.
    Words(c.text, &list_);
    FreeExpressionParser(&context_);
    InitExpressionParser(&context_);
    StartExpressionState(context_.state, arena_, parser_, list_);
    TokenRange range{};
    // BY stays in the list as word 0, just in front of the range, and is not parsed as part of the
    // condition.
    range.first = 1;
    range.end = list_.count;
    EXPECT_EQ(ParseCondition(context_, range), c.code) << c.text;
    if (c.tree != nullptr) {
      EXPECT_EQ(Condition(), c.tree) << c.text;
    }
  }
}

TEST_F(Conditions, ConstantFolding) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // Folding needs the whole condition to be constant: "1 = 1 AND a = 1" keeps both predicates.
  // True leaves no tree, while false or unknown leaves code 37. IN, IS NOT NULL and a marker are
  // not decided even with constants beside them.
  const Case cases[] = {
      {"1 = 1", "<true>"},
      {"1 = 0 OR 2 = 3", "OR(37:,<none>)"},
      {"NULL = 1", "37:"},
      {"NOT (NULL = 1)", "37:"},  // unknown, which rejects the row as false does
      {"NOT (1 = 1)", "37:"},
      {"NOT (1 = 1 AND 2 = 2)", "AND(37:,<none>)"},
      {"1 < 2 AND 3 BETWEEN 1 AND 5", "<true>"},
      {"1 IN (1, 2)", "8:1,[1,2]"},
      {"1 IS NOT NULL", "35:1,NULL"},
      {"? = 1", "20:?,1"},
      {"1 = 1 AND a = 1", "AND(20:1,1,20:a,1)"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ParseWhere(c.text), 0) << c.text;
    EXPECT_EQ(Condition(), c.tree) << c.text;
  }
  // LIKE between two constants is not decided either and keeps its code.
  ASSERT_EQ(ParseWhere("'a' NOT LIKE 'b'"), 0);
  EXPECT_EQ(OnlyPredicate().code, 16);
  ASSERT_EQ(ParseWhere("1 = 0 OR 2 = 3"), 0);
  const CondNodeRecord root = CondNode(context_.root);
  EXPECT_EQ(root.connective, ')');  // keeps its connective
  // The right side is gone and only the left, now code 37, decides the row.
  EXPECT_EQ(root.right_kind, kNoRightOperand);
  EXPECT_EQ(root.negation, 0);
}

// Truth values tested with IS or compared as values: one expression whose
// truth decides the row, as MySQL reads a WHERE.
TEST_F(Conditions, TruthValuesUsedAsValuesAreOneExpression) {
  for (const char* text : {"a = b = c", "(a = 1) IS NULL", "(a = 1 AND b = 2) IS NOT TRUE", "a = 1 IS TRUE",
                           "(a > 1) = 1", "(a = 1 OR b = 2) IS UNKNOWN"}) {
    ASSERT_EQ(ParseWhere(text), 0) << text;
    const CondNodeRecord root = CondNode(context_.root);
    // Checked with ASSERT because root.left is loaded as a predicate just below.
    ASSERT_EQ(root.left_kind, kCondOperandPredicate) << text;
    EXPECT_EQ(root.right_kind, kNoRightOperand) << text;
    const ConditionPredicate p = Predicate(root.left);
    // The comparison lives inside the expression, so the code is 0 and not the 20 that a plain "a
    // = 1" gets.
    EXPECT_EQ(p.code, 0) << text << ": a bare expression";
    EXPECT_NE(p.left, 0u) << text;
  }
}

TEST_F(Conditions, ContextIsReusable) {
  // The failed parse leaves its state in context_, and nothing frees or sets it up before the next
  // one.
  EXPECT_EQ(ParseWhere("a = 1 AND"), 558);
  TokenRange range{};
  range.end = list_.count;
  Words("a = 1", &list_);
  // Only the word list is handed over again. ParseCondition itself must clear what the failure
  // left, or the tree below would differ.
  context_.state.tokens = &list_;
  // Taken after Words, since the new text has 3 words where the failed one had 4.
  range.end = list_.count;
  ASSERT_EQ(ParseCondition(context_, range), 0);
  EXPECT_EQ(Condition(), "20:a,1");
}

}  // namespace
}  // namespace trelun
