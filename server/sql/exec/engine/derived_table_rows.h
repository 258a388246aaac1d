#pragma once
// The rows of a derived table in FROM, once its inner block has run: each
// row of the inner block's result (its LIMIT applied) goes to the outer
// block as a row of cell pointers, column n being the inner block's n-th
// select item, so the outer block's column references read it as they
// read a system view's row.
#include <cstdint>
#include <optional>
#include <vector>

#include "server/sql/exec/engine/limited_result_rows.h"
#include "server/sql/exec/row_iterator.h"

namespace trelun {

class DerivedTableRows final : public RowIterator {
 public:
  // `rows` is the finished inner block; it outlives the iterator.
  DerivedTableRows(CQueryDataID& rows, const DriverLimit& limit);
  // Rows of `cells` cells each read from `source` (a WITH entry's result),
  // which outlives the iterator.
  DerivedTableRows(mysql::ResultRowSource& source, uint32_t cells);

  [[nodiscard]] int32_t Open() override;
  [[nodiscard]] int32_t Next(SourceRow& row) override;

 private:
  std::optional<LimitedResultRows> limited_;
  mysql::ResultRowSource& rows_;
  uint64_t number_ = 0;
  // Entry 0 stands before column 1, so that column 0 reads a null pointer.
  std::vector<const ValueCell*> pointers_;
  RowSlot slot_;
};

}  // namespace trelun
