#pragma once
// Rows kept in memory as row slots: the materialised side of a join step,
// and the rows a view, a common table expression or a system view was
// materialised into. Each stored row holds one slot per table of its
// block; the source hands out the slot of one of them, with its data id.
#include <cstdint>

#include "server/sql/exec/middle_record_container.h"
#include "server/sql/exec/row_iterator.h"

namespace trelun {

class IntermediateRowsSource final : public RowIterator {
 public:
  // Hands out slot `table` (0-based) of each stored row of `rows`.
  IntermediateRowsSource(const CMiddleRecordContainer& rows, uint32_t table) : rows_(rows), table_(table) {}

  // Back to the first stored row.
  [[nodiscard]] int32_t Open() override;
  // kOk; kBadArgument when `table` lies beyond the stored rows' tables.
  [[nodiscard]] int32_t Next(SourceRow& row) override;

 private:
  const CMiddleRecordContainer& rows_;
  uint32_t table_;
  uint32_t next_ = 0;
};

}  // namespace trelun
