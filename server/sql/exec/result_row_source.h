#pragma once
// The rows of a result as its writer reads them: the protocol's result
// writer reads any source (a finished chain, a sub-query's rows, an
// EXPLAIN's or ANALYZE's rows) the same way.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun::mysql {

// Rows as the writer reads them: one cell per select item, hidden ones
// included.
class ResultRowSource {
 public:
  [[nodiscard]] virtual int32_t MoveFirst() = 0;
  // The next row, null at the end.
  [[nodiscard]] virtual int32_t NextRow(const ValueCell** row) = 0;
  virtual uint32_t CellCount() const = 0;
  virtual bool Hidden(uint32_t cell) const = 0;

 protected:
  ~ResultRowSource() = default;
};

}  // namespace trelun::mysql
