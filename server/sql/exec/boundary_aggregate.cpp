#include "server/sql/exec/boundary_aggregate.h"

#include <cstddef>

#include "core/session/statement_records.h"
#include "server/sql/exec/column_reference.h"
#include "server/sql/exec/expr_evaluator.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

constexpr int32_t kMostSelectItems = 4096;
constexpr int32_t kMostKeyColumns = 8;
constexpr uint8_t kRangeNullSafeEqual = 19;
constexpr uint8_t kRangeEqual = 20;

// The column reference a call's only argument is, or null.
const uint8_t* ColumnArgument(const ExprEvaluator& e, uint32_t arguments) {
  const uint8_t* head = e.At(arguments, sizeof(FunctionArgList) + kFunctionArgSlotSize);
  if (head == nullptr || LoadRecord<FunctionArgList>(head).count != 1) return nullptr;
  const uint8_t* entry = e.At(LoadRecord<uint32_t>(head + sizeof(FunctionArgList)), sizeof(FunctionArgEntry));
  if (entry == nullptr) return nullptr;
  const auto argument = LoadRecord<FunctionArgEntry>(entry);
  const uint8_t* operand = nullptr;
  if (argument.kind == kArgIsOperand) {
    operand = e.OperandAt(argument.offset);
  } else if (argument.kind == kArgIsNode) {
    const uint8_t* inner = e.At(argument.offset, sizeof(ExprNodeRecord));
    if (inner == nullptr) return nullptr;
    const auto node = LoadRecord<ExprNodeRecord>(inner);
    if (node.left_kind == kOperandIsValue && node.op == 0) operand = e.OperandAt(node.left);
  }
  return operand != nullptr && IsColumnReference(operand) ? operand : nullptr;
}

// MIN or MAX of one plain column of the table at the item's root: its
// code and column, else false.
bool ReadBoundaryCall(const ExprEvaluator& e, uint32_t expression, uint8_t table_number, uint8_t query_level,
                      uint8_t& code, uint8_t& column) {
  const uint8_t* place = e.At(expression, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto node = LoadRecord<ExprNodeRecord>(place);
  if (node.left_kind != kOperandIsCall || (node.op != function_code::kMin && node.op != function_code::kMax)) {
    return false;
  }
  const uint8_t* operand = ColumnArgument(e, node.left);
  if (operand == nullptr) return false;
  const auto c = LoadRecord<ColumnReference>(operand);
  // A text compared byte for byte may not be in the index's order.
  if (c.table_number != table_number || (query_level != 0 && c.query_level != query_level) || c.all_columns != 0 ||
      c.path_form != 0 || c.column == 0 || c.collation == kCollationBinary) {
    return false;
  }
  code = node.op;
  column = c.column;
  return true;
}

}  // namespace

BoundaryAggregate BoundaryAggregateOf(const ExprEvaluator& evaluator, uint32_t first_select_item, uint8_t table_number,
                                      uint8_t query_level) {
  BoundaryAggregate none;
  BoundaryAggregate found;
  uint8_t first_code = 0;
  uint32_t item = first_select_item;
  for (int32_t guard = 0; item != 0; ++guard) {
    const uint8_t* place = evaluator.At(item, sizeof(SelectItem));
    if (place == nullptr || guard >= kMostSelectItems) return none;
    const auto select = LoadRecord<SelectItem>(place);
    uint8_t code = 0;
    uint8_t column = 0;
    if (!ReadBoundaryCall(evaluator, select.expression, table_number, query_level, code, column)) return none;
    if (first_code == 0) {
      first_code = code;
      found.column = column;
    } else if (code != first_code || column != found.column) {
      return none;  // both ends, or two columns: not one read from one end
    }
    item = select.next;
  }
  if (first_code == 0) return none;
  found.found = true;
  found.largest = first_code == function_code::kMax;
  return found;
}

int32_t KeyColumnPosition(const uint8_t* key_columns, uint8_t column) {
  for (int32_t i = 0; i < kMostKeyColumns && key_columns[i] != 0; ++i) {
    if (key_columns[i] == column) return i;
  }
  return -1;
}

bool LeadingPartsAreEqualities(const ExprEvaluator& evaluator, uint32_t record_handle, int32_t parts) {
  for (int32_t part = 0; part < parts; ++part) {
    const uint8_t* range = evaluator.At(record_handle + KeyRangeOffset(part), sizeof(KeyRange));
    if (range == nullptr) return false;
    const uint8_t code = range[offsetof(KeyRange, code)];
    if (code != kRangeEqual && code != kRangeNullSafeEqual) return false;
  }
  return true;
}

bool BoundaryServedBy(const ExprEvaluator& evaluator, uint32_t record_handle, const BoundaryAggregate& aggregate) {
  if (!aggregate.found) return false;
  const uint8_t* place = evaluator.At(record_handle, sizeof(IndexAccessRecord));
  if (place == nullptr) return false;
  const auto record = LoadRecord<IndexAccessRecord>(place);
  if (record.next != 0 || record.index_id == 0) return false;
  const bool backward = (record.scan_flags & kAccessScanBackward) != 0;
  if (backward != aggregate.largest) return false;
  const int32_t position = KeyColumnPosition(record.key_columns, aggregate.column);
  return position >= 0 && record.part_count >= position && LeadingPartsAreEqualities(evaluator, record_handle, position);
}

}  // namespace trelun
