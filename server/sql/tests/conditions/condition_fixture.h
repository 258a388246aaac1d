/*
 * Runs a condition text through the parser and prints the resulting tree as a short string that
 * tests can compare. ParseWhere splits the text, starts context_ afresh and parses; Condition then
 * walks down from context_.root, with ShowCond recursing through nodes and ShowPredicate printing
 * the leaves. The readers follow handles left by the latest parse, so they are to be used before
 * the next one.
 */
#pragma once
// Parses a condition and shows its tree as text: nodes as AND/OR/XOR(l,r),
// predicates as code:left,right[,third], a leading ~ for a set negation
// byte, IN lists as [..].
#include <gtest/gtest.h>

#include <string>

#include "server/sql/front/condition_parser.h"
#include "server/sql/tests/expressions/expression_fixture.h"

namespace trelun::testing {

class ConditionFixture : public ExpressionFixture {
 protected:
  void TearDown() override {
    // context_ was started with the fixture's arena_ and parser_, so it is freed before the base
    // class tears down.
    FreeExpressionParser(&context_);
    ExpressionFixture::TearDown();
  }

  // Parses the whole of `text`; aggregates allowed in HAVING mode.
  int32_t ParseWhere(const std::string& text, bool having = false) {
    Words(text, &list_);
    // Tests parse many texts in a row, so what the previous parse left is freed before the context
    // is set up again.
    FreeExpressionParser(&context_);
    InitExpressionParser(&context_);
    StartExpressionState(context_.state, arena_, parser_, list_);
    range_ = TokenRange{};
    range_.end = list_.count;
    range_.aggregates_allowed = having ? 1 : 0;
    return ParseCondition(context_, range_);
  }

  CondNodeRecord CondNode(uint32_t handle) { return LoadRecord<CondNodeRecord>(At(handle)); }
  ConditionPredicate Predicate(uint32_t handle) { return LoadRecord<ConditionPredicate>(At(handle)); }
  // The predicate of a one-predicate tree.
  ConditionPredicate OnlyPredicate() {
    const CondNodeRecord root = CondNode(context_.root);
    EXPECT_EQ(root.left_kind, 0);
    EXPECT_EQ(root.right_kind, kNoRightOperand);
    return Predicate(root.left);
  }

  // Root 0 after a successful parse means that the condition was decided as true, as for "1 = 1".
  std::string Condition() { return context_.root == 0 ? "<true>" : ShowCond(1, context_.root); }

  std::string ShowPredicate(uint32_t handle) {
    const ConditionPredicate p = Predicate(handle);
    std::string s = (p.negation ? "~" : "") + std::to_string(p.code) + ":";
    // 37 is the decided "never true" predicate, printed without operands.
    if (p.code == 37) return s;
    s += p.left == 0 ? "-" : Show(p.left);
    // For IN and NOT IN, right is the handle of a list record, not of an expression, so Show
    // cannot print it.
    if (p.code == 8 || p.code == 9) return s + "," + ShowList(p.right);
    if (p.right != 0) s += "," + (p.code == 10 || p.code == 11 ? std::string("(query)") : Show(p.right));
    if (p.third != 0) s += "," + Show(p.third);
    return s;
  }

  std::string ShowList(uint32_t handle) {
    const InListRecord in = LoadRecord<InListRecord>(At(handle));
    if (in.kind == kInListSubquery) return "[query]";
    std::string s = "[";
    for (uint32_t j = 0; j < in.count; ++j) {
      uint32_t root;
      // The item handles start at byte 8, 4 bytes each, so item 2 is at byte 16.
      std::memcpy(&root, At(handle) + 8 + 4 * j, 4);
      s += (j ? "," : "") + Show(root);
    }
    return s + "]";
  }

  std::string ShowCond(uint8_t kind, uint32_t handle) {
    if (kind == 0) return ShowPredicate(handle);
    if (kind >= 2) return "<none>";
    const CondNodeRecord n = CondNode(handle);
    std::string s = n.negation ? "~" : "";
    // Without a connective the node only wraps its left operand.
    if (n.connective == 0) return s + ShowCond(n.left_kind, n.left);
    s += n.connective == 40 ? "AND(" : n.connective == 41 ? "OR(" : n.connective == 44 ? "XOR(" : "?(";
    return s + ShowCond(n.left_kind, n.left) + "," + ShowCond(n.right_kind, n.right) + ")";
  }

  ExprParseContext context_;
};

}  // namespace trelun::testing
