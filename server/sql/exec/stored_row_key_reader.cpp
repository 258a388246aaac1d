/*
 * Reads one column of a row by its data id: the image is fetched from the record source, then the
 * column, counted from 1, is decoded from it.
 */
#include "server/sql/exec/stored_row_key_reader.h"

#include "core/common/result_codes.h"
#include "server/storage/records/stored_record_reader.h"

namespace trelun {

int32_t StoredRowKeyReader::ReadRowColumn(int64_t data_id, int32_t row_column, ValueCell& cell) const {
  if (rows_ == nullptr || table_ == nullptr || pool_ == nullptr) return kNullArgument;
  if (row_column < 1) return kBadArgument;
  RecordFetch fetch;
  fetch.asked = static_cast<DataID>(data_id);
  int32_t code = rows_->ReadRecord(fetch);
  if (code != kOk) return code;
  // A read can succeed without an image, which must not reach the decoder as an empty record.
  if (fetch.image == nullptr || fetch.length <= 0) return kNoRowFound;
  RecordView record{fetch.image, static_cast<uint32_t>(fetch.length)};
  return GetFieldValue(*table_, record, static_cast<uint32_t>(row_column), cell, *pool_);
}

}  // namespace trelun
