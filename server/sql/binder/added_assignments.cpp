// What a write statement leaves out and its binder adds: the NULL that asks
// for the next auto-increment value, the DEFAULT (INSERT) or ON UPDATE
// (UPDATE) values of the columns the statement does not assign, computed
// once from the column's stored expression, and the index list of each
// target table that the executor keeps up to date.
#include <array>

#include "core/common/result_codes.h"
#include "core/session/expression_class.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/values/conversions/value_conversions.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/storage/tablekinds/record_columns.h"

namespace trelun {
namespace {

using AssignedSet = std::array<bool, 256>;

// The columns of `table` that the list at `first` assigns. An assignment
// to a generated column does not count: its value is computed.
bool CollectAssigned(const DocumentView& view, const ObjectInfo& table, uint32_t first, AssignedSet& assigned,
                     uint32_t& last, uint8_t table_number = 0) {
  assigned.fill(false);
  last = 0;
  uint32_t item = first;
  for (uint32_t n = 0; item != 0; ++n) {
    BoundAssignment b{};
    if (n >= kMaxChainLength || !view.Load(item, b)) return false;
    if (b.object_id == table.m_nObjectID && (table_number == 0 || b.table_number == table_number)) {
      const bool own = b.column >= 1 && b.column <= table.m_nFieldNum;
      const FieldInfo* field = own ? ObjectField(table, b.column) : nullptr;
      if (b.column == kJsonDocumentColumn || (field != nullptr && field->m_bExpression == 0)) {
        assigned[b.column] = true;
      }
    }
    last = item;
    item = b.next;
  }
  return true;
}

}  // namespace

int32_t CExecutePlanManager::AppendAssignment(const ObjectInfo& table, uint8_t column, uint8_t position,
                                              uint32_t value, uint32_t& first, uint8_t table_number) {
  AssignedSet ignored{};
  uint32_t last = 0;
  if (!CollectAssigned(view_, table, first, ignored, last)) return kBadArgument;
  uint32_t item = 0;
  if (int32_t rc = view_.Append(sizeof(BoundAssignment), true, item); rc != kOk) return rc;
  BoundAssignment b{};
  b.expression_class = kClassConstant;
  b.column = column;
  b.position = position;
  b.object_id = table.m_nObjectID;
  b.object_kind = table.m_nObjectType;
  b.table_number = table_number;
  b.value = value;
  (void)view_.Store(item, b);  // just appended
  if (last == 0) {
    first = item;
    return kOk;
  }
  BoundAssignment tail{};
  if (!view_.Load(last, tail)) return kBadArgument;
  tail.next = item;
  (void)view_.Store(last, tail);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::AddAutoIncrementNull(const ObjectInfo& table, uint32_t& first, uint32_t& count) {
  const uint8_t column = table.m_nAutoIncrementField;
  if (column == 0 || column > table.m_nFieldNum) return kOk;
  AssignedSet assigned{};
  uint32_t last = 0;
  if (!CollectAssigned(view_, table, first, assigned, last)) return kBadArgument;
  if (assigned[column]) return kOk;
  uint32_t node = 0;
  if (int32_t rc = view_.Append(sizeof(ExprNodeRecord), true, node); rc != kOk) return rc;
  ExprNodeRecord null_value{};
  null_value.left_kind = kNoRightOperand;
  null_value.right_kind = kNoRightOperand;
  null_value.reserved[0] = static_cast<uint8_t>(ValueType::Null);
  (void)view_.Store(node, null_value);  // just appended
  if (int32_t rc = AppendAssignment(table, column, kAssignedByAutoIncrement, node, first); rc != kOk) return rc;
  ++count;
  return kOk;
}

int32_t CExecutePlanManager::AddDefaultValues(const ObjectInfo& table, bool on_update, uint32_t& first,
                                              uint32_t& count, uint8_t table_number) {
  AssignedSet assigned{};
  uint32_t last = 0;
  if (!CollectAssigned(view_, table, first, assigned, last, table_number)) return kBadArgument;
  const ObjectColumns columns = ColumnsOfObject(table);
  for (uint32_t column = 1; column <= table.m_nFieldNum; ++column) {
    const FieldInfo* field = ObjectField(table, column);
    const TableFieldInfo* definition = ColumnDefinitionOf(columns, column);
    if (assigned[column] || field == nullptr || field->m_nFieldNo == 0 || field->m_bExpression != 0 ||
        definition == nullptr) {
      continue;
    }
    unsigned char* expression = on_update ? definition->m_pOnUpdateExpr : definition->m_pDefaultExpr;
    const int32_t length = on_update ? definition->m_nOnUpdateExprLen : definition->m_nDefaultExprLen;
    const int32_t root = on_update ? definition->m_nOnUpdateExprRoot : definition->m_nDefaultExprRoot;
    if (expression == nullptr || length <= 0 || root <= 0) continue;
    // The stored expression is computed for this execution: a DEFAULT of
    // CURRENT_TIMESTAMP is the statement's time, not the bind's of another,
    // so the plan serves this execution only (a constant default would
    // serve others too, but the stored form does not say which it is).
    keepable_ = false;
    ExprEvaluator evaluator;
    evaluator.context = context_;
    evaluator.stored = ExprBytes{expression, static_cast<uint32_t>(length)};
    evaluator.table = &table;
    ValueCell value{};
    int32_t rc = evaluator.EvaluateExpression(static_cast<uint32_t>(root), value);
    // A default the store would round or read by its digits ('1.5' for an
    // INT is 2, 0 for a TIME is midnight) is converted where it is stored.
    const ValueType target = ColumnTypeOf(columns, column);
    if (rc == kOk && FoldsWithoutLoss(value, target, definition)) {
      rc = EnsureType(value, evaluator.pool, target, definition);
    }
    uint32_t node = 0;
    if (rc == kOk) rc = AppendConstantNode(value, node);
    if (value.OwnsBuffer()) value.ReleaseBuffer();
    if (rc != kOk) return rc;
    const uint8_t position = kAssignedByDefault;
    if (rc = AppendAssignment(table, static_cast<uint8_t>(column), position, node, first, table_number); rc != kOk) {
      return rc;
    }
    ++count;
  }
  return kOk;
}

int32_t CExecutePlanManager::AppendConstantNode(const ValueCell& value, uint32_t& node) {
  if (int32_t rc = view_.Append(sizeof(ExprNodeRecord), true, node); rc != kOk) return rc;
  return StoreConstant(node, value);
}

int32_t CExecutePlanManager::StoreConstant(uint32_t node, const ValueCell& value, bool retype) {
  ExprEvaluator evaluator;
  evaluator.arena = arena_;
  uint32_t stored = 0;
  if (int32_t rc = evaluator.StoreValueList(ValueList{1, const_cast<ValueCell*>(&value)}, stored); rc != kOk) {
    return rc;
  }
  ExprNodeRecord n{};
  if (!view_.Load(node, n)) return kInvalidExpression;
  n.op = 0;
  n.left_kind = kOperandIsStoredValue;
  n.left = stored;
  n.right_kind = kNoRightOperand;
  n.right = 0;
  if (retype) n.reserved[0] = static_cast<uint8_t>(value.type);
  (void)view_.Store(node, n);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::AddIndexMaintenance(const ObjectInfo& table, uint32_t record) {
  BoundTargetHead head{};
  if (!view_.Load(record, head)) return kBadArgument;
  uint32_t last = 0;
  for (uint32_t at = head.index_list, n = 0; at != 0; ++n) {
    IndexMaintenanceRecord entry{};
    if (n >= kMaxChainLength || !view_.Load(at, entry)) return kBadArgument;
    last = at;
    at = entry.next;
  }
  // The index list is read as the dictionary's readers read it: a dropped
  // index stays in memory while a reader may hold it.
  EpochGuard epoch;
  for (const IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    uint32_t at = 0;
    if (int32_t rc = view_.Append(sizeof(IndexMaintenanceRecord), true, at); rc != kOk) return rc;
    IndexMaintenanceRecord entry{};
    entry.index_id = index->m_nIndexID;
    entry.key_type = index->m_nIndexType;
    entry.method = index->m_nFileType;
    entry.key_kind = index->m_nIndexKind;
    (void)view_.Store(at, entry);  // just appended
    if (last == 0) {
      head.index_list = at;
      (void)view_.Store(record, head);  // loaded above
    } else {
      IndexMaintenanceRecord previous{};
      (void)view_.Load(last, previous);  // stored before
      previous.next = at;
      (void)view_.Store(last, previous);
    }
    last = at;
  }
  return kOk;
}

}  // namespace trelun
