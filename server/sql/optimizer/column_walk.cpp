// The column references of a bound expression tree, for the plan's
// questions about bound values (which tables they read), covering indexes
// and the condition's columns.
#include "core/session/condition_walk.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/optimizer/plan_steps.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"

namespace trelun {
namespace {

// Passed unchanged down the recursion. `visit` receives the handle of a column reference, not its
// record, and returns false to stop the whole walk; `context` is handed back to it untouched.
struct ColumnVisit {
  const ExprEvaluator& evaluator;
  bool (*visit)(void*, uint32_t);
  void* context;
};

bool VisitNode(const ColumnVisit& v, uint32_t node, uint32_t depth);

// False means either that the visitor stopped or that an operand could not be read or is of a kind
// not handled here; the caller cannot tell which. A handle of 0 is an absent operand and passes.
bool VisitOperand(const ColumnVisit& v, uint8_t kind, uint32_t handle, uint32_t depth) {
  if (handle == 0) return true;
  switch (kind) {
    case kOperandIsNode: return VisitNode(v, handle, depth + 1);
    case kOperandIsValue: {
      const uint8_t* record = v.evaluator.OperandAt(handle);
      if (record == nullptr) return false;
      return !IsColumnReference(record) || v.visit(v.context, handle);
    }
    case kOperandIsCall: {
      const uint8_t* place = v.evaluator.At(handle, sizeof(FunctionArgList));
      if (place == nullptr) return false;
      const auto head = LoadRecord<FunctionArgList>(place);
      // The list's size depends on its count, so the head is read first and the place is then
      // asked for again at full size before any slot is touched.
      const uint8_t* slots = v.evaluator.At(handle, FunctionArgListSize(head.count, false));
      if (slots == nullptr) return false;
      for (uint32_t k = 0; k < head.count; ++k) {
        const auto entry_at = LoadRecord<uint32_t>(slots + sizeof(FunctionArgList) + kFunctionArgSlotSize * k);
        const uint8_t* entry_place = v.evaluator.At(entry_at, sizeof(FunctionArgEntry));
        if (entry_place == nullptr) return false;
        const auto entry = LoadRecord<FunctionArgEntry>(entry_place);
        const uint8_t entry_kind = entry.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue;
        // Arguments go one level deeper, and a node among them one more: under a node at depth 3
        // it is visited at depth 5.
        if (!VisitOperand(v, entry_kind, entry.offset, depth + 1)) return false;
      }
      return true;
    }
    case kNoRightOperand:
    case evaluator_detail::kOperandIsStoredList:  // a value the binder folded: no column
      return true;
    default: return false;  // a sub-query, a JSON document, a list: not a plain value
  }
}

bool VisitNode(const ColumnVisit& v, uint32_t node, uint32_t depth) {
  // Bounds the recursion, even if records were to refer back to one another.
  if (depth > kMaxExpressionDepth) return false;
  const uint8_t* place = v.evaluator.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if (!VisitOperand(v, n.left_kind, n.left, depth)) return false;
  // With a call on the left, its argument list holds the operands and the right side is not looked
  // at.
  if (n.left_kind == kOperandIsCall) return true;
  return VisitOperand(v, n.right_kind, n.right, depth);
}

}  // namespace

// True means that the tree was walked to its end; an absent tree (node 0) also gives true, without
// a single visit.
bool VisitColumnReferences(const ExprEvaluator& evaluator, uint32_t node, bool (*visit)(void*, uint32_t),
                           void* context) {
  if (node == 0) return true;
  return VisitNode(ColumnVisit{evaluator, visit, context}, node, 0);
}

// A 0 in the plan's table number or query level switches that test off: with table 2 and level 0,
// a reference to table 2 matches at any level. `reference` must already be known to be a column
// reference, as its kind is not checked here.
bool IsPlanTableColumn(const AccessPlanState& plan, const uint8_t* reference) {
  const auto c = LoadRecord<ColumnReference>(reference);
  if (plan.table_number != 0 && c.table_number != plan.table_number) return false;
  if (plan.query_level != 0 && c.query_level != plan.query_level) return false;
  return true;
}

}  // namespace trelun
