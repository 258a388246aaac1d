#pragma once
// How a key class reaches the row behind a key, for the keys whose stored
// bytes cannot tell a value from NULL (an integer column's smallest value
// shares its NULL pattern).
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

class KeyRowReader {
 public:
  virtual ~KeyRowReader() = default;
  // Reads column `row_column` of the row `data_id` into cell: kOk, or the
  // failure of the read.
  [[nodiscard]] virtual int32_t ReadRowColumn(int64_t data_id, int32_t row_column, ValueCell& cell) const = 0;
};

}  // namespace trelun
