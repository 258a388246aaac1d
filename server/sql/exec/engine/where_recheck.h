#pragma once
// An UPDATE or DELETE's WHERE evaluated again over the latest image of a
// row another transaction changed and committed after the statement's
// query read it: the row is changed only while it still matches. Unknown
// (a NULL comparison) does not match, as in the query.
#include <cstdint>

#include "server/sql/exec/condition_checker.h"
#include "server/sql/statement_rows/target_rows.h"

namespace trelun {

class ExecutionServices;
struct ObjectInfo;

class WhereRecheck final : public IRowRecheck {
 public:
  // The condition at `where` (0: every row matches) over rows of `table`.
  // `subqueries` runs the sub-queries the condition names (null: 99).
  void Bind(ExecutionServices* services, CExecuteContext& context, const ObjectInfo* table, uint32_t where,
            ISubqueryRunner* subqueries);

  [[nodiscard]] int32_t Matches(CExecuteContext& context, const RowSource& row, bool* matches) override;

 private:
  ConditionChecker checker_;
  uint32_t where_ = 0;
};

}  // namespace trelun
