#pragma once
// The rows of a finished query result container as the result writer
// reads them, past the first `offset` rows and no more than `count`: the
// LIMIT of a block whose container grouped, sorted or removed duplicates
// before the rows could be counted.
#include <cstdint>

#include "server/protocol/mysql/record_set_bson.h"
#include "server/sql/exec/planned_block.h"
#include "server/sql/exec/query_result_set.h"

namespace trelun {

class LimitedResultRows final : public mysql::ResultRowSource {
 public:
  LimitedResultRows(CQueryDataID& rows, const DriverLimit& limit) : rows_(rows), limit_(limit) {}

  [[nodiscard]] int32_t MoveFirst() override;
  [[nodiscard]] int32_t NextRow(const ValueCell** row) override;
  uint32_t CellCount() const override { return rows_.SelectCount(); }
  bool Hidden(uint32_t cell) const override { return cell >= rows_.SelectCount() || rows_.Item(cell).hidden != 0; }

 private:
  CQueryDataID& rows_;
  DriverLimit limit_;
  uint64_t given_ = 0;
};

}  // namespace trelun
