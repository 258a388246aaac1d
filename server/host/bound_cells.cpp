#include "server/host/bound_cells.h"

#include "core/document/value_list.h"
#include "core/session/binder_records.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/records/expression_records.h"
#include "server/storage/tablekinds/record_columns.h"

namespace trelun {

uint32_t SlotOfBoundColumn(const ObjectColumns& columns, uint8_t column) {
  const uint32_t slots = columns.columnCount;
  if (column == kJsonDocumentColumn) return HasExtraJsonSlot(columns) ? slots - 1 : slots;
  if (column == 0 || column > slots) return slots;
  const uint32_t slot = column - 1u;
  return ColumnNumberOfSlot(columns, slot) == column ? slot : slots;
}

bool IsBoundNullConstant(const DocumentView& view, uint32_t value) {
  ExprNodeRecord node{};
  if (!view.Load(value, node) || node.op != 0 || node.right_kind != kNoRightOperand) return false;
  if (node.left_kind == kOperandIsValue) {
    OperandRecord operand{};
    return view.Load(node.left, operand) && operand.kind == static_cast<uint8_t>(OperandKind::kLiteral) &&
           operand.type == static_cast<uint8_t>(ValueType::Null);
  }
  if (node.left_kind != kOperandIsStoredValue) return false;
  // A value the binder folded: NULL when the stored list is one NULL cell.
  // The cell's bytes are the document's: only its type (its byte 0) is read.
  const uint8_t* list = view.At(node.left, static_cast<uint32_t>(DocumentValueList::SizeFor(1)));
  return list != nullptr && list[0] == 1 &&
         list[DocumentValueList::kCellsOffset] == static_cast<uint8_t>(ValueType::Null);
}

}  // namespace trelun
