// The smallest and largest key value under leading conditions, read by a
// scan from the edge of the range (old keys included for older snapshots,
// every entry confirmed by the row check), and the aggregates the index
// answers for the iterator: COUNT from a leaf that holds only keys every
// snapshot sees, MIN and MAX by one boundary search.
#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {
namespace {

bool IsTextCell(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Varchar: case ValueType::Blob: case ValueType::Json: case ValueType::JsonArray:
    case ValueType::HexLiteral:
      return true;
    default:
      return false;
  }
}

void KeepValue(const ValueCell& found, std::string* text, ValueCell& out) {
  out = found;
  if (text == nullptr || !IsTextCell(found) || found.Text() == nullptr) return;
  text->assign(found.Text(), found.length);
  out.StoreText(text->data());
}

// A boundary is the first non-NULL value a scan meets only when every
// column before it is pinned by an equality.
bool BoundaryFollowsKeyOrder(const KeyConditionList* conditions, int32_t column) {
  if (column == 0) return true;
  if (conditions == nullptr || conditions->count < column) return false;
  for (int32_t i = 0; i < column; ++i) {
    if (conditions->items[i].kind != kKindEqual) return false;
  }
  return true;
}

}  // namespace

int32_t CMemoryTableBTree::GetBoundaryKeyValue(const TreeContext& context, KeyLockSet& locks,
                                               const BoundaryKeySearch& search, uint8_t direction,
                                               ValueCell& result) const {
  result = NullCell();
  if (!BoundaryFollowsKeyOrder(search.conditions, search.column)) return kInvalidIndex;
  // The leading equalities and the first condition after them.
  KeyConditionList list;
  if (search.conditions != nullptr) {
    for (int32_t i = 0; i < search.conditions->count && i < kMaxKeyConditions; ++i) {
      list.items[list.count++] = search.conditions->items[i];
      if (search.conditions->items[i].kind != kKindEqual) break;
    }
  }
  RangeScan scan;
  scan.list = &list;
  scan.direction = direction;
  scan.rows = search.rows;
  scan.key_scan = search.key_scan;
  int32_t code = BeginRangeScan(context, locks, scan);
  if (code != kOk) return code;
  for (;;) {
    for (;;) {
      const uint8_t* key = nullptr;
      code = NextScanKey(context, scan, &key);
      if (code != kOk) return code;
      if (key == nullptr) break;
      ValueCell value;
      code = keys_->GetKeyValue(scan.leaf.node(), key, search.column, value);
      // A key of a row the reader does not see is passed over as NULL is.
      if (code == kNoRowFound) continue;
      if (code != kOk) return code;
      if (value.type == ValueType::Null) continue;
      KeepValue(value, search.text, result);
      return kOk;
    }
    if (!ScanGoesOn(scan)) return kOk;
    code = NextScanLeaf(context, locks, scan);
    if (code != kOk) return code;
  }
}

int32_t CMemoryTableBTree::CountFromLeaf(const RangeScan& scan, IndexAggregateCall& call, ValueCell& result) const {
  const TableBTreeNode* leaf = scan.leaf.node();
  // The entry the iterator was given last and every live entry after it.
  int32_t cursor = scan.entry[0];
  int32_t last = leaf->NewKeyCount - 1;
  bool forward = scan.direction == kScanForward;
  bool trusted = leaf->IsLeaf() && leaf->ChangeStamp < call.snapshot_low_bound && cursor >= 0 && cursor <= last &&
                 forward;
  if (trusted && scan.list != nullptr && scan.list->count > 0) {
    // The range is one stretch of keys: when the cursor's and the last
    // key pass, every key between them passes.
    bool go_on = true;
    bool match = true;
    int32_t code = keys_->CheckRangeKey(*scan.list, leaf, keys_->GetEntryKey(leaf->Entry(last), kLeafLevel),
                                        scan.list->count - 1, &go_on, &match);
    if (code != kOk) return code;
    trusted = match;
  }
  if (!trusted || call.checks_rows) {
    if (!trusted && (result.type == ValueType::Null || result.type == ValueType::None)) result = BigintCell(0);
    call.fall_back = true;
    call.state = kAggregateRowByRow;
    return kOk;
  }
  int64_t n = last - cursor + 1;
  if (call.argument_column != 0) {
    // NULLs sort first: both ends NULL means every key between is NULL.
    ValueCell first;
    ValueCell end;
    int32_t code = keys_->GetKeyValue(leaf, keys_->GetEntryKey(leaf->Entry(cursor), kLeafLevel), 0, first);
    if (code == kOk) code = keys_->GetKeyValue(leaf, keys_->GetEntryKey(leaf->Entry(last), kLeafLevel), 0, end);
    if (code != kOk && code != kNoRowFound) return code;
    bool first_null = first.type == ValueType::Null;
    bool end_null = end.type == ValueType::Null;
    // An end whose row the reader does not see tells nothing: the rows do.
    if (code == kNoRowFound || first_null != end_null) {
      call.fall_back = true;
      call.state = kAggregateRowByRow;
      return kOk;
    }
    if (first_null) n = 0;
  }
  int64_t before = result.type == ValueType::Bigint ? result.Bigint() : 0;
  result = BigintCell(before + n);
  call.state = kAggregateFromIndex;
  call.answered = true;
  return kOk;
}

int32_t CMemoryTableBTree::AggregateFromIndex(const TreeContext& context, KeyLockSet& locks, RangeScan& scan,
                                              IndexAggregateCall& call, ValueCell& result) const {
  call.answered = false;
  call.fall_back = false;
  if (call.function == kAggregateCount) {
    if (call.state == kAggregateNeverIndex || call.state == kAggregateNeverIndexToo) {
      call.fall_back = true;
      return kOk;
    }
    if (call.row_by_row || !scan.leaf.Holds()) {
      call.fall_back = true;
      call.state = kAggregateRowByRow;
      return kOk;
    }
    int32_t code = CountFromLeaf(scan, call, result);
    if (code == kOk && call.answered) {
      // The rest of the leaf's live keys are counted: the scan goes on
      // with the next leaf.
      scan.area_done[0] = true;
      scan.pending[0] = -1;
    }
    return code;
  }
  if ((call.function != kAggregateMin && call.function != kAggregateMax) || call.state != kAggregateFromIndex) {
    call.fall_back = true;
    return kOk;
  }
  int32_t position = -1;
  for (int32_t i = 0; i < call.key_field_count && call.key_fields != nullptr && call.key_fields[i] != 0; ++i) {
    if (call.key_fields[i] == call.argument_column) {
      position = i;
      break;
    }
  }
  if (position < 0) return kInvalidIndex;
  BoundaryKeySearch search;
  search.conditions = scan.list;
  search.column = position;
  search.rows = scan.rows;
  search.key_scan = scan.key_scan;
  search.text = call.text;
  ValueCell found;
  bool largest = call.function == kAggregateMax;
  // The boundary search locks leaves of its own while the iterator keeps
  // the lock of its leaf.
  KeyLockSet own(locks.block_locks(), locks.index_id(), locks.index_mode);
  own.leaf_mode = locks.leaf_mode;
  int32_t code = GetBoundaryKeyValue(context, own, search, largest ? kScanBackward : kScanForward, found);
  if (code != kOk) return code;
  if (found.type != ValueType::Null) {
    bool empty = result.type == ValueType::Null || result.type == ValueType::None;
    int32_t sign = empty ? 0 : CompareCellOrder(found, result);
    if (empty || (largest ? sign > 0 : sign < 0)) result = found;
  }
  call.answered = true;
  return kOk;
}

}  // namespace trelun
