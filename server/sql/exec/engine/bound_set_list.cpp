#include "server/sql/exec/engine/bound_set_list.h"

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/update_delete_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/bound_cells.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_node.h"
#include "server/system/execute_context.h"

namespace trelun {

namespace {

// Each item of the list that assigns `table` as the statement's table
// numbered `table_number`, in order, until `visit` answers other than kOk.
// A table joined with itself is two targets, told apart by their numbers.
template <typename Visit>
[[nodiscard]] int32_t ForEachItemOf(const DocumentView& view, uint32_t first_item, const ObjectInfo& table,
                                    uint8_t table_number, Visit visit) {
  uint32_t item = first_item;
  for (uint32_t n = 0; item != 0; ++n) {
    BoundAssignment bound{};
    if (n >= kMaxChainLength || !view.Load(item, bound)) return kBadArgument;
    const bool alias = table_number == 0 || bound.table_number == 0 || bound.table_number == table_number;
    if (bound.object_id == table.m_nObjectID && bound.object_kind == table.m_nObjectType && alias) {
      if (const int32_t code = visit(item, bound); code != kOk) return code;
    }
    item = bound.next;
  }
  return kOk;
}

}  // namespace

int32_t ChangedColumnsOf(const DocumentView& view, uint32_t first_item, const ObjectInfo& table,
                         uint8_t table_number, bool (&changed)[256]) {
  for (bool& column : changed) column = false;
  return ForEachItemOf(view, first_item, table, table_number, [&](uint32_t, const BoundAssignment& bound) {
    changed[bound.column] = true;
    return kOk;
  });
}

int32_t BoundSetList::Map(const DocumentView& view, uint32_t first_item, const ObjectInfo& table,
                          uint8_t table_number, const ObjectColumns& columns) {
  const uint32_t slots = columns.columnCount;
  order_.Clear();
  order_items_.Clear();
  if (!assignments_.Assign(slots, nullptr) || !given_.Assign(slots, SlotValue::kMissing)) return kOutOfMemory;
  reads_columns_ = false;
  has_follows_ = false;
  for (bool& follows : follows_) follows = false;
  return ForEachItemOf(view, first_item, table, table_number, [&](uint32_t item, const BoundAssignment& bound) {
    const uint32_t slot = SlotOfBoundColumn(columns, bound.column);
    if (slot >= slots) return kInvalidFieldNumber;
    // A later item for the same slot is evaluated after the earlier one
    // and replaces its value.
    const auto* assignment = reinterpret_cast<const ColumnAssignment*>(view.At(item, sizeof bound));
    if (!order_.PushBack(static_cast<uint8_t>(slot)) || !order_items_.PushBack(assignment)) return kOutOfMemory;
    assignments_[slot] = assignment;
    given_[slot] = IsBoundNullConstant(view, bound.value) ? SlotValue::kNull : SlotValue::kValue;
    follows_[slot] = bound.position == kAssignedByDefault;
    has_follows_ = has_follows_ || follows_[slot];
    reads_columns_ = reads_columns_ || bound.column_references != 0;
    return kOk;
  });
}

int32_t StatementChangedColumns(const CExecuteContext& context, const uint8_t* table_node, bool (&changed)[256]) {
  if (context.arena == nullptr || context.current_object == nullptr) return kNullArgument;
  const DocumentView view(context.arena);
  UpdateStatementRecord statement{};
  if (!view.Load(FirstRecordOffset(context), statement)) return kBadArgument;
  return ChangedColumnsOf(view, statement.first_assignment, *context.current_object,
                          TableNumberOfNode(view, table_node), changed);
}

uint8_t TableNumberOfNode(const DocumentView& view, const uint8_t* table_node) {
  BoundTableRef entry{};
  if (table_node == nullptr) return 0;
  const auto* head = reinterpret_cast<const TableNodeHead*>(table_node);
  return view.Load(head->table_entry, entry) ? entry.table_number : 0;
}

}  // namespace trelun
