#include "server/sql/front/mark_own_table_columns.h"

#include <cstddef>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

constexpr uint8_t kListValueOperand = 9;
// A walk deeper than this is a damaged tree, not an expression.
constexpr int kMaxDepth = 512;

}  // namespace

int32_t MarkOwnTableColumns(const ExprBytes& expr, uint8_t kind, uint32_t position, bool* stop, void* context) {
  if (kind == kOperandIsValue || kind == kListValueOperand) {
    uint8_t* operand = expr.At(position, sizeof(OperandRecord));
    if (operand != nullptr && operand[offsetof(OperandRecord, kind)] == static_cast<uint8_t>(OperandKind::kColumn)) {
      operand[offsetof(OperandRecord, table_number)] = 1;
      operand[offsetof(ColumnReference, object_kind)] = 1;
    }
    return kOk;
  }
  if (kind != kOperandIsNode) return kOk;
  int* depth = static_cast<int*>(context);
  if (depth == nullptr || *depth >= kMaxDepth) return kExpectedExpression;
  ++*depth;
  const int32_t rc = WalkConditionTree(expr, position, MarkOwnTableColumns, stop, context);
  --*depth;
  return rc;
}

int32_t MarkColumnsOfExpression(const ExprBytes& expr, uint32_t root) {
  int depth = 0;
  bool stop = false;
  return WalkConditionTree(expr, root, MarkOwnTableColumns, &stop, &depth);
}

}  // namespace trelun
