#include "server/storage/btree/multi_num_key_class.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"

namespace trelun {
namespace {

const ValueCell& BoundCell(const KeyCondition& condition, uint8_t search_mode) {
  return search_mode == kSearchModeUpper ? condition.high : condition.low;
}

}  // namespace

void CMemoryTableMultiNum::ReadStored(const uint8_t* key, int32_t position, ValueCell& cell) const {
  DecodeNumericValue(columns_->column(position), key + columns_->offset(position), cell);
}

int32_t CMemoryTableMultiNum::GetMultiKeyValue(const TableBTreeNode* /*node*/, const uint8_t* key,
                                               uint8_t /*level*/, KeyConditionList& list) const {
  list.count = columns_->count();
  for (int32_t i = 0; i < list.count; ++i) {
    KeyCondition& item = list.items[i];
    item.kind = kKindEqual;
    item.type = static_cast<uint8_t>(columns_->column(i).type);
    ReadStored(key, i, item.low);
    item.high = item.low;
  }
  return kOk;
}

bool CMemoryTableMultiNum::IsMaxKey(const uint8_t* key) const {
  for (int32_t i = 0; i < columns_->count(); ++i) {
    if (!IsNumericMax(columns_->column(i), key + columns_->offset(i))) return false;
  }
  return true;
}

void CMemoryTableMultiNum::SetMaxKey(uint8_t* destination, const uint8_t* source, bool force) const {
  if (!force && IsMaxKey(destination)) return;
  std::memmove(destination, source, static_cast<size_t>(columns_->width()));
}

int64_t CMemoryTableMultiNum::GetKeyDataID(const TableBTreeNode* /*node*/, const uint8_t* entry) const {
  int64_t id;
  std::memcpy(&id, entry + columns_->offset(columns_->count() - 1), sizeof id);
  return id;
}

int32_t CMemoryTableMultiNum::GetKeyValue(const uint8_t* key, int32_t position, ValueCell& cell) const {
  if (position < 0 || position >= columns_->count()) return 1;
  const NumericKeyColumn& column = columns_->column(position);
  const uint8_t* bytes = key + columns_->offset(position);
  if (!NullSharesMinimum(column.type) || !IsNumericNull(column, bytes) || position == columns_->count() - 1) {
    DecodeNumericValue(column, bytes, cell);
    return kOk;
  }
  if (rows_ == nullptr) return kNullArgument;
  const int32_t code = rows_->ReadRowColumn(GetKeyDataID(nullptr, key), column.row_column, cell);
  if (code != kOk) return code;
  // The version the reader sees holds a value this pattern cannot stand
  // for: its key changed after the reader's snapshot, and this key is not
  // the one of the row the reader sees.
  ValueCell smallest;
  DecodeNumericBytes(column, bytes, smallest);
  if (cell.type != ValueType::Null && CompareCellOrder(cell, smallest) != 0) return kNoRowFound;
  return kOk;
}

int32_t CMemoryTableMultiNum::CheckEntryValues(const KeyConditionList& list) const {
  if (list.count > columns_->count()) return kInvalidDataType;
  uint8_t scratch[32];
  for (int32_t i = 0; i < list.count; ++i) {
    int32_t code = EncodeNumericValue(columns_->column(i), list.items[i].high, scratch);
    if (code != kOk) return code;
  }
  return kOk;
}

void CMemoryTableMultiNum::WriteKey(uint8_t* key, const KeyConditionList& list) const {
  for (int32_t i = 0; i < columns_->count(); ++i) {
    uint8_t* out = key + columns_->offset(i);
    // Checked by CheckEntryValues; a column the list leaves out stays NULL.
    if (i >= list.count || EncodeNumericValue(columns_->column(i), list.items[i].high, out) != kOk) {
      WriteNumericNull(columns_->column(i), out);
    }
  }
}

void CMemoryTableMultiNum::BuildLeaveKey(uint8_t* entry, const KeyConditionList& list) const { WriteKey(entry, list); }

uint32_t CMemoryTableMultiNum::GetChildNode(const uint8_t* entry) const {
  uint32_t child;
  std::memcpy(&child, entry, sizeof child);
  return child;
}

void CMemoryTableMultiNum::SetChildNode(uint8_t* entry, uint32_t child) const {
  std::memcpy(entry, &child, sizeof child);
}

void CMemoryTableMultiNum::BuildTrunkKey(uint8_t* entry, const KeyConditionList& list, uint32_t child) const {
  SetChildNode(entry, child);
  WriteKey(entry + 4, list);
}

int32_t CMemoryTableMultiNum::GetUpperKeyValue(const TableBTreeNode* /*node*/, KeyConditionList& list,
                                               const uint8_t* key, uint8_t /*level*/) const {
  for (int32_t i = 0; i < list.count && i < columns_->count(); ++i) ReadStored(key, i, list.items[i].high);
  return kOk;
}

int32_t CMemoryTableMultiNum::CompareBound(int32_t position, const ValueCell& bound, const uint8_t* key) const {
  const NumericKeyColumn& column = columns_->column(position);
  const uint8_t* bytes = key + columns_->offset(position);
  // An INT bound against a signed INT column, the usual key lookup: the
  // NULL pattern is the smallest value here, so the numbers decide.
  if (bound.type == ValueType::Int && column.type == ValueType::Int && !column.is_unsigned) {
    int32_t stored = 0;
    std::memcpy(&stored, bytes, sizeof stored);
    const int32_t value = bound.Int();
    return value < stored ? -1 : (value > stored ? 1 : 0);
  }
  bool pattern = IsNumericNull(column, bytes);
  if (bound.type == ValueType::Null) return pattern ? 0 : -1;
  if (pattern && !NullSharesMinimum(column.type)) return 1;
  // The NULL pattern of an integer stands here for the smallest value it
  // shares.
  ValueCell stored;
  DecodeNumericBytes(column, bytes, stored);
  return CompareCellOrder(bound, stored);
}

int32_t CMemoryTableMultiNum::Compare(const KeyConditionList& list, const uint8_t* key, uint8_t search_mode,
                                      uint8_t /*level*/, int32_t last_column, int32_t* bound_end,
                                      int32_t* result) const {
  *result = 0;
  *bound_end = 0;
  if (IsMaxKey(key)) {
    *result = -1;
    return kOk;
  }
  int32_t last = last_column < list.count - 1 ? last_column : list.count - 1;
  if (last > columns_->count() - 1) last = columns_->count() - 1;
  for (int32_t i = 0; i <= last; ++i) {
    const ValueCell& bound = BoundCell(list.items[i], search_mode);
    int32_t sign = CompareBound(i, bound, key);
    // IS NOT NULL begins at the NULL pattern, not after it, where an
    // integer's smallest value shares it: those rows are not NULL.
    if (sign == 0 && list.items[i].kind == kKindIsNotNull && bound.type == ValueType::Null &&
        NullSharesMinimum(columns_->column(i).type)) {
      sign = -1;
    }
    if (sign != 0) {
      *result = sign;
      return kOk;
    }
  }
  *bound_end = 1;
  return kOk;
}

int32_t CMemoryTableMultiNum::CompareLeaveKeyPtr(const uint8_t* key1, const uint8_t* key2, uint8_t mode) const {
  int32_t count = columns_->count();
  if (ComparesValuesOnly(mode)) --count;
  for (int32_t i = 0; i < count; ++i) {
    int32_t offset = columns_->offset(i);
    int32_t sign = CompareNumericStored(columns_->column(i), key1 + offset, key2 + offset);
    if (sign != 0) return sign;
  }
  return 0;
}

int32_t CMemoryTableMultiNum::CheckRangeKey(const KeyConditionList& list, const TableBTreeNode* /*node*/,
                                            const uint8_t* key, int32_t last_position, bool* go_on,
                                            bool* match) const {
  return TestConditions(list, key, last_position, false, go_on, match);
}

int32_t CMemoryTableMultiNum::CheckScanKey(const KeyScanState& scan, const TableBTreeNode* node, const uint8_t* key,
                                           int32_t last_position, bool* go_on, bool* match) const {
  if (scan.list == nullptr) return kNullArgument;
  int32_t code = TestConditions(*scan.list, key, last_position, true, go_on, match);
  if (code != kOk || !*match || scan.index_only) return code;
  if (scan.filter == nullptr) return kNullArgument;
  return scan.filter->RowMatches(GetKeyDataID(node, key), match);
}

int32_t CMemoryTableMultiNum::TestConditions(const KeyConditionList& list, const uint8_t* key,
                                             int32_t last_position, bool stop_at_failure, bool* go_on,
                                             bool* match) const {
  *go_on = true;
  *match = true;
  for (int32_t i = 0; i < list.count && i < columns_->count(); ++i) {
    bool pattern = IsNumericNull(columns_->column(i), key + columns_->offset(i));
    ValueCell value;
    int32_t code = GetKeyValue(key, i, value);
    if (code == kNoRowFound) {
      // The key names no row the reader sees: it matches nothing, and
      // being a NULL pattern it says nothing of the keys after it.
      *match = false;
      return kOk;
    }
    if (code != kOk) return code;
    bool known = false;
    bool holds = KeyValueHolds(list.items[i], value, &known);
    if (!known) return kInvalidOperator;
    if (holds) continue;
    *match = false;
    // A NULL pattern lies below every value: failing there says nothing of
    // the keys after it.
    if (!pattern && i <= last_position) *go_on = false;
    if (stop_at_failure) return kOk;
  }
  return kOk;
}

void CMemoryTableMultiNum::WriteMaxKey(uint8_t* destination) const {
  for (int32_t i = 0; i < columns_->count(); ++i) WriteNumericMax(columns_->column(i), destination + columns_->offset(i));
}

}  // namespace trelun
