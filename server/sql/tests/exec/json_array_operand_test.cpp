// Predicates over the elements of a JSON array ($ paths with an [ANY]
// step): which rows they apply to, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/ddl_parser/ddl_records.h"
#include "server/sql/tests/exec/stored_rows_fixture.h"

namespace trelun {
namespace {

class JsonArrays : public testing::StoredRows {
 protected:
  void SetUp() override {
    StoredRows::SetUp();
    checker_.Init(&services_, nullptr, &arena_, object_, nullptr);
  }

  // Binds the $ operands of the condition's predicate to table 1 and,
  // with `any`, gives them the path [ANY] (the parser's stand-in leaves an
  // empty path).
  uint32_t BoundPaths(const std::string& condition, bool any = true) {
    const uint32_t root = ParseCondition(condition);
    const ConditionPredicate p = Predicate(CondNode(root).left);
    for (const uint32_t node : {p.left, p.right}) {
      const ExprNodeRecord n = Node(node);
      if (n.left_kind != kOperandIsJsonDocument) continue;
      At(n.left)[offsetof(OperandRecord, table_number)] = 1;
      if (!any) continue;
      uint8_t* path = nullptr;
      uint32_t offset = 0;
      EXPECT_EQ(AllocRecord(arena_, sizeof(IndexPathHead) + sizeof(IndexPathStep), path, offset), 0);
      IndexPathStep step{};
      step.has_subscript = 1;
      step.subscript = kAnySubscript;
      path[0] = 1;
      StoreRecord(path + sizeof(IndexPathHead), step);
      StoreRecord(At(n.left) + sizeof(OperandRecord), offset);
    }
    return root;
  }

  std::string Check(uint32_t root, const RowSlot& row) {
    uint8_t answer = 0xEE;
    const int32_t code = checker_.CheckCondition(nullptr, &row, root, answer);
    return code == 0 ? "answer " + std::to_string(answer) : "code " + std::to_string(code);
  }

  ConditionChecker checker_;
};

TEST_F(JsonArrays, RowsTheElementsAreReadFrom) {
  // The table has no JSON column: no row holds an element that matches.
  const std::vector<uint8_t> record = Build({IntCell(1), NullCell(), NullCell(), NullCell()});
  const RowSlot stored = Stored(record);
  EXPECT_EQ(Check(BoundPaths("$.tags = 'x'"), stored), "answer 0");
  EXPECT_EQ(Check(BoundPaths("NOT ($.tags = 'x')"), stored), "answer 1");
  // Rows of cells carry no document.
  EXPECT_EQ(Check(BoundPaths("$.tags = 'x'"), CellRow({IntCell(1)})), "code 1500");
  // One array per predicate.
  EXPECT_EQ(Check(BoundPaths("$.a = $.b"), stored), "code 1533");
  // Before the row is read nothing is known of its elements: the pre-check
  // rejects nothing, negated or not.
  const PlanStepView step{1, 1, 0};
  for (const char* condition : {"$.tags = 'x'", "NOT ($.tags = 'x')"}) {
    const uint32_t root = BoundPaths(condition);
    At(CondNode(root).left)[kPredicateJoinPosition] = 1;
    uint8_t answer = 0xEE;
    ASSERT_EQ(checker_.PreCheckCondition(&step, root, true, answer), 0);
    EXPECT_EQ(answer, 1) << condition;
  }
  // Without [ANY] the path is an ordinary JSON read.
  EXPECT_EQ(Check(BoundPaths("$.tags = 'x'", false), stored), "code 99");
}

}  // namespace
}  // namespace trelun
