#include "server/sql/exec/engine/bound_insert_rows.h"

#include <cstring>
#include <utility>

#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "core/session/binder_records.h"
#include "core/session/insert_records.h"
#include "core/session/statement_records.h"
#include "server/sql/binder/insert_row_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/engine/bound_cells.h"
#include "server/sql/binder/plan_manager.h"
#include "server/storage/records/record_columns.h"
#include "server/system/execute_context.h"

namespace trelun {

int32_t BoundInsertRows::Open(CExecuteContext& context, const ObjectColumns& columns, bool replace) {
  view_ = DocumentView(context.arena);
  columns_ = columns;
  first_ = 0;
  count_ = 0;
  source_block_ = 0;
  ignore_duplicates_ = false;
  duplicate_update_ = 0;
  source_rows_.clear();
  current_ = nullptr;
  InsertRowRecords rows;
  if (!FindInsertRowRecords(view_, replace, rows)) return kBadArgument;
  uint32_t count = rows.count;
  InsertRecord record{};
  if (!view_.Load(rows.first, record)) return kBadArgument;
  duplicate_update_ = record.first_duplicate_update;
  ignore_duplicates_ = (record.modifiers & kInsertIgnore) != 0;
  // Rows from a query come from its result, once it ran.
  if (record.query_source != 0) {
    if (record.source_block == 0) return kBadArgument;
    source_block_ = record.source_block;
    count = 0;
  }
  first_ = rows.first;
  count_ = count;
  return kOk;
}

void BoundInsertRows::SetSourceRows(std::vector<const ValueCell*> rows, uint32_t cells) {
  source_rows_ = std::move(rows);
  source_cells_ = cells;
  count_ = static_cast<uint32_t>(source_rows_.size());
}

int32_t BoundInsertRows::EvaluateAssignment(const ColumnAssignment& assignment, RecordView current,
                                            ValueCell& value) {
  BoundAssignment bound{};
  std::memcpy(&bound, &assignment, sizeof bound);
  if (source_block_ != 0 && bound.position < kAssignedByDefault) {
    if (current_ == nullptr || bound.position >= source_cells_) return kInvalidFieldNumber;
    // A copy that owns nothing: the row keeps its text.
    ValueCell copy = current_[bound.position];
    copy.owner = ValueCell::HoldsBuffer(copy.type) ? 0 : copy.owner;
    ReplaceValue(value, copy);
    return kOk;
  }
  return values_ != nullptr ? values_->EvaluateAssignment(assignment, current, value) : kNullArgument;
}

int32_t BoundInsertRows::MapRow(CExecuteContext&, uint32_t row, const ColumnAssignment** assignments,
                                SlotValue* given) {
  if (row >= count_ || assignments == nullptr || given == nullptr) return kBadArgument;
  // The query's rows share the one row record.
  const uint64_t at = uint64_t{first_} + (source_block_ != 0 ? 0 : uint64_t{row} * sizeof(InsertRecord));
  current_ = source_block_ != 0 ? source_rows_[row] : nullptr;
  InsertRecord record{};
  if (at > UINT32_MAX || !view_.Load(static_cast<uint32_t>(at), record)) return kBadArgument;
  const uint32_t slots = columns_.columnCount;
  uint32_t cell = record.first_cell;
  for (uint32_t n = 0; cell != 0; ++n) {
    BoundAssignment bound{};
    if (n >= record.cell_count || n >= kMaxChainLength || !view_.Load(cell, bound)) return kBadArgument;
    const uint32_t slot = SlotOfBoundColumn(columns_, bound.column);
    if (slot >= slots) return kInvalidFieldNumber;
    if (assignments[slot] != nullptr) return kColumnSpecifiedTwice;
    assignments[slot] = reinterpret_cast<const ColumnAssignment*>(view_.At(cell, sizeof bound));
    const bool selected = current_ != nullptr && bound.position < kAssignedByDefault;
    const bool null = selected ? bound.position < source_cells_ && current_[bound.position].type == ValueType::Null
                               : bound.position == kAssignedByAutoIncrement || IsBoundNullConstant(view_, bound.value);
    given[slot] = null ? SlotValue::kNull : SlotValue::kValue;
    cell = bound.next;
  }
  return kOk;
}

}  // namespace trelun
