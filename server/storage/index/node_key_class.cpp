#include "server/storage/index/node_key_class.h"

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"

namespace trelun {

int32_t NumericColumnsOf(const IndexInfo* index, NumericKeyColumns& columns) {
  const int32_t count = index->m_nKeyPartNum;
  if (count < 1 || count > kMaxKeyConditions || count > kIndexKeyColumns + 1) return kBtreeIndexTypeInvalid;
  NumericKeyColumn list[kMaxKeyConditions];
  for (int32_t j = 0; j < count; ++j) {
    list[j].type = static_cast<ValueType>(index->m_nKeyType[j]);
    list[j].precision = list[j].type == ValueType::Decimal ? index->m_nKeyLength[j] : 0;
    list[j].row_column = j < kIndexKeyColumns ? index->m_nKeyFields[j] : 0;
    list[j].is_unsigned = j < kIndexKeyColumns && index->m_bKeyUnsigned[j] != 0;
  }
  return columns.Init(list, count) ? kOk : kBtreeIndexTypeInvalid;
}

int32_t OperationKey(const IndexSearchState& state, int32_t column_count, KeyConditionList& key) {
  if (state.part_count < 0 || state.part_count + 1 != column_count || column_count > kMaxKeyConditions) {
    return kBadArgument;
  }
  key.count = 0;
  for (int32_t i = 0; i < state.part_count; ++i) {
    KeyCondition& item = key.items[key.count++];
    item.kind = kKindEqual;
    item.type = state.parts[i].value_type;
    item.low = state.parts[i].low;
    item.high = state.parts[i].low;
  }
  KeyCondition& id = key.items[key.count++];
  id.kind = kKindEqual;
  id.type = static_cast<uint8_t>(ValueType::Bigint);
  id.low = BigintCell(static_cast<int64_t>(state.data_id));
  id.high = id.low;
  return kOk;
}

int32_t DiskColumnsOf(const IndexInfo* index, DiskKeyColumns& columns) {
  const int32_t count = index->m_nKeyPartNum;
  if (count < 1 || count > kMaxKeyConditions || count > kIndexKeyColumns + 1) return kBtreeIndexTypeInvalid;
  columns.count = count;
  for (int32_t j = 0; j < count; ++j) {
    columns.columns[j].type = static_cast<ValueType>(index->m_nKeyType[j]);
    columns.columns[j].text_order =
        j < kIndexKeyColumns ? static_cast<TextOrder>(index->m_bKeyBinary[j]) : TextOrder::kCollation;
    columns.columns[j].is_unsigned = j < kIndexKeyColumns && index->m_bKeyUnsigned[j] != 0;
  }
  return kOk;
}

}  // namespace trelun
