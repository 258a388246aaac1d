// The operands of expressions and conditions that are sub-queries: their
// rows come from the statement's sub-query runner, the answer from the
// rows (subquery_rows.h).
#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/subquery_rows.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/subquery_runner.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Follows left operands through parentheses and nodes without an operator to the offset of the
// sub-query's block, or gives 0 when the operand is anything else. With two such nodes around a
// sub-query, the third pass returns its offset.
uint32_t evaluator_detail::SubqueryBlockOf(const ExprEvaluator& e, uint8_t kind, uint32_t offset) {
  // Parentheses nest no deeper than any parse makes.
  for (int depth = 0; depth < 64; ++depth) {
    if (kind == kOperandIsSubquery) return offset;
    if (kind != kOperandIsNode) return 0;
    const uint8_t* place = e.At(offset, sizeof(ExprNodeRecord));
    if (place == nullptr) return 0;
    const auto node = LoadRecord<ExprNodeRecord>(place);
    // A call or a real operator makes a value of its own, so a sub-query beneath it is not the
    // operand itself.
    if (node.left_kind == kOperandIsCall || (node.op != 0 && node.op != kOperatorParenthesis)) return 0;
    kind = node.left_kind;
    offset = node.left;
  }
  return 0;
}

uint8_t evaluator_detail::SubqueryQuantifier(const ExprEvaluator& e, uint32_t block) {
  const uint8_t* place = e.At(block, sizeof(QueryBlock));
  return place == nullptr ? 0 : LoadRecord<QueryBlock>(place).subquery_kind;
}

uint32_t evaluator_detail::InListSubqueryBlock(const ExprEvaluator& e, uint32_t record) {
  // Asks for the record and the four bytes after it together, since the block's offset is stored
  // right behind the record.
  const uint8_t* place = e.At(record, sizeof(InListRecord) + sizeof(uint32_t));
  if (place == nullptr || LoadRecord<InListRecord>(place).kind != kInListSubquery) return 0;
  return LoadRecord<uint32_t>(place + sizeof(InListRecord));
}

int32_t ExprEvaluator::SubqueryResult(uint32_t block, SubqueryRows*& rows) {
  rows = nullptr;
  if (subqueries == nullptr) return kUnderDevelopment;
  if (At(block, sizeof(QueryBlock)) == nullptr) return kInvalidExpression;
  const int32_t code = subqueries->RunSubquery(*this, block, rows);
  // Makes kOk mean that there are rows, so callers dereference them without a test of their own.
  if (code == kOk && rows == nullptr) return kNullArgument;
  return code;
}

int32_t ExprEvaluator::EvaluateSubquery(uint32_t block, ValueCell& out) {
  // While sub-queries are deferred the value is only a NoRow marker, and the runner is not asked.
  if (defer_subqueries) {
    ReplaceValue(out, evaluator_detail::MarkerCell(ValueType::NoRow));
    return kOk;
  }
  SubqueryRows* rows = nullptr;
  if (int32_t code = SubqueryResult(block, rows); code != kOk) return code;
  // Pending rows hand on their marker in place of a value, so this test comes before ScalarValue.
  if (rows->Pending() != ValueType::None) {
    ReplaceValue(out, evaluator_detail::MarkerCell(rows->Pending()));
    return kOk;
  }
  ValueCell value{};
  if (int32_t code = rows->ScalarValue(value); code != kOk) return code;
  // The rows are run again for the next outer row: the value keeps a copy.
  ValueCell copy{};
  if (!CopyCellsWithText(*pool, &value, 1, &copy)) return kOutOfMemory;
  ReplaceValue(out, copy);
  return kOk;
}

// Gives the sub-query's row as a list of cells. A single column, a deferred or a pending result
// uses the caller's own cell, which must therefore outlive the list; wider rows are copied into
// the pool.
int32_t ExprEvaluator::SubqueryRow(uint32_t block, ValueCell& one, ValueList& list) {
  list = ValueList{1, &one};
  if (defer_subqueries) return EvaluateSubquery(block, one);
  SubqueryRows* rows = nullptr;
  if (int32_t code = SubqueryResult(block, rows); code != kOk) return code;
  const uint8_t width = rows->Width();
  if (rows->Pending() != ValueType::None || width <= 1) return EvaluateSubquery(block, one);
  if (rows->Count() > 1) return kSubqueryRecordCountIncorrect;
  auto* cells = static_cast<ValueCell*>(pool->AllocZero(static_cast<uint32_t>(sizeof(ValueCell) * width)));
  if (cells == nullptr) return kOutOfMemory;
  if (rows->Count() == 0) {
    // No row stands for a row of NULLs: a width of 3 gives three NULL cells.
    for (uint8_t c = 0; c < width; ++c) cells[c] = NullCell();
  } else if (!CopyCellsWithText(*pool, rows->Row(0), width, cells)) {
    return kOutOfMemory;
  }
  list = ValueList{width, cells};
  return kOk;
}

int32_t ExprEvaluator::QuantifiedAnswer(uint8_t op, const ValueCell& x, uint32_t block, uint8_t& answer) {
  // What x alone decides is settled first, so the sub-query is not run for an operand that is
  // itself a marker.
  if (defer_subqueries || x.type == ValueType::NoRow) {
    answer = kAnswerLater;
    return kOk;
  }
  if (x.type == ValueType::ForeignRow) {
    answer = kAnswerOuterValue;
    return kOk;
  }
  SubqueryRows* rows = nullptr;
  if (int32_t code = SubqueryResult(block, rows); code != kOk) return code;
  if (rows->Pending() != ValueType::None) {
    answer = evaluator_detail::PendingAnswer(rows->Pending());
    return kOk;
  }
  // The flag is true just for kSubqueryAll; the other kinds share the false branch.
  return rows->Quantified(op, evaluator_detail::SubqueryQuantifier(*this, block) == kSubqueryAll, x, answer);
}

}  // namespace trelun
