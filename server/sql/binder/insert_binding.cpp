// INSERT and REPLACE binding: every row record gets its target object,
// each value its column (by name, or by display position without a column
// list), the values of an INSERT ... SELECT their select items, and each
// row the items for the columns it leaves out. The index list of the
// target follows the first record once.
#include <strings.h>

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/insert_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/insert_row_records.h"
#include "server/sql/binder/foreign_key_writes.h"
#include "server/sql/binder/plan_manager.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/binder/privilege_names.h"

namespace trelun {
namespace {

// The column shown at 1-based display position `position`, 0 none.
uint8_t ColumnAtPosition(const ObjectInfo& table, uint32_t position) {
  if (table.m_pFieldInfo == nullptr) return 0;
  const uint32_t entries = table.m_nFieldArraySize != 0 ? table.m_nFieldArraySize : table.m_nFieldNum;
  if (position >= 1 && position <= entries) {
    const FieldInfo& guess = table.m_pFieldInfo[position - 1];
    if (guess.m_nPosition == position && guess.m_nFieldNo != 0) return guess.m_nFieldNo;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    const FieldInfo& field = table.m_pFieldInfo[i];
    if (field.m_nPosition == position && field.m_nFieldNo != 0 && field.m_nFieldNo < kJsonDocumentColumn) {
      return field.m_nFieldNo;
    }
  }
  return 0;
}

// Without a column list the k-th value (1-based) goes to the column at
// display position k, one more than the columns to the JSON document
// column. 0 when there is no such column.
uint8_t PositionalColumn(const ObjectInfo& table, uint32_t k) {
  if (k == table.m_nFieldNum + 1u) return kJsonDocumentColumn;
  return k <= table.m_nFieldNum ? ColumnAtPosition(table, k) : 0;
}

// True when the value is the word DEFAULT alone: the column takes its
// default, as when the statement leaves it out.
bool IsDefaultWord(const DocumentView& view, uint32_t value) {
  ExprNodeRecord n{};
  OperandRecord operand{};
  if (!view.Load(value, n) || n.op != 0 || n.left_kind != kOperandIsValue || n.right_kind != kNoRightOperand ||
      !view.Load(n.left, operand)) {
    return false;
  }
  if (operand.kind != static_cast<uint8_t>(OperandKind::kColumn) || operand.table_number != 0 ||
      operand.string_literal != 0) {
    return false;
  }
  const char* name = view.Text(n.left + uint32_t{sizeof operand}, kMaxColumnNameBytes);
  return name != nullptr && strcasecmp(name, "DEFAULT") == 0;
}

}  // namespace

int32_t CExecutePlanManager::BindInsert(bool replace) {
  InsertRowRecords rows;
  if (!FindInsertRowRecords(view_, replace, rows)) return kBadArgument;
  // The row records lie one behind the other: a count they do not fill is
  // refused at the first record outside the document.
  ObjectInfo* target = nullptr;
  for (uint32_t i = 0; i < rows.count; ++i) {
    const uint64_t record = uint64_t{rows.first} + uint64_t{i} * sizeof(InsertRecord);
    if (record > UINT32_MAX) return kBadArgument;
    ObjectInfo* table = nullptr;
    if (int32_t rc = BindInsertRecord(static_cast<uint32_t>(record), table); rc != kOk) return rc;
    // Every row writes the table the first one does.
    if (target != nullptr && table != target) return kBadArgument;
    target = table;
  }
  if (target == nullptr) return kNullArgument;
  context_->main_object = target;
  if (int32_t rc = RefuseUncheckedKeyWrites(*context_, *target); rc != kOk) return rc;
  if (int32_t rc = BindDuplicateUpdate(rows, *target); rc != kOk) return rc;
  return AddIndexMaintenance(*target, rows.first);
}

int32_t CExecutePlanManager::BindDuplicateUpdate(const InsertRowRecords& rows, ObjectInfo& table) {
  InsertRecord r{};
  if (!view_.Load(rows.first, r)) return kBadArgument;
  if (r.first_duplicate_update == 0) return kOk;
  // The values read the target's stored row: the target is their one scope.
  uint32_t scope = 0;
  if (int32_t rc = view_.Append(sizeof(QueryBlock), true, scope); rc != kOk) return rc;
  QueryBlock block{};
  block.first_table_ref = r.target;
  block.from_count = 1;
  (void)view_.Store(scope, block);  // just appended
  const uint32_t outer = query_level_;
  query_level_ = 0;
  int32_t rc = PushScope(scope);
  const bool pushed = rc == kOk;
  uint32_t count = 0;
  for (uint32_t item = r.first_duplicate_update; rc == kOk && item != 0; ++count) {
    BoundAssignment b{};
    if (count >= kMaxChainLength || !view_.Load(item, b)) {
      rc = kBadArgument;
      break;
    }
    rc = BindSetItem(&table, item);
    (void)view_.Load(item, b);  // bound above
    item = b.next;
  }
  if (pushed) PopScope();
  query_level_ = outer;
  if (rc != kOk) return rc;
  uint32_t list = r.first_duplicate_update;
  if (rc = AddDefaultValues(table, true, list, count); rc != kOk) return rc;
  for (uint32_t i = 0; i < rows.count; ++i) {
    const uint32_t record = rows.first + i * static_cast<uint32_t>(sizeof(InsertRecord));
    if (!view_.Load(record, r)) return kBadArgument;
    r.first_duplicate_update = list;
    (void)view_.Store(record, r);  // loaded above
  }
  return kOk;
}

int32_t CExecutePlanManager::BindInsertRecord(uint32_t record, ObjectInfo*& found) {
  InsertRecord r{};
  if (!view_.Load(record, r)) return kBadArgument;
  if (int32_t rc = BindStatementTable(r.target, &found); rc != kOk) return rc;
  const ObjectInfo* table = services_.dictionary->FindObjectByID(found->m_nObjectID);
  if (table == nullptr) return kNullArgument;
  const uint32_t columns = table->m_nFieldNum;
  // The statement's own values number the table's columns (with or
  // without the JSON document column); none at all takes every default.
  if (r.positional != 0 && r.query_source == 0 && r.cell_count != 0 && r.cell_count != columns &&
      r.cell_count != columns + 1) {
    return kFieldNumberError;
  }
  if (r.first_cell != 0) {
    const int32_t rc = r.query_source != 0 ? MapInsertSelect(record, *table) : MapInsertValues(record, *table);
    if (rc != kOk) return rc;
  }
  if (!view_.Load(record, r)) return kBadArgument;
  uint32_t first_cell = r.first_cell;
  uint32_t cell_count = r.cell_count;
  if (int32_t rc = AddAutoIncrementNull(*table, first_cell, cell_count); rc != kOk) return rc;
  if (int32_t rc = AddDefaultValues(*table, false, first_cell, cell_count); rc != kOk) return rc;
  InsertRecord latest{};
  if (!view_.Load(record, latest)) return kBadArgument;
  latest.first_cell = first_cell;
  latest.cell_count = cell_count;
  (void)view_.Store(record, latest);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::MapInsertValues(uint32_t record, const ObjectInfo& table) {
  InsertRecord r{};
  if (!view_.Load(record, r)) return kBadArgument;
  uint32_t cell = r.first_cell;
  uint32_t previous = 0;
  const uint32_t given = r.cell_count;
  for (uint32_t j = 1; cell != 0; ++j) {
    if (j > given || j > kMaxChainLength) return kBadArgument;
    BoundAssignment b{};
    if (!view_.Load(cell, b)) return kBadArgument;
    if (IsDefaultWord(view_, b.value)) {
      // Left out of the list: the default is added with the others.
      if (int32_t rc = UnlinkCell(record, previous, b.next); rc != kOk) return rc;
      cell = b.next;
      continue;
    }
    uint8_t column = 0;
    if (int32_t rc = CellColumn(table, r.positional != 0, j, b, column); rc != kOk) return rc;
    if (column == 0) return kInvalidFieldNumber;
    if (int32_t rc = CheckColumnWrite(table, kPrivilegeInsert, column); rc != kOk) return rc;
    b.column = column;
    b.object_id = table.m_nObjectID;
    b.object_kind = table.m_nObjectType;
    (void)view_.Store(cell, b);  // loaded above
    if (int32_t rc = BindAssignedValue(table, cell); rc != kOk) return rc;
    previous = cell;
    cell = b.next;
  }
  return kOk;
}

// The column of the k-th cell (1-based): by display position without a
// column list (0 when there is none), else by the name it was given.
int32_t CExecutePlanManager::CellColumn(const ObjectInfo& table, bool positional, uint32_t k,
                                        const BoundAssignment& cell, uint8_t& column) {
  if (positional) {
    column = PositionalColumn(table, k);
    return kOk;
  }
  if (cell.json_document == kJsonDocumentColumn) {
    column = kJsonDocumentColumn;
    return kOk;
  }
  const char* name = view_.Text(cell.name, kMaxColumnNameBytes);
  if (name == nullptr) return kBadArgument;
  column = ColumnNamed(table, name);
  return column != 0 ? kOk : UnknownColumn(name);
}

int32_t CExecutePlanManager::UnlinkCell(uint32_t record, uint32_t previous, uint32_t next) {
  InsertRecord r{};
  if (!view_.Load(record, r) || r.cell_count == 0) return kBadArgument;
  --r.cell_count;
  if (previous == 0) {
    r.first_cell = next;
  } else {
    BoundAssignment before{};
    if (!view_.Load(previous, before)) return kBadArgument;
    before.next = next;
    (void)view_.Store(previous, before);  // loaded above
  }
  (void)view_.Store(record, r);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::MapInsertSelect(uint32_t record, const ObjectInfo& table) {
  InsertRecord r{};
  if (!view_.Load(record, r)) return kBadArgument;
  const uint32_t outer = query_level_;
  query_level_ = 0;
  int32_t rc = BindUnionChain(r.source_block);
  query_level_ = outer;
  if (rc != kOk) return rc;
  QueryBlock source{};
  if (!view_.Load(r.source_block, source)) return kBadArgument;
  uint32_t visible = 0;
  uint32_t item = source.first_select_item;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select)) return kBadArgument;
    if (select.hidden == 0) ++visible;
    item = select.next;
  }
  const uint32_t columns = table.m_nFieldNum;
  if (r.positional != 0 ? visible != columns && visible != columns + 1 : visible != r.cell_count) {
    return kFieldNumberError;
  }
  if (r.positional != 0 && visible > r.cell_count) {
    if (rc = AddPositionalSelectCells(record, visible); rc != kOk) return rc;
    if (!view_.Load(record, r)) return kBadArgument;
  }
  // Cells and visible select items go together; hidden items are counted
  // in the positions the cells take.
  uint32_t cell = r.first_cell;
  item = source.first_select_item;
  uint32_t position = 0;
  for (uint32_t k = 1; cell != 0; ++k) {
    if (k > kMaxChainLength) return kBadArgument;
    SelectItem select{};
    for (;; ++position) {
      if (item == 0) return kFieldNumberError;
      if (!view_.Load(item, select)) return kBadArgument;
      item = select.next;
      if (select.hidden == 0) break;
    }
    BoundAssignment b{};
    if (!view_.Load(cell, b)) return kBadArgument;
    uint8_t column = 0;
    if (int32_t rc = CellColumn(table, r.positional != 0, k, b, column); rc != kOk) return rc;
    if (column == 0 || position >= kAssignedByDefault) return kFieldNumberError;
    if (int32_t rc = CheckColumnWrite(table, kPrivilegeInsert, column); rc != kOk) return rc;
    b.column = column;
    b.position = static_cast<uint8_t>(position);
    b.object_id = table.m_nObjectID;
    b.object_kind = table.m_nObjectType;
    (void)view_.Store(cell, b);  // loaded above
    ++position;
    cell = b.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::AddPositionalSelectCells(uint32_t record, uint32_t visible) {
  InsertRecord r{};
  if (!view_.Load(record, r) || r.first_cell == 0) return kBadArgument;
  uint32_t last = r.first_cell;
  BoundAssignment tail{};
  for (uint32_t n = 0;; ++n) {
    if (n >= kMaxChainLength || !view_.Load(last, tail)) return kBadArgument;
    if (tail.next == 0) break;
    last = tail.next;
  }
  for (; r.cell_count < visible; ++r.cell_count) {
    uint32_t cell = 0;
    if (int32_t rc = view_.Append(sizeof(BoundAssignment), true, cell); rc != kOk) return rc;
    // Every cell of the form reads the same block; its item is found by
    // position.
    BoundAssignment added = tail;
    added.next = 0;
    (void)view_.Store(cell, added);  // just appended
    tail.next = cell;
    (void)view_.Store(last, tail);  // loaded above
    last = cell;
    tail = added;
  }
  (void)view_.Store(record, r);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::BindAssignedValue(const ObjectInfo& table, uint32_t item) {
  BoundAssignment b{};
  if (!view_.Load(item, b)) return kBadArgument;
  if (int32_t rc = BindExpression(b.value); rc != kOk) return rc;
  const ObjectColumns columns = ColumnsOfObject(table);
  if (b.column == kJsonDocumentColumn || ColumnTypeOf(columns, b.column) == ValueType::Json) {
    return FoldJsonValue(item, b.column == kJsonDocumentColumn);
  }
  return FoldAssignedValue(table, item);
}

}  // namespace trelun
