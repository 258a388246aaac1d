#pragma once
// The rows an INSERT or REPLACE names, as its binder left them in the
// statement: one row record after the other, each with its chain of bound
// cells (the values given, and those the binder added for the columns the
// row leaves out). Each cell is the assignment of its column's slot; a cell
// is NULL given when it is the NULL constant or the binder's request for
// the next auto-increment value. The document may be damaged: every record
// is read inside its bounds and a slot named twice is refused.
//
// INSERT ... SELECT has one row record whose cells name the select items
// of its source query: its rows are the query's result rows (given once the
// query ran), a cell's value the row's item at the cell's position, NULL
// given when that value is NULL. The cells the binder added are evaluated
// by the session's evaluator as for VALUES.
#include <cstdint>
#include <vector>

#include "core/encoding/log_field_value.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/statement_rows/insert_rows.h"
#include "server/storage/records/record_builder_seams.h"

namespace trelun {

class BoundInsertRows final : public IInsertRowSource, public IAssignmentEvaluator {
 public:
  // The statement's rows over a table of `columns`. kOk, kBadArgument when
  // the head names no row record.
  [[nodiscard]] int32_t Open(CExecuteContext& context, const ObjectColumns& columns, bool replace);

  // INSERT ... SELECT: the source query's block (0 for VALUES), and its
  // result rows (one cell per select item, hidden ones included, of
  // `cells` each), which must outlive the collection.
  uint32_t source_block() const { return source_block_; }
  // INSERT IGNORE: rows meeting a unique key are left out.
  bool ignore_duplicates() const { return ignore_duplicates_; }
  // ON DUPLICATE KEY UPDATE: the first item of the update's bound list
  // (the binder's SET items over the target), 0 none.
  uint32_t duplicate_update() const { return duplicate_update_; }
  void SetSourceRows(std::vector<const ValueCell*> rows, uint32_t cells);

  // The evaluator of the cells that are not select items (null: refused).
  void SetEvaluator(IAssignmentEvaluator* values) { values_ = values; }
  [[nodiscard]] int32_t EvaluateAssignment(const ColumnAssignment& assignment, RecordView current,
                                           ValueCell& value) override;

  uint32_t RowCount() const override { return count_; }
  // Each assignment is the cell's bound record in the statement arena.
  [[nodiscard]] int32_t MapRow(CExecuteContext& context, uint32_t row, const ColumnAssignment** assignments,
                               SlotValue* given) override;

 private:
  DocumentView view_;
  ObjectColumns columns_{};
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  uint32_t source_block_ = 0;
  bool ignore_duplicates_ = false;
  uint32_t duplicate_update_ = 0;
  std::vector<const ValueCell*> source_rows_;
  uint32_t source_cells_ = 0;
  const ValueCell* current_ = nullptr;  // the source row MapRow mapped last
  IAssignmentEvaluator* values_ = nullptr;
};

}  // namespace trelun
