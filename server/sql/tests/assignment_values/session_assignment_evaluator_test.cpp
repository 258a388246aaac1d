// The value of a write statement's bound cell, evaluated for the session.
#include "server/sql/exec/engine/session_assignment_evaluator.h"

#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/tests/support/table_statement_fakes.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

class AssignmentEvaluatorTest : public ::testing::Test {
 protected:
  AssignmentEvaluatorTest() : statement_(static_cast<uint8_t>(StatementClass::kInsert)), view_(&statement_.arena()) {}

  // A bound cell whose value is the folded constant `value`; the record's
  // place in the document.
  const ColumnAssignment* Cell(ValueCell value) {
    ExprEvaluator store;
    store.arena = &statement_.arena();
    ExprNodeRecord node{};
    node.left_kind = kOperandIsStoredValue;
    node.right_kind = kNoRightOperand;
    EXPECT_EQ(store.StoreValueList(ValueList{1, &value}, node.left), kOk);
    uint32_t node_at = 0;
    EXPECT_EQ(view_.Append(sizeof node, true, node_at), kOk);
    EXPECT_TRUE(view_.Store(node_at, node));
    BoundAssignment bound{};
    bound.column = 1;
    bound.value = node_at;
    uint32_t at = 0;
    EXPECT_EQ(view_.Append(sizeof bound, true, at), kOk);
    EXPECT_TRUE(view_.Store(at, bound));
    return reinterpret_cast<const ColumnAssignment*>(view_.At(at, sizeof bound));
  }

  SessionInfo session_;
  testing::TestStatement statement_;
  DocumentView view_;
};

TEST_F(AssignmentEvaluatorTest, EvaluatesTheCellsValueTree) {
  ValueCell number;
  number.type = ValueType::Bigint;
  number.StoreBigint(-12345678901);
  ValueCell null;
  null.type = ValueType::Null;
  const ColumnAssignment* number_cell = Cell(number);
  const ColumnAssignment* null_cell = Cell(null);

  SessionAssignmentEvaluator evaluator(session_, nullptr, nullptr);
  CExecuteContext context = statement_.Context(nullptr);
  evaluator.Bind(context, nullptr);
  ValueCell out;
  ASSERT_EQ(evaluator.EvaluateAssignment(*number_cell, RecordView{}, out), kOk);
  EXPECT_EQ(out.type, ValueType::Bigint);
  EXPECT_EQ(out.Bigint(), -12345678901);
  ASSERT_EQ(evaluator.EvaluateAssignment(*null_cell, RecordView{}, out), kOk);
  EXPECT_EQ(out.type, ValueType::Null);
}

TEST_F(AssignmentEvaluatorTest, RefusesToEvaluateUnbound) {
  const ColumnAssignment* cell = Cell(IntCell(1));
  SessionAssignmentEvaluator evaluator(session_, nullptr, nullptr);
  ValueCell out;
  EXPECT_EQ(evaluator.EvaluateAssignment(*cell, RecordView{}, out), kNullArgument);  // not bound
}

// An UPDATE's value is evaluated with the row's previous version as its
// row; a value that reads no column is the same as for a fresh row.
TEST_F(AssignmentEvaluatorTest, EvaluatesAnUpdatedRowsValue) {
  const ColumnAssignment* cell = Cell(IntCell(7));
  SessionAssignmentEvaluator evaluator(session_, nullptr, nullptr);
  CExecuteContext context = statement_.Context(nullptr);
  evaluator.Bind(context, nullptr);
  const uint8_t previous[8] = {};
  ValueCell out;
  ASSERT_EQ(evaluator.EvaluateAssignment(*cell, RecordView{previous, sizeof previous}, out), kOk);
  EXPECT_EQ(out.type, ValueType::Int);
  EXPECT_EQ(out.Int(), 7);
}

}  // namespace
}  // namespace trelun
