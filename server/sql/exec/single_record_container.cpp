/*
 * Keeps copies of single-table rows for later reading by number, reduced to the columns a query
 * block uses. PrepareColumns, or PrepareColumnsOf which finds the column count first, walks the
 * select list and the WHERE condition and marks referenced columns in used_. AddRow then copies
 * the marked columns, or the whole slot when nothing was prepared, and puts the copy's address
 * into store_, where StoredRow finds it. Preparation therefore has to come before the first row,
 * and again after Reset.
 */
#include "server/sql/exec/single_record_container.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"

namespace trelun {
namespace {

// Bounds the recursion through conditions and expressions, which share one depth count.
constexpr uint32_t kMaxDepth = 256;
// Object ids up to this one name the system's own objects.
constexpr uint32_t kLastSystemObjectId = 99;

}  // namespace

CSingleRecordContainer::~CSingleRecordContainer() = default;

// Only the select list and WHERE are walked. A column referenced nowhere else but, say, in ORDER
// BY stays unmarked, and its cell pointer in a kept row is null.
int32_t CSingleRecordContainer::PrepareColumns(const QueryBlock& block, uint8_t table_number, uint8_t level,
                                               uint32_t column_count) {
  table_number_ = table_number;
  level_ = level;
  column_count_ = column_count;
  // One byte per column. At least one byte is taken even for zero columns, because AddRow reads a
  // non-null used_ as the sign that columns were prepared.
  used_ = static_cast<uint8_t*>(config_pool_.AllocZero(column_count == 0 ? 1 : column_count));
  if (used_ == nullptr) return kOutOfMemory;
  uint32_t handle = block.first_select_item;
  // The count bounds the walk as well as the zero handle, so a chain that links back to itself
  // still ends.
  for (uint32_t i = 0; i < block.select_count && handle != 0; ++i) {
    const uint8_t* place = evaluator_.At(handle, sizeof(SelectItem));
    if (place == nullptr) return kInvalidField;
    const auto item = LoadRecord<SelectItem>(place);
    if (int32_t code = MarkExpression(item.expression, 0); code != kOk) return code;
    handle = item.next;
  }
  const uint8_t* clauses = block.clauses != 0 ? evaluator_.At(block.clauses, sizeof(BlockClauses)) : nullptr;
  if (clauses == nullptr) return kOk;
  // A block without WHERE passes handle 0 here, which MarkCondition accepts as nothing to mark.
  return MarkCondition(kOperandIsNode, LoadRecord<BlockClauses>(clauses).where, 0);
}

// The column count comes from the dictionary object for ids above 99 and from the subquery's
// select list for id 0, a derived table. Ids 1 to 99 get a count of zero, so their rows are kept
// with the data id but no cells.
int32_t CSingleRecordContainer::PrepareColumnsOf(const QueryBlock& block, const StatementTableSlot& table,
                                                 uint8_t level) {
  uint32_t columns = 0;
  if (table.object_id > kLastSystemObjectId) {
    const ObjectInfo* object = nullptr;
    if (evaluator_.services == nullptr ||
        evaluator_.services->GetTableObject(static_cast<int32_t>(table.object_id), table.object_kind, object) != kOk ||
        object == nullptr) {
      return kNullArgument;
    }
    columns = object->m_nFieldNum;
    evaluator_.table = object;
  } else if (table.object_id == 0) {
    bool found = false;
    TableRef ref{};
    if (int32_t code = FindTableRef(block, table.table_number, found, ref); code != kOk) return code;
    if (!found || ref.kind != kTableRefDerived) return kInvalidObject;
    // For a derived table the reference's name field holds the offset of its query block.
    const uint8_t* query = evaluator_.At(ref.name, sizeof(QueryBlock));
    if (query == nullptr) return kInvalidObject;
    columns = LoadRecord<QueryBlock>(query).select_count;
  }
  return PrepareColumns(block, table.table_number, level, columns);
}

// kOk alone does not mean success: a chain that ends without a match also gives kOk, with `found`
// false and `ref` holding the last record read.
int32_t CSingleRecordContainer::FindTableRef(const QueryBlock& block, uint8_t table_number, bool& found,
                                             TableRef& ref) const {
  found = false;
  uint32_t handle = block.first_table_ref;
  // The guard ends the walk after kMaxFromTables + 1 records even if the chain is circular.
  for (uint32_t guard = 0; handle != 0 && guard <= kMaxFromTables; ++guard) {
    const uint8_t* place = evaluator_.At(handle, sizeof(TableRef));
    if (place == nullptr) return kInvalidObject;
    ref = LoadRecord<TableRef>(place);
    if (ref.table_number == table_number) {
      found = true;
      return kOk;
    }
    handle = ref.next;
  }
  return kOk;
}

void CSingleRecordContainer::MarkOperand(uint32_t offset) {
  const uint8_t* record = evaluator_.OperandAt(offset);
  if (record == nullptr || !IsColumnReference(record)) return;
  const auto c = LoadRecord<ColumnReference>(record);
  // The same table number can occur at another query level, so both must match before the column
  // counts as this table's.
  if (c.table_number != table_number_ || c.query_level != level_) return;
  // Column numbers start at 1: column 3 sets used_[2]. Zero or a number past the table's columns
  // would fall outside used_.
  if (c.column == 0 || c.column > column_count_) return;
  used_[c.column - 1] = 1;
}

// Handle 0 means no expression, and a node that cannot be read ends its branch without an error.
int32_t CSingleRecordContainer::MarkExpression(uint32_t node, uint32_t depth) {
  if (node == 0 || depth > kMaxDepth) return kOk;
  const uint8_t* place = evaluator_.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return kOk;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  // A call keeps its argument list in the left operand, and its right operand is not looked at.
  if (n.left_kind == kOperandIsCall) return MarkArguments(n.left, depth + 1);
  if (int32_t code = MarkSide(n.left_kind, n.left, false, depth); code != kOk) return code;
  if (n.right_kind == kNoRightOperand) return kOk;
  // For IN and NOT IN a right operand of value kind is a list record, not a single operand, and
  // has to be read as such.
  return MarkSide(n.right_kind, n.right, n.op == kPredicateIn || n.op == kPredicateNotIn, depth);
}

int32_t CSingleRecordContainer::MarkSide(uint8_t kind, uint32_t offset, bool in_list, uint32_t depth) {
  if (kind == kOperandIsNode) return MarkExpression(offset, depth + 1);
  if (kind != kOperandIsValue && kind != kOperandIsJsonDocument) return kOk;
  if (in_list) return MarkInList(offset, depth + 1);
  MarkOperand(offset);
  return kOk;
}

// The list is a small head followed by `count` four-byte offsets, each leading to one argument
// entry. Entries that cannot be read are passed over.
int32_t CSingleRecordContainer::MarkArguments(uint32_t list, uint32_t depth) {
  const uint8_t* place = evaluator_.At(list, sizeof(FunctionArgList));
  if (place == nullptr) return kOk;
  const auto head = LoadRecord<FunctionArgList>(place);
  const uint8_t* offsets = evaluator_.At(list + sizeof(FunctionArgList), kFunctionArgSlotSize * head.count);
  if (offsets == nullptr) return kOk;
  for (uint8_t k = 0; k < head.count; ++k) {
    const uint8_t* entry = evaluator_.At(LoadRecord<uint32_t>(offsets + 4 * k), sizeof(FunctionArgEntry));
    if (entry == nullptr) continue;
    const auto arg = LoadRecord<FunctionArgEntry>(entry);
    if (arg.kind == kArgIsNode) {
      if (int32_t code = MarkExpression(arg.offset, depth + 1); code != kOk) return code;
    } else if (arg.kind == kArgIsOperand) {
      MarkOperand(arg.offset);
    } else {
      // The only error the marking methods raise themselves; elsewhere they just hand it up, which
      // makes PrepareColumns fail.
      return kInvalidExpression;
    }
  }
  return kOk;
}

int32_t CSingleRecordContainer::MarkInList(uint32_t record, uint32_t depth) {
  const uint8_t* place = evaluator_.At(record, sizeof(InListRecord));
  if (place == nullptr) return kOk;
  const auto in = LoadRecord<InListRecord>(place);
  if (in.kind != kInListValues) return kOk;
  // The item handles start eight bytes into the record: with three items, bytes 8 to 19 are read.
  const uint8_t* items = evaluator_.At(record + 8, 4 * in.count);
  if (items == nullptr) return kOk;
  for (uint32_t j = 0; j < in.count; ++j) {
    if (int32_t code = MarkExpression(LoadRecord<uint32_t>(items + 4 * j), depth + 1); code != kOk) return code;
  }
  return kOk;
}

int32_t CSingleRecordContainer::MarkCondition(uint8_t kind, uint32_t handle, uint32_t depth) {
  // Handles 0 and 0xFFFFFFFF and kinds from 2 up stand for an absent side, so a node with one
  // operand needs no special case.
  if (handle == 0 || handle == 0xFFFFFFFFu || kind >= 2 || depth > kMaxDepth) return kOk;
  if (kind == kOperandIsNode) {
    const uint8_t* place = evaluator_.At(handle, sizeof(CondNodeRecord));
    if (place == nullptr) return kOk;
    const auto n = LoadRecord<CondNodeRecord>(place);
    if (int32_t code = MarkCondition(n.left_kind, n.left, depth + 1); code != kOk) return code;
    return MarkCondition(n.right_kind, n.right, depth + 1);
  }
  const uint8_t* place = evaluator_.At(handle, sizeof(ConditionPredicate));
  if (place == nullptr) return kOk;
  const auto p = LoadRecord<ConditionPredicate>(place);
  if (int32_t code = MarkExpression(p.left, depth + 1); code != kOk) return code;
  if (p.code == kPredicateIn || p.code == kPredicateNotIn) {
    if (int32_t code = MarkInList(p.right, depth + 1); code != kOk) return code;
  } else if (int32_t code = MarkExpression(p.right, depth + 1); code != kOk) {
    return code;
  }
  // A predicate without a third operand has handle 0 here, and MarkExpression returns at once.
  return MarkExpression(p.third, depth + 1);
}

// Only the first slot is kept. row_count_ grows only once the row is in store_, so a failed copy
// is not counted.
int32_t CSingleRecordContainer::AddRow(const RowSlot* slots, const uint64_t* data_ids) {
  if (slots == nullptr) return kBadArgument;
  if (!store_ready_) {
    // Value mode keeps the address passed to AddRow, not the slot behind it; StoredRow reads that
    // address back from the row.
    store_.Configure(&pool_, CRowBuffer::kModeValue, 16, CSortRowSet::kPlainPageSize / 16);
    store_ready_ = true;
  }
  // The slot must outlive this call because store_ holds only its address.
  auto* copy = static_cast<RowSlot*>(values_pool_.AllocZero(sizeof(RowSlot)));
  if (copy == nullptr) return NoMemory();
  // An id passed separately takes precedence over the one in the slot.
  const uint64_t id = data_ids != nullptr ? data_ids[0] : slots[0].data_id;
  int32_t code = used_ != nullptr ? KeepUsedColumns(slots[0], id, *copy) : CopyRowSlot(slots[0], id, *copy);
  if (code != kOk) return code;
  code = store_.AddRow(copy, nullptr);
  if (code == kOutOfMemory) return NoMemory();
  if (code == kOk) ++row_count_;
  return code;
}

// Cells keep their column positions. With four columns of which 1 and 3 are used, cells[0] and
// cells[2] point to values while cells[1] and cells[3] stay null.
int32_t CSingleRecordContainer::KeepUsedColumns(const RowSlot& source, uint64_t data_id, RowSlot& copy) {
  copy.kind = RowKind::kCellPointers;
  copy.data_id = data_id;
  auto* cells = static_cast<ValueCell**>(values_pool_.AllocZero(uint64_t{sizeof(ValueCell*)} * column_count_));
  if (cells == nullptr && column_count_ != 0) return NoMemory();
  copy.data = cells;
  evaluator_.row_slots = nullptr;
  evaluator_.current_row = &source;
  evaluator_.current_row_id = data_id;
  evaluator_.pool = &key_pool_;
  // The evaluator reads a column through the bytes of a reference record, so one is made up here
  // and only its column number changes from round to round.
  ColumnReference reference{};
  reference.kind = static_cast<uint8_t>(OperandKind::kColumn);
  reference.table_number = table_number_;
  reference.query_level = level_;
  uint8_t bytes[sizeof(ColumnReference)];
  int32_t code = kOk;
  for (uint32_t i = 0; i < column_count_ && code == kOk; ++i) {
    if (used_[i] == 0) continue;
    reference.column = static_cast<uint8_t>(i + 1);
    StoreRecord(bytes, reference);
    ValueCell value{};
    code = evaluator_.GetRecordFieldValue(bytes, value);
    cells[i] = static_cast<ValueCell*>(values_pool_.Alloc(sizeof(ValueCell)));
    // The value may rest on key_pool_ or on a buffer of its own, both given up below, so the cell
    // and its text are copied into values_pool_.
    if (code == kOk && (cells[i] == nullptr || !CopyCellsWithText(values_pool_, &value, 1, cells[i]))) {
      code = NoMemory();
    }
    value.ReleaseBuffer();
  }
  // Has to wait until the last cell is copied; it also runs after a failure.
  key_pool_.Reset();
  return code;
}

// Gives the kept copy itself, or null before the first row and when the store returns no row for
// the number.
const RowSlot* CSingleRecordContainer::StoredRow(uint32_t number) const {
  const uint8_t* row = store_ready_ ? store_.GetRow(number) : nullptr;
  if (row == nullptr) return nullptr;
  const RowSlot* slot = nullptr;
  std::memcpy(&slot, row, sizeof slot);
  return slot;
}

void CSingleRecordContainer::Reset() {
  CDataIDContainer::Reset();
  store_.Reset();
  store_ready_ = false;
  // With used_ null, AddRow copies whole slots until columns are prepared again.
  used_ = nullptr;
  table_number_ = 0;
  level_ = 0;
  column_count_ = 0;
}

}  // namespace trelun
