#pragma once
// The queries of one write statement, made when the statement first runs
// one: an INSERT ... VALUES never pays for a query runner, its result
// containers and its plan steps' storage. They end before the statement's
// table locks go: the share locks their steps took are given back while the
// statement still holds its tables.
#include <optional>

#include "server/sql/exec/engine/host_query.h"
#include "server/sql/exec/engine/host_step_storage.h"
#include "server/sql/exec/engine/query_target_rows.h"
#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

class LazyRowQueries final : public IRowQueryRunner, public ISubqueryRunner {
 public:
  // `query_parts.storage` is replaced by the storage made from
  // `storage_parts`.
  LazyRowQueries(const HostStepStorageParts& storage_parts, const HostQueryParts& query_parts)
      : storage_parts_(storage_parts), query_parts_(query_parts) {}
  LazyRowQueries(const LazyRowQueries&) = delete;
  LazyRowQueries& operator=(const LazyRowQueries&) = delete;

  [[nodiscard]] int32_t RunTargetQuery(CExecuteContext& context, uint32_t query_block, IRowIds** rows,
                                       DriverLimit* pending) override;
  [[nodiscard]] int32_t RunSourceQuery(CExecuteContext& context, uint32_t query_block,
                                       mysql::ResultRowSource** rows) override;

  // The sub-queries of the statement's values and conditions (the
  // evaluator names the statement's context).
  [[nodiscard]] int32_t RunSubquery(ExprEvaluator& outer, uint32_t block, SubqueryRows*& rows) override;

  // Ends the queries and their steps' locks (their rows go with them).
  void Release();

 private:
  HostQuery& Query();

  HostStepStorageParts storage_parts_;
  HostQueryParts query_parts_;
  // Declared after the storage its steps read, so it goes first.
  std::optional<HostStepStorage> storage_;
  std::optional<HostQuery> query_;
};

// The end of a write statement on a table, with its queries ended first.
class QueriesBeforeTables final : public IStatementRelease {
 public:
  QueriesBeforeTables(LazyRowQueries& queries, IStatementRelease& tables) : queries_(queries), tables_(tables) {}

  [[nodiscard]] int32_t UnlockTable(CExecuteContext& context, uint8_t* table_node) override {
    queries_.Release();
    return tables_.UnlockTable(context, table_node);
  }
  bool InTransaction(CExecuteContext& context) override { return tables_.InTransaction(context); }
  void ReleaseModifiedFiles(CExecuteContext& context) override {
    queries_.Release();
    tables_.ReleaseModifiedFiles(context);
  }

 private:
  LazyRowQueries& queries_;
  IStatementRelease& tables_;
};

}  // namespace trelun
