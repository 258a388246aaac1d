#pragma once
// The row source of a system view: runs the view's producer over a row of
// cells, checks each row it offers against the table's condition with the
// condition checker, hands the equality that narrows a producer's walk,
// and feeds every kept row to the result container as the row of the
// view's FROM slot. A row a producer appends without offering it first is
// checked on its way in, so no row that fails the condition is kept.
//
// Narrowing follows only chains of ANDs: an equality under OR, XOR or NOT
// would lose the rows of its other branches, so it never narrows; such a
// condition still tells the producer that it names the column, and the
// producer then walks everything and lets the row check decide.
#include <cstdint>
#include <vector>

#include "server/catalog/views/system_view_frame.h"
#include "server/sql/evaluator/row_slot.h"

namespace trelun {

class CDataIDContainer;
struct ConditionChecker;

class SystemViewIterator final : public SystemViewScan {
 public:
  // `checker` evaluates condition node `condition` (0: none) over the
  // view's rows. Kept rows go to `result` as the row of FROM slot `slot`
  // of `slots` and `data_ids` (the caller's, one per FROM table), each
  // with its 1-based row number as its data id.
  SystemViewIterator(ConditionChecker& checker, uint32_t condition, CDataIDContainer& result, RowSlot* slots,
                     uint64_t* data_ids, uint8_t slot);

  // Runs the producer of view `view_id` over `columns` cells. kOk (also for
  // a built-in view without producer: no rows); kInvalidDataType for an id
  // that names no built-in view; else the first failure of the producer,
  // the check or the result.
  [[nodiscard]] int32_t Run(int32_t view_id, SystemViewContext& context, uint32_t columns);
  uint64_t row_count() const { return rows_; }

  bool HasCondition() const override { return condition_ != 0; }
  [[nodiscard]] int32_t CheckRow(const SystemViewRow& row, RowOutcome& outcome) override;
  [[nodiscard]] int32_t FindEqualValue(int32_t column, ValueCell& value, bool& found) override;
  bool ReferencesColumn(int32_t column) const override;
  [[nodiscard]] int32_t AppendRow(const SystemViewRow& row) override;

 private:
  // Points the view's slot at the row: a cell pointer per column number
  // (1 to 255), null for a cell without a value and beyond the row.
  const RowSlot& Present(const SystemViewRow& row);
  [[nodiscard]] int32_t FindInAndChain(uint32_t node, uint8_t column, ValueCell& value, bool& found,
                                       uint32_t depth);
  bool ConditionReads(uint32_t node, uint8_t column, uint32_t depth) const;
  bool PredicateReads(uint32_t predicate, uint8_t column, uint32_t depth) const;
  bool ExpressionReads(uint32_t node, uint8_t column, uint32_t depth) const;
  bool CallReads(uint32_t arguments, uint8_t column, uint32_t depth) const;
  bool OperandReads(uint32_t operand, uint8_t column) const;

  ConditionChecker& checker_;
  uint32_t condition_;
  CDataIDContainer& result_;
  RowSlot* slots_;
  uint64_t* data_ids_;
  uint8_t slot_;
  uint64_t rows_ = 0;
  // The row the producer appends next was checked already.
  bool checked_ = false;
  // Entry 0 stands before column 1, so that a reference to column 0 reads
  // a null pointer too.
  std::vector<const ValueCell*> pointers_;
};

}  // namespace trelun
