// Rows of a query result set that do not come from the drivers: value
// lists given whole, and the data ids of the stored rows handed out.
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/exec/query_result_set.h"

namespace trelun {

uint8_t* CQueryDataID::FirstRowBlock() {
  if (writer_ == nullptr || evaluator_.arena == nullptr) return nullptr;
  if (stream_block_ == nullptr) {
    uint8_t* block = nullptr;
    if (evaluator_.arena->AllocTempBuffer(kFirstRowBlock, block, false) != kOk) return nullptr;
    stream_block_ = block;
  }
  return stream_block_;
}

int32_t CQueryDataID::AddValueList(const ValueArray& values) {
  if (items_ == nullptr || values.count < 0 || static_cast<uint32_t>(values.count) != item_count_ ||
      values.cells == nullptr) {
    return kBadArgument;
  }
  ValueCell* row = NewRow();
  if (row == nullptr) return NoMemory();
  for (uint32_t i = 0; i < item_count_; ++i) {
    if (!CopyCellsWithText(values_pool_, &values.cells[i], 1, &row[i])) return NoMemory();
    row[i].reserved1 = items_[i].hidden;
  }
  if (int32_t code = AppendRow(row, nullptr); code != kOk) return code;
  output_set_ = nullptr;
  mode_ = DataIdWords() != 0 ? StorageMode::kBufferWithIds : StorageMode::kBuffer;
  ++row_count_;
  return kOk;
}

int32_t CQueryDataID::ExportDataIDs(uint64_t*& ids, uint32_t& count) {
  ids = nullptr;
  count = 0;
  if (from_count_ != 1) return kFailed;
  const uint32_t rows = GetRecordCount();
  if (rows == 0) return kOk;
  auto* out = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * rows));
  if (out == nullptr) return kOutOfMemory;
  int32_t code = MoveFirst();
  uint32_t n = 0;
  while (code == kOk && n < rows) {
    const uint64_t* row_ids = nullptr;
    const ValueCell* row = nullptr;
    code = NextRow(&row_ids, &row);
    if (code != kOk || row == nullptr) break;
    if (row_ids == nullptr) code = kNullArgument;
    else out[n++] = row_ids[0];
  }
  if (code != kOk) {
    std::free(out);
    return code;
  }
  ids = out;
  count = n;
  return kOk;
}

}  // namespace trelun
