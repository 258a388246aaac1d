#pragma once
// The rows behind index keys, for a key class whose stored bytes cannot
// tell a value from NULL: the row of a data id read through the table's
// storage (the version the statement sees) and one column decoded.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "server/sql/evaluator/record_source.h"
#include "server/storage/btree/key_row_reader.h"

namespace trelun {

struct ObjectInfo;

class StoredRowKeyReader final : public KeyRowReader {
 public:
  // `pool` serves the JSON texts a column read may copy.
  StoredRowKeyReader(IRecordSource* rows, const ObjectInfo* table, CTrelunBufferPool* pool)
      : rows_(rows), table_(table), pool_(pool) {}

  // kNoRowFound when no version of the row is visible; the read's and the
  // decode's codes. A text cell refers to the row's bytes, which the next
  // read through the same storage replaces.
  [[nodiscard]] int32_t ReadRowColumn(int64_t data_id, int32_t row_column, ValueCell& cell) const override;

 private:
  IRecordSource* rows_;
  const ObjectInfo* table_;
  CTrelunBufferPool* pool_;
};

}  // namespace trelun
