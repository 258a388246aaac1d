// Configuration of a result container and the evaluation of its stored
// rows.
#include "server/sql/exec/data_id_container.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "core/common/dcheck.h"
#include "core/common/result_codes.h"
#include "core/maps/hash_index.h"
#include "core/parse/function_codes.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/exec/statement_memory_budget.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

// Item classes that are known to hold aggregates. LayOutItemSlots uses them to tell a real failure
// of its slot count from a plain item it merely could not walk.
constexpr uint8_t kClassAggregateCall = 3;
constexpr uint8_t kClassOverAggregates = 10;
// Marks the sets whose entries own DISTINCT sets (any address will do).
constexpr char kOwnsDistinctSets = 0;
// The order of the single key general_set_ is laid out with. Being static, it needs no
// config_pool_ memory and outlives each Reset.
const uint8_t kAscendingFirst[1] = {CSortRowSet::kAscending};

// The values a DISTINCT aggregate of one group has met.
class DistinctValues final : public CRowObject {
 public:
  // NewDistinctSets readies this index when the item itself is the DISTINCT aggregate. For calls
  // deeper in an item it is left for the call to set up.
  CHashIndex index;
};

bool IsAggregateCode(uint8_t op) {
  return op >= function_code::kFirstAggregate && op <= function_code::kLastAggregate;
}

}  // namespace

// Rows, pages and values draw on the statement's budget, while key_pool_ does not. A failed
// key_pool_ allocation is therefore plain out of memory and never the statement's limit.
CDataIDContainer::CDataIDContainer(uint8_t kind, CBlockSource* budget)
    : kind_(kind), budget_(budget), pool_(0x4000, budget), values_pool_(0x4000, budget), key_pool_(0x4000) {}

CDataIDContainer::~CDataIDContainer() {
  ReleaseRowObjects();
  GiveSlotCharge();
}

void CDataIDContainer::ReleaseRowObjects() {
  // Cells may own heap buffers that no pool frees. They are reached by walking the sets, so this
  // has to happen before ReleaseRows drops the entries.
  ReleaseOwnedCells(group_set_);
  ReleaseOwnedCells(general_set_);
  // The sets keep pages in pool_; they go before it.
  group_set_.ReleaseRows();
  general_set_.ReleaseRows();
  // One level set per group key. The loop needs group_key_count_ as it was when the levels were
  // laid out, so the count may be cleared only afterwards.
  for (uint32_t k = 0; rollup_levels_ != nullptr && k < group_key_count_; ++k) {
    ReleaseOwnedCells(rollup_levels_[k]);
    rollup_levels_[k].ReleaseRows();
  }
}

void CDataIDContainer::Unconfigure(CSortRowSet& set) {
  // The default layout is always accepted.
  [[maybe_unused]] const int32_t code = set.Init(CSortRowSet::Layout{});
  TRELUN_DCHECK(code == kOk);
}

void CDataIDContainer::Reset() {
  // First, while items_, item_count_, slot_cells_ and group_key_count_ still describe the stored
  // rows: the walk that frees their buffers reads all of these, and some live in config_pool_,
  // which is emptied below.
  ReleaseRowObjects();
  stop_column_ = 0;
  for (CSortRowSet* set : {&group_set_, &sort_set_, &general_set_, &distinct_set_}) Unconfigure(*set);
  rollup_levels_.reset();
  rollup_ = false;
  rollup_key_ = nullptr;
  rollup_columns_ = nullptr;
  rollup_column_count_ = 0;
  rollup_column_from_ = nullptr;
  row_buffer_ready_ = false;
  output_set_ = nullptr;
  // The pages, rows and configuration records are gone with their pools'
  // contents; the blocks stay for the next block.
  pool_.Reset();
  values_pool_.Reset();
  key_pool_.Reset();
  config_pool_.Reset();
  item_count_ = 0;
  level_ = 0;
  slot_cells_ = 0;
  distinct_set_count_ = 0;
  items_ = nullptr;
  from_count_ = 1;
  grouping_ = aggregate_ = distinct_ = ordered_ = false;
  distinct_aggregates_ = force_data_ids_ = keep_data_ids_ = false;
  index_aggregate_ = false;
  column_cells_ = 0;
  column_operands_ = nullptr;
  group_key_count_ = sort_key_count_ = 0;
  group_order_ = group_map_ = sort_order_ = sort_map_ = distinct_order_ = nullptr;
  sort_key_cells_ = group_key_cells_ = distinct_key_cells_ = distinct_item_count_ = 0;
  sort_key_map_ = group_key_map_ = distinct_key_map_ = distinct_items_ = nullptr;
  warned_container_sort_ = false;
  mode_ = StorageMode::kNothing;
  row_count_ = 0;
  keep_first_sorted_ = 0;
  finished_ = false;
  owned_buffers_ = false;
  // The slot buffers were freed at the top, so their bytes can go back to the budget now.
  GiveSlotCharge();
  rownum_counter_ = 0;
  having_ = 0;
  having_references_ = nullptr;
  having_reference_count_ = 0;
  evaluator_.ReleaseOwned();
  evaluator_.scratch.Reset();
}

// Turns a failed allocation into the code the statement reports: its own memory limit when the
// budget was exceeded, else a real lack of memory. The budget is cast without a check, so a
// non-null one must be a StatementMemoryBudget.
int32_t CDataIDContainer::NoMemory() const {
  const auto* budget = static_cast<const StatementMemoryBudget*>(budget_);
  return budget != nullptr && budget->Exceeded() ? kStatementMemoryLimit : kOutOfMemory;
}

int32_t CDataIDContainer::SetQuery(const QueryBlock& block) {
  // The items come first: the aggregate flag needs their slot count, and group and sort keys are
  // resolved to positions among them.
  if (int32_t code = ReadItems(block); code != kOk) return code;
  level_ = block.update_delete;
  from_count_ = block.from_count == 0 ? 1 : block.from_count;
  if (from_count_ > kMaxFromTables) return kBadArgument;
  // An item such as ABS(SUM(a)) has no aggregate at its root but gets slots, and that alone makes
  // the block an aggregate one.
  aggregate_ = block.aggregate != 0 || slot_cells_ != 0;
  distinct_ = block.distinct != 0;
  grouping_ = block.group_by != 0;
  ordered_ = block.order_by != 0;
  if (grouping_) {
    if (int32_t code = ResolveKeys(block.group_by, group_key_count_, group_order_, group_map_); code != kOk) {
      return code;
    }
    if (int32_t code = ReadRollup(block.group_by); code != kOk) return code;
    group_key_map_ = static_cast<uint8_t*>(config_pool_.Alloc(group_key_count_));
    if (group_key_map_ == nullptr) return kOutOfMemory;
  }
  if (ordered_) {
    if (int32_t code = ResolveKeys(block.order_by, sort_key_count_, sort_order_, sort_map_); code != kOk) {
      return code;
    }
    sort_key_map_ = static_cast<uint8_t*>(config_pool_.Alloc(sort_key_count_));
    if (sort_key_map_ == nullptr) return kOutOfMemory;
  }
  if (distinct_) {
    if (int32_t code = ListDistinctItems(); code != kOk) return code;
    if (!grouping_ && !aggregate_) {
      // At least one byte is asked for, so an empty list is not mistaken for a failed allocation.
      // LayOutSets refuses a DISTINCT without visible items.
      distinct_key_map_ = static_cast<uint8_t*>(config_pool_.Alloc(distinct_item_count_ == 0 ? 1 : distinct_item_count_));
      if (distinct_key_map_ == nullptr) return kOutOfMemory;
    }
  }
  PlaceSortKeyCells();
  DecideStorage();
  return LayOutSets();
}

int32_t CDataIDContainer::ListDistinctItems() {
  distinct_items_ = static_cast<uint8_t*>(config_pool_.Alloc(item_count_ == 0 ? 1 : item_count_));
  if (distinct_items_ == nullptr) return kOutOfMemory;
  distinct_item_count_ = 0;
  for (uint32_t i = 0; i < item_count_ && i <= 0xFF; ++i) {
    if (items_[i].hidden == 0) distinct_items_[distinct_item_count_++] = static_cast<uint8_t>(i);
  }
  return kOk;
}

int32_t CDataIDContainer::ReadItems(const QueryBlock& block) {
  item_count_ = block.select_count;
  if (item_count_ == 0 || item_count_ > 0xFFFF) return kBadArgument;
  // The first item_count_ places in a group's array of DISTINCT sets belong to the items by index,
  // and nested calls are appended. With 3 items, one of them holding two nested DISTINCT calls,
  // that item gets offset 3 and the count becomes 5.
  distinct_set_count_ = item_count_;
  items_ = static_cast<ResultItem*>(config_pool_.AllocZero(sizeof(ResultItem) * item_count_));
  if (items_ == nullptr) return kOutOfMemory;
  uint32_t handle = block.first_select_item;
  for (uint32_t i = 0; i < item_count_; ++i) {
    const uint8_t* place = evaluator_.At(handle, sizeof(SelectItem));
    if (place == nullptr) return kInvalidField;
    const auto item = LoadRecord<SelectItem>(place);
    ResultItem& r = items_[i];
    r.handle = handle;
    r.expression = item.expression;
    r.expression_class = item.expression_class;
    r.hidden = item.hidden;
    ReadRoot(r);
    // A root aggregate accumulates in the item's own cell and a row number needs no state. The
    // others are searched for aggregates deeper down, which need slots.
    if (r.aggregate_code == 0 && !r.rownum) {
      if (int32_t code = LayOutItemSlots(r); code != kOk) return code;
    }
    if (r.distinct_arguments != 0) distinct_aggregates_ = true;
    handle = item.next;
  }
  return kOk;
}

// Looks through nodes that only wrap another (operator 0) to find what the item really is. Where
// it stops early the fields keep the zeros ReadItems allocated, which mean a plain item. The limit
// of 64 ends the walk on a chain that loops.
void CDataIDContainer::ReadRoot(ResultItem& item) const {
  uint32_t node = item.expression;
  for (uint32_t guard = 0; guard < 64 && node != 0; ++guard) {
    const uint8_t* place = evaluator_.At(node, sizeof(ExprNodeRecord));
    if (place == nullptr) return;
    const auto n = LoadRecord<ExprNodeRecord>(place);
    if (n.left_kind == kOperandIsCall) {
      // A call to an ordinary function ends the search here; aggregates among its arguments are
      // found by LayOutItemSlots.
      if (!IsAggregateCode(n.op)) return;
      item.aggregate_code = n.op;
      const uint8_t* head = evaluator_.At(n.left, sizeof(FunctionArgList));
      if (head == nullptr) return;
      const auto arguments = LoadRecord<FunctionArgList>(head);
      // An empty argument list still counts as one, because zero means "not DISTINCT" to the rest
      // of the container and the set's index is made with this many columns.
      if (arguments.call_flag != 0) item.distinct_arguments = arguments.count == 0 ? 1 : arguments.count;
      item.aggregate_sub_code = arguments.sub_code;
      return;
    }
    if (n.op != 0) return;
    if (n.left_kind == kOperandIsNode) {
      node = n.left;
      continue;
    }
    const uint8_t* operand = evaluator_.OperandAt(n.left);
    if (operand != nullptr && IsColumnReference(operand)) {
      const auto c = LoadRecord<ColumnReference>(operand);
      item.rownum = c.table_number == 0 && c.column == kRowNumberColumn;
    }
    return;
  }
}

// Any item whose root is no aggregate call may still hold some deeper
// down (a function around one is classed as a plain expression).
int32_t CDataIDContainer::LayOutItemSlots(ResultItem& item) {
  GroupSlotCount count;
  if (int32_t code = evaluator_.CountGroupSlots(item.expression, count); code != kOk) {
    // A tree the walk cannot follow is evaluated as a plain item when
    // nothing says it holds an aggregate.
    const bool over_aggregates =
        item.expression_class == kClassAggregateCall || item.expression_class == kClassOverAggregates;
    return over_aggregates ? code : kOk;
  }
  if (count.aggregates == 0) return kOk;
  if (count.aggregates > kMaxAggregateCallsPerItem) return kTooManyAggregateCalls;
  // Each DISTINCT aggregate call has a set of its own per group.
  item.distinct_offset = distinct_set_count_;
  item.distinct_count = count.distinct;
  distinct_set_count_ += count.distinct;
  if (count.distinct != 0) distinct_aggregates_ = true;
  // Offsets count from the end of the item cells. With 2 items needing 3 and 2 slots the offsets
  // are 0 and 3, so the slots are row[2] to row[4] and row[5] to row[6], and slot_cells_ ends at
  // 5.
  item.slot_offset = slot_cells_;
  item.slot_count = count.slots;
  slot_cells_ += count.slots;
  return kOk;
}

// Translates an ORDER BY or GROUP BY list into two parallel arrays: the select item each key reads
// and its direction. Both come from config_pool_ and last until Reset.
int32_t CDataIDContainer::ResolveKeys(uint32_t list, uint32_t& count, uint8_t*& order, uint8_t*& map) {
  const uint8_t* place = evaluator_.At(list, sizeof(OrderList));
  if (place == nullptr) return kInvalidField;
  const auto head = LoadRecord<OrderList>(place);
  count = head.count;
  if (count == 0) return kInvalidField;
  order = static_cast<uint8_t*>(config_pool_.Alloc(count));
  map = static_cast<uint8_t*>(config_pool_.Alloc(count));
  if (order == nullptr || map == nullptr) return kOutOfMemory;
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* entry = evaluator_.At(head.entries + k * sizeof(OrderItem), sizeof(OrderItem));
    if (entry == nullptr) return kInvalidField;
    const auto key = LoadRecord<OrderItem>(entry);
    // item_count_ stands for "not found" and fails the range check below. A key linked to a select
    // item is matched by handle; otherwise its 1-based position counts, so position 2 means
    // items_[1].
    uint32_t position = item_count_;
    if (key.select_item != 0) {
      for (uint32_t i = 0; i < item_count_; ++i) {
        if (items_[i].handle == key.select_item) position = i;
      }
    } else if (key.position != 0 && key.position <= item_count_) {
      position = key.position - 1u;
    }
    // Every key must be a select item; hidden items count.
    if (position >= item_count_ || position > 0xFF) return kInvalidField;
    // Positions are kept in one byte, which is why the check above refuses anything past 255.
    map[k] = static_cast<uint8_t>(position);
    order[k] = key.direction != kOrderDescending ? CSortRowSet::kAscending : CSortRowSet::kDescending;
  }
  return kOk;
}

void CDataIDContainer::DecideStorage() {
  // A stored row can be traced back to one source row only with a single table and no grouping or
  // aggregate; otherwise ids are kept only on demand. For example, one table with ORDER BY gives
  // kSortedWithIds, and a plain join of two tables gives kBuffer.
  keep_data_ids_ = force_data_ids_ || (from_count_ == 1 && !grouping_ && !aggregate_);
  const bool sorted = grouping_ || aggregate_ || distinct_ || ordered_;
  if (sorted) {
    mode_ = keep_data_ids_ ? StorageMode::kSortedWithIds : StorageMode::kSorted;
  } else {
    mode_ = keep_data_ids_ ? StorageMode::kBufferWithIds : StorageMode::kBuffer;
  }
}

int32_t CDataIDContainer::LayOutSets() {
  const void* marker = distinct_aggregates_ ? &kOwnsDistinctSets : nullptr;
  // The length of each group's array of DISTINCT sets. NewDistinctSets allocates by the same
  // count, so it must be final before the sets are laid out.
  const auto releases = static_cast<int32_t>(distinct_set_count_);
  if (grouping_) {
    if (int32_t code = group_set_.InitPlain(&pool_, static_cast<int32_t>(group_key_count_), group_order_, group_key_map_,
                                            marker, releases);
        code != kOk) {
      return code;
    }
  }
  // A level's rows hold NULL in the keys it rolls up: the whole key orders
  // and finds them as it does the groups, by the same key cells.
  for (uint32_t k = 0; rollup_ && k < group_key_count_; ++k) {
    if (int32_t code = rollup_levels_[k].InitPlain(&pool_, static_cast<int32_t>(group_key_count_), group_order_,
                                                   group_key_map_, marker, releases);
        code != kOk) {
      return code;
    }
  }
  CSortRowSet::Layout sort;
  sort.pool = &pool_;
  sort.stored_keys = DataIdWords();
  if (ordered_) {
    sort.key_columns = static_cast<int32_t>(sort_key_count_);
    sort.order = sort_order_;
    sort.column_map = sort_key_map_;
    if (int32_t code = sort_set_.Init(sort); code != kOk) return code;
  }
  // Laid out even without ORDER BY. It shares the pool and the data id words with the sort layout
  // but replaces the keys with a single ascending one.
  CSortRowSet::Layout general = sort;
  general.key_columns = 1;
  general.order = kAscendingFirst;
  general.column_map = nullptr;
  general.release_marker = marker;
  general.release_count = releases;
  if (int32_t code = general_set_.Init(general); code != kOk) return code;
  if (distinct_) {
    // Rows are duplicates when their visible items are equal: the items a
    // clause added do not tell rows apart.
    distinct_order_ = static_cast<uint8_t*>(config_pool_.Alloc(item_count_));
    if (distinct_order_ == nullptr) return kOutOfMemory;
    // Only equality matters for duplicates, so the direction is arbitrary, but the set expects one
    // for each compared column.
    std::memset(distinct_order_, CSortRowSet::kAscending, item_count_);
    if (distinct_item_count_ == 0) return kBadArgument;
    // When separate key cells were placed for DISTINCT their map is used; otherwise the visible
    // items are compared directly.
    const uint8_t* compared = distinct_key_cells_ != 0 ? distinct_key_map_ : distinct_items_;
    if (int32_t code = distinct_set_.InitPlain(&pool_, static_cast<int32_t>(distinct_item_count_), distinct_order_,
                                               compared, nullptr, 0);
        code != kOk) {
      return code;
    }
  }
  return kOk;
}

// A zeroed row from values_pool_: the item cells, followed by the slots and any further cells. It
// is null when the pool fails, and it lives until values_pool_ is reset.
ValueCell* CDataIDContainer::NewRow() {
  return static_cast<ValueCell*>(
      values_pool_.AllocZero(uint64_t{sizeof(ValueCell)} * StoredRowCells()));
}

// The evaluator only borrows these pointers, so the caller's row slots and ids must stay valid
// until the row has been evaluated.
void CDataIDContainer::BindRow(const RowSlot* slots, const uint64_t* data_ids, uint64_t row_number) {
  evaluator_.row_slots = slots;
  evaluator_.row_ids = data_ids;
  evaluator_.slot_count = static_cast<uint8_t>(from_count_);
  evaluator_.row_number = row_number;
  // With one table the row is also the evaluator's current row. For joins, or without slots,
  // current_row keeps its former value, which is why RebuildItem clears it itself.
  if (from_count_ == 1 && slots != nullptr) {
    evaluator_.current_row = slots;
    evaluator_.current_row_id = data_ids != nullptr ? data_ids[0] : 0;
  }
}

int32_t CDataIDContainer::EvaluateItem(const ResultItem& item, ValueCell& cell, CRowObject* distinct_set) {
  if (item.aggregate_code != 0) {
    // The cell is the aggregate's accumulator, which keeps what it gathers
    // in buffers of its own: the values of this row's arguments go to the
    // pool emptied after the row (a statement over millions of rows would
    // keep them all).
    evaluator_.pool = &key_pool_;
    // Set for this one call and cleared right after it, so that the next item does not test its
    // values against this aggregate's set.
    evaluator_.distinct_sets = distinct_set != nullptr ? &static_cast<DistinctValues*>(distinct_set)->index : nullptr;
    const int32_t code = evaluator_.EvaluateExpression(item.expression, cell);
    evaluator_.distinct_sets = nullptr;
    // Noted even when the evaluation failed, since the accumulator may own a buffer by then.
    // Without the flag ReleaseOwnedCells skips its walk and the buffer would leak.
    if (cell.OwnsBuffer()) owned_buffers_ = true;
    return code;
  }
  // A plain value may refer into the source row or the scratch pool: the
  // stored row keeps its own copy.
  evaluator_.pool = &key_pool_;
  ValueCell value{};
  int32_t code = evaluator_.EvaluateExpression(item.expression, value);
  if (code == kOk && !CopyCellsWithText(values_pool_, &value, 1, &cell)) code = NoMemory();
  // The stored cell has its own copy by now, so a buffer the temporary value owns can be freed.
  value.ReleaseBuffer();
  return code;
}

int32_t CDataIDContainer::EvaluateSelectRow(const RowSlot* slots, const uint64_t* data_ids, ValueCell* row,
                                            CRowObject** distinct_sets, bool plain_items) {
  // The row is numbered one past those counted so far: with row_count_ at 4 it is evaluated as row
  // 5.
  BindRow(slots, data_ids, row_count_ + 1);
  if (index_aggregate_ && !plain_items) {
    if (int32_t code = AccumulateColumns(row); code != kOk) return code;
  }
  for (uint32_t i = 0; i < item_count_; ++i) {
    const ResultItem& item = items_[i];
    // The driver or the column sums give it.
    if (item.index_access != 0) continue;
    const bool over_aggregates = item.slot_count != 0;
    // Each call handles one kind of item. With plain_items set, SUM(a) gives true == true and is
    // skipped; without it, a bare column gives false == false and is skipped.
    if (plain_items == (item.aggregate_code != 0 || over_aggregates)) continue;
    if (over_aggregates) {
      if (int32_t code = StepItemSlots(item, row, distinct_sets); code != kOk) return code;
      continue;
    }
    CRowObject* set = distinct_sets != nullptr ? distinct_sets[i] : nullptr;
    if (int32_t code = EvaluateItem(item, row[i], set); code != kOk) return code;
    row[i].reserved1 = item.hidden;
  }
  return kOk;
}

int32_t CDataIDContainer::EvaluatePlainItems(const RowSlot* slots, const uint64_t* data_ids, ValueCell* row,
                                             bool sort_keys) {
  BindRow(slots, data_ids, row_count_ + 1);
  for (uint32_t i = 0; i < item_count_; ++i) {
    const ResultItem& item = items_[i];
    if (item.index_access != 0 || item.aggregate_code != 0 || item.slot_count != 0) continue;
    // Splits the plain items in two: one call with sort_keys true and one with false evaluate each
    // of them exactly once.
    if (IsSortKeyItem(i) != sort_keys) continue;
    if (int32_t code = EvaluateItem(item, row[i], nullptr); code != kOk) return code;
    // Marked after the evaluation, because the copied value overwrites the cell.
    row[i].reserved1 = item.hidden;
  }
  return kOk;
}

bool CDataIDContainer::IsSortKeyItem(uint32_t item) const {
  // Without ORDER BY no item is a sort key, so EvaluatePlainItems with sort_keys false then takes
  // all plain items.
  for (uint32_t k = 0; ordered_ && sort_map_ != nullptr && k < sort_key_count_; ++k) {
    if (sort_map_[k] == item) return true;
  }
  return false;
}

// The slots hold the group's texts in buffers of their own.
int32_t CDataIDContainer::StepItemSlots(const ResultItem& item, ValueCell* row, CRowObject** distinct_sets) {
  evaluator_.pool = &key_pool_;
  // The slots are cells of the group's stored row itself, so what the evaluator gathers stays
  // there for the next row and for RebuildItem.
  GroupSlots slots{row + item_count_ + item.slot_offset, item.slot_count, 0};
  // Large enough because LayOutItemSlots refuses an item with more aggregate calls than this.
  CHashIndex* indexes[kMaxAggregateCallsPerItem];
  if (item.distinct_count != 0) {
    if (distinct_sets == nullptr) return kNullArgument;
    for (uint32_t k = 0; k < item.distinct_count; ++k) {
      indexes[k] = &static_cast<DistinctValues*>(distinct_sets[item.distinct_offset + k])->index;
    }
    slots.distinct = indexes;
    slots.distinct_count = item.distinct_count;
  }
  const uint64_t before = SlotTextBytes(slots.cells, slots.count);
  ValueCell value{};
  int32_t code = evaluator_.CollectGroupValues(item.expression, slots, value);
  value.ReleaseBuffer();
  // Set before the code is looked at: even a failed step may have left buffers in the slots that
  // must be freed later.
  owned_buffers_ = true;
  if (code == kOutOfMemory) code = NoMemory();
  if (code == kOk) code = ChargeSlotGrowth(before, SlotTextBytes(slots.cells, slots.count));
  return code;
}

uint64_t CDataIDContainer::SlotTextBytes(const ValueCell* cells, uint32_t count) {
  uint64_t bytes = 0;
  for (uint32_t k = 0; k < count; ++k) {
    if (ValueCell::HoldsBuffer(cells[k].type)) bytes += cells[k].length;
  }
  return bytes;
}

// The texts a group's slots keep (GROUP_CONCAT's pieces, JSON_ARRAYAGG's
// document) live in heap buffers of their own: their growth is told to
// the statement's budget.
int32_t CDataIDContainer::ChargeSlotGrowth(uint64_t before, uint64_t after) {
  auto* budget = static_cast<StatementMemoryBudget*>(budget_);
  // Only growth is charged: from 100 to 140 bytes takes 40, while shrinking gives nothing back
  // until GiveSlotCharge returns the whole sum.
  if (budget == nullptr || after <= before) return kOk;
  if (int32_t code = budget->Take(after - before); code != kOk) return code;
  // Counted only once the budget has granted it, so that GiveSlotCharge never returns more than
  // was taken.
  slot_bytes_charged_ += after - before;
  return kOk;
}

void CDataIDContainer::GiveSlotCharge() {
  if (budget_ != nullptr) static_cast<StatementMemoryBudget*>(budget_)->Give(slot_bytes_charged_);
  // Cleared so that the destructor after a Reset does not give the same bytes twice.
  slot_bytes_charged_ = 0;
}

// Computes the final value of an item over aggregates once its group is complete, and frees the
// slots it came from. It is therefore done once per row and item.
int32_t CDataIDContainer::RebuildItem(const ResultItem& item, ValueCell* row) {
  // No input row is current any more: everything comes from the slots.
  BindRow(nullptr, nullptr, 0);
  // BindRow leaves current_row alone when it gets no slots, and a stale row would otherwise still
  // be readable.
  evaluator_.current_row = nullptr;
  evaluator_.pool = &key_pool_;
  ValueCell* cells = row + item_count_ + item.slot_offset;
  GroupSlots slots{cells, item.slot_count, 0};
  slots.block_level = level_;
  ValueCell value{};
  int32_t code = evaluator_.RebuildFromGroupSlots(item.expression, slots, value);
  // The item's number is found from its address, so `item` must be an element of items_ and not a
  // copy.
  if (code == kOk && !CopyCellsWithText(values_pool_, &value, 1, &row[&item - items_])) code = NoMemory();
  value.ReleaseBuffer();
  // Only after the copy, since the value may refer into this pool or into the slots freed next.
  key_pool_.Reset();
  for (uint32_t k = 0; k < item.slot_count; ++k) cells[k].ReleaseBuffer();
  return code;
}

int32_t CDataIDContainer::EvaluateGroupKey(const RowSlot* slots, const uint64_t* data_ids, ValueCell* key) {
  BindRow(slots, data_ids, 1);
  evaluator_.pool = &key_pool_;
  for (uint32_t k = 0; k < group_key_count_; ++k) {
    key[k] = ValueCell{};
    if (int32_t code = evaluator_.EvaluateExpression(items_[group_map_[k]].expression, key[k]); code != kOk) {
      return code;
    }
    // The key lives until the row is done: its text in the key pool.
    ValueCell held = key[k];
    // key_pool_ is outside the budget, so a failure here is plain out of memory and not
    // NoMemory().
    if (!CopyCellsWithText(key_pool_, &held, 1, &key[k])) return kOutOfMemory;
    held.ReleaseBuffer();
  }
  return kOk;
}

int32_t CDataIDContainer::NewDistinctSets(CRowObject**& sets) {
  sets = nullptr;
  // Success with null sets: a block without DISTINCT aggregates has none, and EvaluateSelectRow
  // accepts a null array.
  if (!distinct_aggregates_) return kOk;
  auto* made = static_cast<CRowObject**>(values_pool_.AllocZero(uint64_t{sizeof(CRowObject*)} * distinct_set_count_));
  if (made == nullptr) return NoMemory();
  for (uint32_t i = 0; i < distinct_set_count_; ++i) {
    // Sets past the items are made ready by their calls.
    const bool root = i < item_count_;
    // The place stays null, which EvaluateItem takes as "not DISTINCT" and DeleteDistinctSets can
    // delete harmlessly.
    if (root && items_[i].distinct_arguments == 0) continue;
    auto* values = new (std::nothrow) DistinctValues;
    // Stored before it is initialised, so that the cleanup below frees this set too when its Init
    // fails.
    made[i] = values;
    // The set's entries come from the values pool, and so from the
    // statement's budget; the sets go before the pool is emptied.
    if (values == nullptr || (root && values->index.Init(items_[i].distinct_arguments, &values_pool_) != kOk)) {
      DeleteDistinctSets(made);
      return NoMemory();
    }
  }
  sets = made;
  return kOk;
}

// Deletes the sets but not the array, which belongs to values_pool_. The places are nulled, so a
// second call does nothing.
void CDataIDContainer::DeleteDistinctSets(CRowObject** sets) const {
  for (uint32_t i = 0; sets != nullptr && i < distinct_set_count_; ++i) {
    delete sets[i];
    sets[i] = nullptr;
  }
}

int32_t CDataIDContainer::InsertOutputRow(CSortRowSet& set, ValueCell* row, const uint64_t* data_ids,
                                          SortInsertMode mode, bool* found, SortEntry** entry) {
  // Only the sort set orders by the sort key cells, and they must be filled before the insert
  // compares them.
  if (&set == &sort_set_) {
    if (int32_t code = FillSortKeys(row); code != kOk) return code;
  }
  SortInsertRequest request;
  request.row = row;
  request.mode = mode;
  request.key_values = DataIdWords() != 0 ? data_ids : nullptr;
  request.key_value_count = DataIdWords() != 0 && data_ids != nullptr ? DataIdWords() : 0;
  bool met = false;
  SortEntry* at = nullptr;
  const int32_t code = set.Insert(request, &met, &at);
  // On this code `found` and `entry` stay untouched; on any other they are written, even when the
  // insert failed.
  if (code == kOutOfMemory) return NoMemory();
  if (found != nullptr) *found = met;
  if (entry != nullptr) *entry = at;
  return code;
}

int32_t CDataIDContainer::AppendRow(ValueCell* row, const uint64_t* data_ids) {
  const uint32_t words = DataIdWords();
  // Configured on the first row, when the number of ids per row is settled; Reset makes the next
  // block do it again.
  if (!row_buffer_ready_) {
    // Sixteen bytes plus eight for each data id: 16 without ids, 24 with one and 32 with two. A
    // page takes as many whole rows as fit.
    const uint32_t row_size = 16 + 8 * words;
    uint8_t* first = FirstRowBlock();
    row_buffer_.Configure(&pool_, words > 0 ? CRowBuffer::kModeValueAndKey : CRowBuffer::kModeValue, row_size,
                          CSortRowSet::kPlainPageSize / row_size, first, first != nullptr ? kFirstRowBlock / row_size : 0);
    row_buffer_ready_ = true;
  }
  // Zero-filled, so a row that comes without ids is stored with zeros rather than leftovers.
  uint64_t ids[kMaxFromTables] = {};
  if (words > 0 && data_ids != nullptr) std::memcpy(ids, data_ids, sizeof(uint64_t) * words);
  const int32_t code = row_buffer_.AddRow(row, ids);
  if (code == kOutOfMemory) return NoMemory();
  return code;
}

// Makes a row slot that outlives the source row by copying what it points at into values_pool_.
// Any kind not handled here keeps only its kind and data id.
int32_t CDataIDContainer::CopyRowSlot(const RowSlot& source, uint64_t data_id, RowSlot& copy) {
  copy = RowSlot{};
  copy.kind = source.kind;
  copy.data_id = data_id;
  switch (source.kind) {
    case RowKind::kStoredRecord: {
      copy.length = source.length;
      copy.timestamp = source.timestamp;
      if (source.length <= 0 || source.data == nullptr) return kOk;
      void* image = values_pool_.Alloc(static_cast<uint32_t>(source.length));
      if (image == nullptr) return NoMemory();
      std::memcpy(image, source.data, static_cast<size_t>(source.length));
      copy.data = image;
      return kOk;
    }
    case RowKind::kCountedCells: {
      if (source.data == nullptr) return kOk;
      // The data is a 4-byte count directly followed by that many cells, and the copy keeps the
      // same layout. It is read with memcpy because nothing here guarantees its alignment.
      int32_t count = 0;
      std::memcpy(&count, source.data, sizeof count);
      if (count < 0) return kBadArgument;
      auto* bytes = static_cast<uint8_t*>(
          values_pool_.Alloc(static_cast<uint32_t>(sizeof(int32_t) + sizeof(ValueCell) * static_cast<uint32_t>(count))));
      if (bytes == nullptr) return NoMemory();
      std::memcpy(bytes, &count, sizeof count);
      const auto* cells = reinterpret_cast<const ValueCell*>(static_cast<const uint8_t*>(source.data) + sizeof count);
      auto* into = reinterpret_cast<ValueCell*>(bytes + sizeof count);
      for (int32_t i = 0; i < count; ++i) {
        if (!CopyCellsWithText(values_pool_, &cells[i], 1, &into[i])) return NoMemory();
      }
      copy.length = source.length;
      copy.data = bytes;
      return kOk;
    }
    case RowKind::kEntity:
      // An entity is not copied: the slot shares the pointers, so the entity must outlive the
      // copy.
      copy.data = source.data;
      copy.entity = source.entity;
      return kOk;
    case RowKind::kCellPointers:
      return CopyCellPointers(source, copy);
    default:
      return kOk;
  }
}

int32_t CDataIDContainer::CopyCellPointers(const RowSlot& source, RowSlot& copy) {
  // Without a count the cells cannot be kept: the copy holds no row.
  if (source.length <= 0 || source.data == nullptr) return kOk;
  const auto count = static_cast<uint32_t>(source.length);
  auto* pointers = static_cast<const ValueCell**>(values_pool_.AllocZero(uint64_t{sizeof(ValueCell*)} * count));
  if (pointers == nullptr) return NoMemory();
  const auto* cells = static_cast<const ValueCell* const*>(source.data);
  for (uint32_t i = 0; i < count; ++i) {
    // A missing cell stays missing: the zeroed array already holds null in its place.
    if (cells[i] == nullptr) continue;
    auto* cell = static_cast<ValueCell*>(values_pool_.Alloc(sizeof(ValueCell)));
    if (cell == nullptr || !CopyCellsWithText(values_pool_, cells[i], 1, cell)) return NoMemory();
    pointers[i] = cell;
  }
  copy.length = source.length;
  copy.data = pointers;
  return kOk;
}

void CDataIDContainer::ReleaseOwnedCells(CSortRowSet& set) {
  // The walk over all rows is skipped unless some cell was noted as owning a buffer.
  if (!owned_buffers_ || set.Count() == 0 || set.StartWalk() != kOk) return;
  void* row = nullptr;
  void* keys = nullptr;
  while (GetNextSortedEntry(set, &row, &keys) == kOk && row != nullptr) {
    auto* cells = static_cast<ValueCell*>(row);
    for (uint32_t i = 0; i < item_count_; ++i) {
      // Plain items are left out, as EvaluateItem put their text in values_pool_; only
      // accumulators, slots and column cells may own heap buffers.
      if (items_[i].aggregate_code != 0) cells[i].ReleaseBuffer();
    }
    for (uint32_t k = 0; k < slot_cells_ + column_cells_; ++k) cells[item_count_ + k].ReleaseBuffer();
    // Cleared so that a call that ends the walk without writing `row` stops the loop instead of
    // releasing the same row again.
    row = nullptr;
  }
}

// Drops the buffered rows but keeps the configuration, so new rows can follow and are numbered
// from 1 again. Everything NewRow and CopyRowSlot handed out is gone with values_pool_, so no
// pointer to it may be used afterwards.
void CDataIDContainer::ReleaseStoredRows() {
  row_buffer_.Reset();
  values_pool_.Reset();
  key_pool_.Reset();
  row_count_ = 0;
}

}  // namespace trelun
