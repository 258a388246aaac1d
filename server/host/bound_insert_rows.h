#pragma once
// The rows an INSERT or REPLACE names, as its binder left them in the
// statement: one row record after the other, each with its chain of bound
// cells (the values given, and those the binder added for the columns the
// row leaves out). Each cell is the assignment of its column's slot; a cell
// is NULL given when it is the NULL constant or the binder's request for
// the next auto-increment value. The document may be damaged: every record
// is read inside its bounds and a slot named twice is refused.
#include <cstdint>

#include "core/encoding/log_field_value.h"
#include "server/sql/binder/document_view.h"
#include "server/storage/tablekinds/insert_rows.h"

namespace trelun {

class BoundInsertRows final : public IInsertRowSource {
 public:
  // The statement's rows over a table of `columns`. kOk, kBadArgument when
  // the head names no row record, kUnderDevelopment for rows a query gives.
  [[nodiscard]] int32_t Open(CExecuteContext& context, const ObjectColumns& columns, bool replace);

  uint32_t RowCount() const override { return count_; }
  // Each assignment is the cell's bound record in the statement arena.
  [[nodiscard]] int32_t MapRow(CExecuteContext& context, uint32_t row, const ColumnAssignment** assignments,
                               SlotValue* given) override;

 private:
  DocumentView view_;
  ObjectColumns columns_{};
  uint32_t first_ = 0;
  uint32_t count_ = 0;
};

}  // namespace trelun
