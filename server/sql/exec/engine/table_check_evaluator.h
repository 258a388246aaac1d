#pragma once
// The CHECK constraints of a write statement's tables, evaluated on each new
// row: every constraint is parsed and bound to its table's columns the
// first time the statement meets it, then checked row after row with the
// session's evaluator services. One per statement.
#include <cstdint>
#include <memory>
#include <vector>

#include "server/sql/statement_rows/row_rules.h"

namespace trelun {

class CheckCondition;
class ExecutionServices;
struct ConditionChecker;
struct ObjectInfo;
struct ValueCell;

class TableCheckEvaluator final : public ICheckEvaluator {
 public:
  TableCheckEvaluator();
  ~TableCheckEvaluator() override;
  TableCheckEvaluator(const TableCheckEvaluator&) = delete;
  TableCheckEvaluator& operator=(const TableCheckEvaluator&) = delete;

  // The services literals and function calls are evaluated with.
  void Use(ExecutionServices* services) { services_ = services; }

  // The row is the context's current table's: its cells by slot, or its
  // stored image.
  [[nodiscard]] int32_t Evaluate(CExecuteContext& context, const CheckConstraintInfo& check, const RowSource& row,
                                 CheckVerdict* verdict) override;

 private:
  struct Prepared;
  [[nodiscard]] int32_t Find(CExecuteContext& context, const CheckConstraintInfo& check, Prepared** out);

  ExecutionServices* services_ = nullptr;
  std::vector<std::unique_ptr<Prepared>> prepared_;
  std::vector<const ValueCell*> by_column_;  // a row's cells by column number - 1, once a row is checked
};

}  // namespace trelun
