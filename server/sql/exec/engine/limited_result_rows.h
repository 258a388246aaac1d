#pragma once
// The rows of a finished query result container as the result writer
// reads them, past the first `offset` rows and no more than `count`: the
// LIMIT of a block whose container grouped, sorted or removed duplicates
// before the rows could be counted. Asked to, it counts the rows past the
// LIMIT without handing them on (SQL_CALC_FOUND_ROWS).
#include <cstdint>

#include "server/sql/exec/result_row_source.h"
#include "server/sql/exec/planned_block.h"
#include "server/sql/exec/query_result_set.h"

namespace trelun {

class LimitedResultRows final : public mysql::ResultRowSource {
 public:
  LimitedResultRows(CQueryDataID& rows, const DriverLimit& limit, bool count_rest = false)
      : rows_(rows), limit_(limit), count_rest_(count_rest) {}

  [[nodiscard]] int32_t MoveFirst() override;
  [[nodiscard]] int32_t NextRow(const ValueCell** row) override;
  uint32_t CellCount() const override { return rows_.SelectCount(); }
  bool Hidden(uint32_t cell) const override { return cell >= rows_.SelectCount() || rows_.Item(cell).hidden != 0; }
  // The rows the container gave since MoveFirst: skipped, handed on and,
  // counting the rest, those past the LIMIT (all of them once the last
  // row has been asked for).
  uint64_t Passed() const { return passed_; }

 private:
  CQueryDataID& rows_;
  DriverLimit limit_;
  bool count_rest_;
  uint64_t given_ = 0;
  uint64_t passed_ = 0;
  bool rest_counted_ = false;

  // Walks the rows past the LIMIT, counting them.
  [[nodiscard]] int32_t CountRest();
};

}  // namespace trelun
