/*
 * Keeps a block's rows as one flat array of data ids, tables_ ids to a row, and reads them back as
 * pointers into that array. Start sets the row width and so comes before the adding.
 */
#include "server/sql/exec/engine/data_id_rows.h"

#include "core/common/result_codes.h"

namespace trelun {

void DataIdRows::Start(uint8_t tables) {
  ids_.Clear();
  tables_ = tables == 0 ? 1 : tables;
  rows_ = 0;
  next_ = 0;
}

int32_t DataIdRows::AddRow(const RowSlot*, const uint64_t* data_ids) {
  if (data_ids == nullptr) return kNullArgument;
  if (rows_ == UINT32_MAX) return kOutOfMemory;
  // Room for the whole row is reserved before the first push, so running out of memory leaves no
  // partial row.
  if (!ids_.Reserve(ids_.size() + tables_)) return kOutOfMemory;
  for (uint8_t t = 0; t < tables_; ++t) (void)ids_.PushBack(data_ids[t]);
  ++rows_;
  return kOk;
}

int32_t DataIdRows::AddDataID(uint64_t data_id) {
  if (tables_ != 1) return kBadArgument;
  return AddRow(nullptr, &data_id);
}

int32_t DataIdRows::MoveFirst() {
  next_ = 0;
  return kOk;
}

int32_t DataIdRows::NextIds(const uint64_t** ids) {
  *ids = nullptr;
  if (next_ >= rows_) return kOk;
  *ids = ids_.data() + uint64_t{next_} * tables_;
  ++next_;
  return kOk;
}

int32_t ContainerRowIds::NextIds(const uint64_t** ids) {
  *ids = nullptr;
  cells_ = nullptr;
  const ValueCell* row = nullptr;
  if (const int32_t code = rows_.NextRow(ids, &row); code != kOk) return code;
  cells_ = row;
  if (row == nullptr) {
    *ids = nullptr;
    return kOk;
  }
  // Null ids would read as the end of the rows.
  return *ids != nullptr ? kOk : kBadArgument;
}

}  // namespace trelun
