#include "server/sql/exec/whole_table_count.h"

#include <cstddef>

#include "core/catalog_base/field_info.h"
#include "core/parse/function_codes.h"
#include "core/session/binder_records.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

constexpr int32_t kMostSelectItems = 4096;

// A literal that is a value, never NULL: COUNT of it counts every row.
bool IsValueLiteral(const uint8_t* operand) {
  if (operand[offsetof(OperandRecord, kind)] != static_cast<uint8_t>(OperandKind::kLiteral)) return false;
  switch (static_cast<ValueType>(operand[offsetof(OperandRecord, type)])) {
    case ValueType::Int: case ValueType::Bigint: case ValueType::Double: case ValueType::Varchar:
    case ValueType::Decimal: case ValueType::HexLiteral: return true;
    default: return false;
  }
}

// The block's one table as its column references name it.
struct CountedTable {
  const ObjectInfo* object = nullptr;
  uint8_t number = 0;
  uint8_t query_level = 0;
};

// The whole row (COUNT(*)), or a plain column of the table that holds no
// NULL (an outer query's column is counted there, not here).
bool IsRowOrNotNullColumn(const uint8_t* operand, const CountedTable& table) {
  const auto column = LoadRecord<ColumnReference>(operand);
  if (column.path_form != 0 || column.all_columns != 0) return false;
  if (column.column == kWholeRowColumn) return true;
  if (column.table_number != table.number || column.query_level != table.query_level) return false;
  const ObjectInfo* object = table.object;
  if (object == nullptr || column.column > object->m_nFieldNum || object->m_pFieldInfo == nullptr) return false;
  return object->m_pFieldInfo[column.column - 1].m_bNullable == 0;
}

// The operand a call's only argument is, looking through a node that only
// holds it; null for anything else.
const uint8_t* LoneArgument(const ExprEvaluator& e, uint32_t arguments) {
  const uint8_t* head = e.At(arguments, sizeof(FunctionArgList) + kFunctionArgSlotSize);
  if (head == nullptr) return nullptr;
  const auto list = LoadRecord<FunctionArgList>(head);
  if (list.count != 1 || list.call_flag != 0) return nullptr;  // DISTINCT counts values, not rows
  const uint8_t* entry = e.At(LoadRecord<uint32_t>(head + sizeof(FunctionArgList)), sizeof(FunctionArgEntry));
  if (entry == nullptr) return nullptr;
  const auto argument = LoadRecord<FunctionArgEntry>(entry);
  if (argument.kind == kArgIsOperand) return e.OperandAt(argument.offset);
  if (argument.kind != kArgIsNode) return nullptr;
  const uint8_t* inner = e.At(argument.offset, sizeof(ExprNodeRecord));
  if (inner == nullptr) return nullptr;
  const auto node = LoadRecord<ExprNodeRecord>(inner);
  return node.left_kind == kOperandIsValue && node.op == 0 && node.right_kind == kNoRightOperand
             ? e.OperandAt(node.left)
             : nullptr;
}

// A COUNT at the root of the expression that counts every row.
bool IsCountOfRows(const ExprEvaluator& e, uint32_t expression, const CountedTable& table) {
  const uint8_t* place = e.At(expression, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto node = LoadRecord<ExprNodeRecord>(place);
  if (node.left_kind != kOperandIsCall || node.op != function_code::kFirstAggregate ||
      node.right_kind != kNoRightOperand) {
    return false;
  }
  const uint8_t* operand = LoneArgument(e, node.left);
  if (operand == nullptr) return false;
  return IsColumnReference(operand) ? IsRowOrNotNullColumn(operand, table) : IsValueLiteral(operand);
}

bool ClausesNarrowNothing(const ExprEvaluator& e, const QueryBlock& query) {
  if (query.clauses == 0) return true;
  const uint8_t* place = e.At(query.clauses, sizeof(BlockClauses));
  if (place == nullptr) return false;
  const auto clauses = LoadRecord<BlockClauses>(place);
  return clauses.where == 0 && clauses.having == 0 && clauses.connect_by == 0 && clauses.match_table == 0;
}

}  // namespace

bool CountsWholeTable(const ExprEvaluator& evaluator, const QueryBlock& query, const ObjectInfo* table) {
  if (query.from_count != 1 || query.group_by != 0 || query.distinct != 0 || query.set_link != 0 ||
      query.first_select_item == 0 || !ClausesNarrowNothing(evaluator, query)) {
    return false;
  }
  const uint8_t* ref = evaluator.At(query.first_table_ref, sizeof(BoundTableRef));
  if (ref == nullptr) return false;
  const CountedTable counted{table, LoadRecord<BoundTableRef>(ref).table_number, query.update_delete};
  uint32_t item = query.first_select_item;
  for (int32_t guard = 0; item != 0; ++guard) {
    const uint8_t* place = evaluator.At(item, sizeof(SelectItem));
    if (place == nullptr || guard >= kMostSelectItems) return false;
    const auto select = LoadRecord<SelectItem>(place);
    if (!IsCountOfRows(evaluator, select.expression, counted)) return false;
    item = select.next;
  }
  return true;
}

uint32_t FirstTableHints(const ExprEvaluator& evaluator, const QueryBlock& query) {
  const uint8_t* place = evaluator.At(query.first_table_ref, sizeof(BoundTableRef));
  return place == nullptr ? 0 : LoadRecord<BoundTableRef>(place).hints;
}

}  // namespace trelun
