#pragma once
// The step storage of a block whose FROM holds derived tables: a step that
// reads a derived table (or a WITH entry) gets the rows its inner block was
// materialised into; every other step goes to the host's table storage (none: such a
// step answers kUnderDevelopment).
#include <cstdint>
#include <utility>
#include <vector>

#include "server/sql/exec/planned_block.h"

namespace trelun {

class DerivedStepStorage final : public IStepStorage {
 public:
  explicit DerivedStepStorage(IStepStorage* tables) : tables_(tables) {}

  // The rows of the derived table numbered `table_number`; they stay the caller's.
  void Add(uint8_t table_number, RowIterator& rows) { derived_.emplace_back(table_number, &rows); }

  [[nodiscard]] int32_t StepRows(const PlanTableRecord& step, ExprEvaluator& evaluator, RowIterator*& rows,
                                 IRecordSource*& records) override;
  IRowLocker* RowLocker(const IRecordSource* records, int32_t wait_seconds) override {
    return tables_ != nullptr && records != nullptr ? tables_->RowLocker(records, wait_seconds) : nullptr;
  }

 private:
  IStepStorage* tables_;
  std::vector<std::pair<uint8_t, RowIterator*>> derived_;
};

}  // namespace trelun
