// UPDATE and DELETE binding: every target table registered with its index
// list, the SET items bound to their columns and values, the columns SET
// values read made the row query's select list when several tables are
// joined (so each is read once per row), the ON UPDATE values of every
// assigned table's unset columns added, and the row query bound. A DELETE
// from a graph node table deletes from its relation part too.
#include <algorithm>
#include <array>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/expression_class.h"
#include "core/session/update_delete_records.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/foreign_key_writes.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/binder/privilege_names.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"
#include "server/storage/records/record_columns.h"

namespace trelun {
namespace {

constexpr uint8_t kGraphNodeKind = 2;

// The name of the column operand at `operand`, or null.
const char* OperandName(const DocumentView& view, uint32_t operand) {
  ColumnReference reference{};
  if (!view.Load(operand, reference) || reference.length <= 0) return nullptr;
  return view.Text(operand + uint32_t{sizeof reference}, kMaxColumnNameBytes);
}

// True when two column operands name one column of one table at one level.
bool SameColumn(const DocumentView& view, uint32_t a, uint32_t b) {
  ColumnReference x{};
  ColumnReference y{};
  if (!view.Load(a, x) || !view.Load(b, y)) return false;
  if (x.table_number != y.table_number || x.query_level != y.query_level) return false;
  const char* nx = OperandName(view, a);
  const char* ny = OperandName(view, b);
  return nx != nullptr && ny != nullptr && StrCompareNoCase(nx, ny) == 0;
}

// A JSON path record names a place inside the document unless it is one
// step without a key ("$" alone).
bool IsPathInDocument(const DocumentView& view, uint32_t path) {
  constexpr uint32_t kFirstStep = 4;
  uint8_t steps = 0;
  uint8_t first_key_length = 0;
  if (path == 0 || !view.Load(path, steps) || !view.Load(path + kFirstStep, first_key_length)) return false;
  return steps > 1 || (steps == 1 && first_key_length != 0);
}

}  // namespace

int32_t CExecutePlanManager::BindUpdate() {
  StatementHeadRecord head{};
  UpdateStatementRecord p{};
  if (!LoadHead(head) || !view_.Load(head.first_record, p)) return kBadArgument;
  const uint32_t first = head.first_record;
  std::array<ObjectInfo*, kStatementTableSlots> targets{};
  // Each target's table number: a table joined with itself is two targets.
  std::array<uint8_t, kStatementTableSlots> numbers{};
  uint32_t target_count = 0;
  uint32_t highest = 0;
  for (uint32_t record = first; record != 0;) {
    TargetTableRecord target{};
    if (target_count >= targets.size() || !view_.Load(record, target)) return kBadArgument;
    ObjectInfo* object = nullptr;
    slot_use_ = SlotUse::kUpdated;
    if (int32_t rc = BindStatementTable(target.table, &object); rc != kOk) return rc;
    TableRef ref{};
    if (!view_.Load(target.table, ref)) return kBadArgument;
    numbers[target_count] = ref.table_number;
    targets[target_count++] = object;
    highest = std::max<uint32_t>(highest, object->m_nFieldNum + 1u);
    if (int32_t rc = RefuseUncheckedKeyWrites(*context_, *object); rc != kOk) return rc;
    if (int32_t rc = AddIndexMaintenance(*object, record); rc != kOk) return rc;
    record = target.next;
  }
  if (!view_.Load(first, p)) return kBadArgument;
  p.highest_column = highest;
  (void)view_.Store(first, p);  // loaded above
  QueryBlock block{};
  if (!view_.Load(p.block, block)) return kBadArgument;
  write_targets_.assign(targets.begin(), targets.begin() + target_count);
  joined_update_ = target_count > 1;
  targets_read_below_.clear();
  // The SET values read the row query's tables: the query is bound first
  // and its scope is theirs.
  query_level_ = 0;
  int32_t rc = BindUnionChain(p.block);
  if (rc == kOk) {
    context_->main_object = targets[0];
    rc = PushScope(p.block);
  }
  if (rc == kOk) {
    set_references_.clear();
    rc = RefuseRowSourceAssignments(p);
    if (rc == kOk) rc = BindSetList(target_count == 1 ? targets[0] : nullptr, first);
    if (rc == kOk && block.from_count != 1) rc = AppendSetReferences(p.block);
    PopScope();
  }
  write_targets_.clear();
  joined_update_ = false;
  if (rc == kOk && !view_.Load(first, p)) rc = kBadArgument;
  if (rc == kOk) rc = RefuseAssignedTargetsRead(p.first_assignment);
  targets_read_below_.clear();
  if (rc != kOk) return rc;
  if (!view_.Load(first, p)) return kBadArgument;
  if (rc = CheckTablesOnlyRead(targets.data(), target_count, p.first_assignment); rc != kOk) return rc;
  // Every table the statement assigns gets the ON UPDATE values of the
  // columns it leaves alone.
  if (!view_.Load(first, p)) return kBadArgument;
  uint32_t list = p.first_assignment;
  auto count = static_cast<uint32_t>(p.assignment_count);
  for (uint32_t t = 0; t < target_count; ++t) {
    // A joined UPDATE's items all name their table's number.
    const uint8_t number = target_count == 1 ? 0 : numbers[t];
    bool assigned = false;
    for (uint32_t item = list, n = 0; item != 0 && n < kMaxChainLength; ++n) {
      BoundAssignment b{};
      if (!view_.Load(item, b)) return kBadArgument;
      assigned = assigned || (b.object_id == targets[t]->m_nObjectID && (number == 0 || b.table_number == number));
      item = b.next;
    }
    if (!assigned) continue;
    if (rc = AddDefaultValues(*targets[t], true, list, count, number); rc != kOk) return rc;
  }
  if (!view_.Load(first, p)) return kBadArgument;
  p.first_assignment = list;
  p.assignment_count = static_cast<int32_t>(count);
  (void)view_.Store(first, p);  // loaded above
  return kOk;
}

// A derived table or a common table expression of a joined UPDATE only
// supplies rows; a SET naming one of its columns is refused as MySQL does.
int32_t CExecutePlanManager::RefuseRowSourceAssignments(const UpdateStatementRecord& p) {
  uint32_t n = 0;
  for (uint32_t ref = p.first_table; ref != 0 && n < kStatementTableSlots; ++n) {
    TableRef r{};
    if (!view_.Load(ref, r)) return kBadArgument;
    ref = r.next;
    if (r.kind != kTableRefDerived && r.kind != kTableRefWith) continue;
    for (uint32_t item = p.first_assignment, k = 0; item != 0 && k < kMaxChainLength; ++k) {
      BoundAssignment b{};
      if (!view_.Load(item, b)) return kBadArgument;
      if (b.table_number == r.table_number) {
        const char* alias = r.alias != 0 ? view_.Text(r.alias, kMaxColumnNameBytes) : nullptr;
        return Refuse(kWriteIntoView, "%s of the UPDATE", alias != nullptr ? alias : "");
      }
      item = b.next;
    }
  }
  return kOk;
}

int32_t CExecutePlanManager::BindSetList(ObjectInfo* target, uint32_t record) {
  if (int32_t rc = MoveJsonAssignmentsLast(record); rc != kOk) return rc;
  UpdateStatementRecord p{};
  if (!view_.Load(record, p)) return kBadArgument;
  for (uint32_t item = p.first_assignment, n = 0; item != 0; ++n) {
    if (n >= kMaxChainLength) return kBadArgument;
    if (int32_t rc = BindSetItem(target, item); rc != kOk) return rc;
    BoundAssignment b{};
    (void)view_.Load(item, b);  // bound above
    item = b.next;
  }
  // A column set twice takes each of its values in turn: the row builder
  // evaluates the list left to right.
  return kOk;
}

int32_t CExecutePlanManager::BindSetItem(ObjectInfo* target, uint32_t item) {
  BoundAssignment b{};
  if (!view_.Load(item, b)) return kBadArgument;
  const bool json = b.json_document == kAssignJsonDocument;
  const char* name = json ? "$" : view_.Text(b.name, kMaxColumnNameBytes);
  if (name == nullptr) return kNullArgument;
  ObjectInfo* object = target;
  if (object == nullptr && b.table_number != 0) object = SlotObject(b.table_number);
  if (object == nullptr && !json) {
    // An unqualified column of a joined UPDATE: the one table that has it.
    for (uint32_t number = 1; number < slot_count_; ++number) {
      ObjectInfo* candidate = slot_objects_[number];
      if (candidate == nullptr || ColumnNamed(*candidate, name) == 0) continue;
      // Also when both are the one table joined with itself.
      if (object != nullptr) return Refuse(kFieldTableNotSpecified, "%s", name);
      object = candidate;
      b.table_number = static_cast<uint8_t>(number);
    }
  }
  if (object == nullptr) return UnknownColumn(name);
  b.column = json ? kJsonDocumentColumn : ColumnNamed(*object, name);
  if (b.column == 0) return UnknownColumn(name);
  if (int32_t rc = CheckColumnWrite(*object, kPrivilegeUpdate, b.column); rc != kOk) return rc;
  b.object_id = object->m_nObjectID;
  b.object_kind = object->m_nObjectType;
  (void)view_.Store(item, b);  // loaded above
  if (int32_t rc = BindExpression(b.value); rc != kOk) return rc;
  std::vector<uint32_t> found;
  if (int32_t rc = CollectSetReferences(b.value, 0, found); rc != kOk) return rc;
  if (int32_t rc = NoteSetReferences(item, found); rc != kOk) return rc;
  const ObjectColumns columns = ColumnsOfObject(*object);
  // A value for a path inside the document is any value; the whole
  // document, or a JSON column, takes a document.
  if (json && IsPathInDocument(view_, b.name)) return kOk;
  if (json || ColumnTypeOf(columns, b.column) == ValueType::Json) return FoldJsonValue(item, json);
  return FoldAssignedValue(*object, item);
}

int32_t CExecutePlanManager::CollectSetReferences(uint32_t node, uint32_t depth, std::vector<uint32_t>& found) {
  if (depth >= kMaxExpressionDepth) return kInvalidExpression;
  ExprNodeRecord n{};
  if (!view_.Load(node, n)) return kInvalidExpression;
  auto operand = [&](uint8_t kind, uint32_t handle) -> int32_t {
    if (kind == kOperandIsNode) return CollectSetReferences(handle, depth + 1, found);
    if (kind != kOperandIsValue) return kOk;
    ColumnReference reference{};
    if (!view_.Load(handle, reference) || reference.kind != static_cast<uint8_t>(OperandKind::kColumn)) return kOk;
    if (reference.table_number == 0 || OperandName(view_, handle) == nullptr) return kOk;
    found.push_back(handle);
    return kOk;
  };
  if (n.left_kind == kOperandIsCall) {
    FunctionArgList list{};
    if (!view_.Load(n.left, list)) return kInvalidExpression;
    for (uint32_t k = 0; k < list.count; ++k) {
      uint32_t entry_handle = 0;
      FunctionArgEntry entry{};
      if (!view_.LoadArgument(n.left, k, entry_handle, entry)) return kInvalidExpression;
      const int32_t rc = entry.kind == kArgIsNode ? CollectSetReferences(entry.offset, depth + 1, found)
                                                  : operand(kOperandIsValue, entry.offset);
      if (rc != kOk) return rc;
    }
    return kOk;
  }
  if (int32_t rc = operand(n.left_kind, n.left); rc != kOk) return rc;
  if (n.op == kNodeOperatorIn || n.op == kNodeOperatorNotIn) return kOk;
  return operand(n.right_kind, n.right);
}

// The value's column operands, by table number, into the item's record;
// each distinct column also joins the statement's list.
int32_t CExecutePlanManager::NoteSetReferences(uint32_t item, const std::vector<uint32_t>& found) {
  if (found.empty()) return kOk;
  std::vector<uint32_t> sorted = found;
  std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
    ColumnReference x{};
    ColumnReference y{};
    (void)view_.Load(a, x);  // read while collected
    (void)view_.Load(b, y);
    return x.table_number < y.table_number;
  });
  uint32_t record = 0;
  uint32_t array = 0;
  const auto count = static_cast<uint32_t>(sorted.size());
  if (int32_t rc = view_.Append(sizeof(SetColumnReferences), true, record); rc != kOk) return rc;
  if (int32_t rc = view_.Append(count * uint32_t{sizeof(uint32_t)}, true, array); rc != kOk) return rc;
  for (uint32_t k = 0; k < count; ++k) (void)view_.Store(array + k * uint32_t{sizeof(uint32_t)}, sorted[k]);
  (void)view_.Store(record, SetColumnReferences{count, array});  // just appended
  BoundAssignment b{};
  if (!view_.Load(item, b)) return kBadArgument;
  b.column_references = record;
  (void)view_.Store(item, b);  // loaded above
  for (uint32_t handle : sorted) {
    const bool known = std::any_of(set_references_.begin(), set_references_.end(),
                                   [&](uint32_t seen) { return SameColumn(view_, seen, handle); });
    if (!known) set_references_.push_back(handle);
  }
  return kOk;
}

// The row query of a joined UPDATE selects each column the SET values
// read, once; the values then read the query's select positions (table 1,
// column = position), computed once per row.
int32_t CExecutePlanManager::AppendSetReferences(uint32_t block) {
  QueryBlock q{};
  if (!view_.Load(block, q)) return kBadArgument;
  if (set_references_.size() >= kJsonDocumentColumn) return kFieldNumberError;
  uint32_t last = 0;
  for (uint32_t item = q.first_select_item, n = 0; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select)) return kBadArgument;
    last = item;
    item = select.next;
  }
  std::vector<uint32_t> copies;
  for (uint32_t reference : set_references_) {
    ColumnReference field{};
    if (!view_.Load(reference, field) || field.length <= 0 || field.length > int32_t{kMaxColumnNameBytes}) {
      return kBadArgument;
    }
    const uint32_t size = uint32_t{sizeof field} + static_cast<uint32_t>(field.length) + 1;
    uint32_t copy = 0;
    uint32_t node = 0;
    uint32_t item = 0;
    if (int32_t rc = view_.Append(size, true, copy); rc != kOk) return rc;
    const uint8_t* from = view_.At(reference, size);
    uint8_t* to = view_.At(copy, size);
    if (from == nullptr || to == nullptr) return kBadArgument;
    std::memcpy(to, from, size);
    if (int32_t rc = view_.Append(sizeof(ExprNodeRecord), true, node); rc != kOk) return rc;
    ExprNodeRecord expression{};
    expression.left_kind = kOperandIsValue;
    expression.right_kind = kNoRightOperand;
    expression.left = copy;
    expression.reserved[0] = field.type;
    (void)view_.Store(node, expression);  // just appended
    if (int32_t rc = view_.Append(sizeof(SelectItem), true, item); rc != kOk) return rc;
    BoundSelectItem select{};
    select.expression_class = kClassColumn;
    select.column = field.column;
    select.table_number = field.table_number;
    select.object_kind = field.object_kind;
    select.object_id = field.object_id;
    select.expression = node;
    (void)view_.Store(item, select);  // just appended
    if (last == 0) {
      q.first_select_item = item;
    } else {
      SelectItem previous{};
      (void)view_.Load(last, previous);  // walked or appended above
      previous.next = item;
      (void)view_.Store(last, previous);
    }
    last = item;
    ++q.select_count;
    copies.push_back(copy);
  }
  (void)view_.Store(block, q);  // loaded above
  // Every SET operand of a listed column now reads its select position.
  StatementHeadRecord head{};
  UpdateStatementRecord p{};
  if (!LoadHead(head) || !view_.Load(head.first_record, p)) return kBadArgument;
  for (uint32_t item = p.first_assignment, n = 0; item != 0 && n < kMaxChainLength; ++n) {
    BoundAssignment b{};
    SetColumnReferences references{};
    if (!view_.Load(item, b)) return kBadArgument;
    if (b.column_references != 0 && view_.Load(b.column_references, references)) {
      for (uint32_t k = 0; k < references.count && k < kMaxChainLength; ++k) {
        uint32_t operand = 0;
        if (!view_.Load(references.references + k * uint32_t{sizeof(uint32_t)}, operand)) return kBadArgument;
        for (size_t i = 0; i < copies.size(); ++i) {
          if (!SameColumn(view_, copies[i], operand)) continue;
          ColumnReference field{};
          (void)view_.Load(operand, field);  // compared above
          field.column = static_cast<uint8_t>(i + 1);
          field.table_number = 1;
          (void)view_.Store(operand, field);
          break;
        }
      }
    }
    item = b.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::MoveJsonAssignmentsLast(uint32_t record) {
  UpdateStatementRecord p{};
  if (!view_.Load(record, p)) return kBadArgument;
  std::vector<uint32_t> others;
  std::vector<uint32_t> documents;
  for (uint32_t item = p.first_assignment; item != 0;) {
    AssignmentRecord a{};
    if (others.size() + documents.size() >= kMaxChainLength || !view_.Load(item, a)) return kBadArgument;
    (a.json_document == kAssignJsonDocument ? documents : others).push_back(item);
    item = a.next;
  }
  others.insert(others.end(), documents.begin(), documents.end());
  for (size_t k = 0; k < others.size(); ++k) {
    AssignmentRecord a{};
    (void)view_.Load(others[k], a);  // walked above
    a.next = k + 1 < others.size() ? others[k + 1] : 0;
    (void)view_.Store(others[k], a);
  }
  p.first_assignment = others.empty() ? 0 : others.front();
  (void)view_.Store(record, p);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::BindDelete() {
  StatementHeadRecord head{};
  DeleteStatementRecord p{};
  if (!LoadHead(head) || !view_.Load(head.first_record, p)) return kBadArgument;
  ObjectInfo* main = nullptr;
  for (uint32_t record = head.first_record, n = 0; record != 0; ++n) {
    TargetTableRecord target{};
    if (n >= kStatementTableSlots * 2 || !view_.Load(record, target)) return kBadArgument;
    ObjectInfo* object = nullptr;
    if (int32_t rc = BindStatementTable(target.table, &object); rc != kOk) return rc;
    if (main == nullptr) main = object;
    write_targets_.push_back(object);
    if (int32_t rc = RefuseUncheckedKeyWrites(*context_, *object); rc != kOk) return rc;
    if (int32_t rc = AddIndexMaintenance(*object, record); rc != kOk) return rc;
    if (object->m_nObjectType == kGraphNodeKind && object->m_pCompanion != nullptr) {
      TableRef ref{};
      if (!view_.Load(target.table, ref)) return kBadArgument;
      if (int32_t rc = AddCompanionTarget(record, *object->m_pCompanion, ref.table_number); rc != kOk) return rc;
      if (!view_.Load(record, target)) return kBadArgument;
      record = target.next;  // the companion's record, bound already
      if (!view_.Load(record, target)) return kBadArgument;
    }
    record = target.next;
  }
  context_->main_object = main;
  query_level_ = 0;
  const int32_t rc = BindUnionChain(p.block);
  write_targets_.clear();
  return rc;
}

// A target record for the relation part of a graph node, right behind the
// node's own: its rows go with the node's.
int32_t CExecutePlanManager::AddCompanionTarget(uint32_t record, const ObjectInfo& companion, uint8_t table_number) {
  uint32_t target = 0;
  uint32_t table = 0;
  if (int32_t rc = view_.Append(sizeof(TargetTableRecord), true, target); rc != kOk) return rc;
  if (int32_t rc = view_.Append(sizeof(BoundTableRef), true, table); rc != kOk) return rc;
  BoundTableRef ref{};
  ref.object_id = companion.m_nObjectID;
  ref.kind = companion.m_nObjectType;
  ref.table_number = table_number;
  (void)view_.Store(table, ref);  // just appended
  TargetTableRecord current{};
  if (!view_.Load(record, current)) return kBadArgument;
  TargetTableRecord added{};
  added.table = table;
  added.next = current.next;
  (void)view_.Store(target, added);  // just appended
  current.next = target;
  (void)view_.Store(record, current);  // loaded above
  return AddIndexMaintenance(companion, target);
}

}  // namespace trelun
