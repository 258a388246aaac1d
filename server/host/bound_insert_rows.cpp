#include "server/host/bound_insert_rows.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "core/session/binder_records.h"
#include "core/session/insert_records.h"
#include "core/session/statement_records.h"
#include "server/sql/binder/insert_row_records.h"
#include "server/sql/binder/plan_manager.h"
#include "server/storage/tablekinds/record_columns.h"
#include "server/system/execute_context.h"

namespace trelun {

int32_t BoundInsertRows::Open(CExecuteContext& context, const ObjectColumns& columns, bool replace) {
  view_ = DocumentView(context.arena);
  columns_ = columns;
  first_ = 0;
  count_ = 0;
  InsertRowRecords rows;
  if (!FindInsertRowRecords(view_, replace, rows)) return kBadArgument;
  InsertRecord record{};
  if (!view_.Load(rows.first, record)) return kBadArgument;
  // Rows from a query come from its result, not from row records.
  if (record.query_source != 0) return kUnderDevelopment;
  first_ = rows.first;
  count_ = rows.count;
  return kOk;
}

uint32_t BoundInsertRows::SlotOfColumn(uint8_t column) const {
  const uint32_t slots = columns_.columnCount;
  if (column == kJsonDocumentColumn) return HasExtraJsonSlot(columns_) ? slots - 1 : slots;
  if (column == 0 || column > slots) return slots;
  const uint32_t slot = column - 1u;
  return ColumnNumberOfSlot(columns_, slot) == column ? slot : slots;
}

bool BoundInsertRows::IsNullConstant(uint32_t value) const {
  ExprNodeRecord node{};
  if (!view_.Load(value, node) || node.op != 0 || node.right_kind != kNoRightOperand) return false;
  if (node.left_kind == kOperandIsValue) {
    OperandRecord operand{};
    return view_.Load(node.left, operand) && operand.kind == static_cast<uint8_t>(OperandKind::kLiteral) &&
           operand.type == static_cast<uint8_t>(ValueType::Null);
  }
  if (node.left_kind != kOperandIsStoredValue) return false;
  // A value the binder folded: NULL when the stored list is one NULL cell.
  // The cell's bytes are the document's: only its type (its byte 0) is read.
  const uint8_t* list = view_.At(node.left, static_cast<uint32_t>(DocumentValueList::SizeFor(1)));
  return list != nullptr && list[0] == 1 &&
         list[DocumentValueList::kCellsOffset] == static_cast<uint8_t>(ValueType::Null);
}

int32_t BoundInsertRows::MapRow(CExecuteContext&, uint32_t row, const ColumnAssignment** assignments,
                                SlotValue* given) {
  if (row >= count_ || assignments == nullptr || given == nullptr) return kBadArgument;
  const uint64_t at = uint64_t{first_} + uint64_t{row} * sizeof(InsertRecord);
  InsertRecord record{};
  if (at > UINT32_MAX || !view_.Load(static_cast<uint32_t>(at), record)) return kBadArgument;
  const uint32_t slots = columns_.columnCount;
  uint32_t cell = record.first_cell;
  for (uint32_t n = 0; cell != 0; ++n) {
    BoundAssignment bound{};
    if (n >= record.cell_count || n >= kMaxChainLength || !view_.Load(cell, bound)) return kBadArgument;
    const uint32_t slot = SlotOfColumn(bound.column);
    if (slot >= slots) return kInvalidFieldNumber;
    if (assignments[slot] != nullptr) return kColumnSpecifiedTwice;
    assignments[slot] = reinterpret_cast<const ColumnAssignment*>(view_.At(cell, sizeof bound));
    const bool null =
        bound.position == kAssignedByAutoIncrement || IsNullConstant(bound.value);
    given[slot] = null ? SlotValue::kNull : SlotValue::kValue;
    cell = bound.next;
  }
  return kOk;
}

}  // namespace trelun
