#pragma once
// One SELECT of a MySQL session, from its bound query block to the
// client: the block runs into the query result container, and the
// container's rows go out in the text protocol through the session's
// result writer, with one column definition per visible select item.
//
// A block over one system view (a query without FROM reads the one row
// of DUAL) runs the view's producer; other blocks run through the query
// driver, their plan steps read through the host's step storage. The
// LIMIT the driver did not apply (the container groups, sorts or removes
// duplicates first, or the rows came from a view) is applied as the rows
// are written. A chain of blocks (UNION, INTERSECT, EXCEPT) runs block by
// block into the chain's result, which comes out ordered by its visible
// columns; so does the chain a derived table (or a view) reads. SELECT ...
// INTO variables assigns the single row (a chain's merged rows too: more
// than one is an error); INTO OUTFILE and DUMPFILE write the rows (a
// chain's too) to a file (export_file_run.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/arena_pool.h"
#include "server/catalog/schema/create_table.h"
#include "server/sql/exec/engine/chain_result_rows.h"
#include "server/sql/exec/engine/derived_table_rows.h"
#include "server/sql/exec/engine/host_common_tables.h"
#include "server/sql/exec/engine/host_subqueries.h"
#include "server/sql/exec/engine/limited_result_rows.h"
#include "server/sql/exec/engine/query_target_rows.h"
#include "server/sql/exec/engine/subquery_rows_source.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/exec/result_set_starter.h"
#include "server/sql/exec/condition_checker.h"
#include "server/sql/exec/planned_block.h"
#include "server/sql/exec/query_chain.h"
#include "server/sql/exec/query_result_set.h"
#include "server/sql/exec/session_record_view.h"
#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

class CDictionaryManage;
struct IndexServedBlock;
struct FieldInfo;
struct PlanTableRecord;
struct ObjectInfo;
class CSessionManage;
class DerivedStepStorage;
class LoadedAccountStore;
struct ServiceStopFlags;
struct ServerFileSettings;
struct SessionInfo;
class CUserLockTable;
struct LockWaitServices;
class SystemFileImage;
class CSystemManage;

struct HostQueryParts {
  SessionInfo* session = nullptr;
  const ServiceStopFlags* stop = nullptr;  // may be null
  const SystemFileImage* system_file = nullptr;
  const CDictionaryManage* dictionary = nullptr;
  const LoadedAccountStore* accounts = nullptr;
  CSessionManage* sessions = nullptr;  // the process list's; may be null
  CSystemManage* manage = nullptr;     // the run-time figures' views; may be null
  mysql::ResultSetStarter* results = nullptr;
  // The rows of each plan step of a table (null: such a block answers
  // kUnderDevelopment).
  IStepStorage* storage = nullptr;
  // The user variables the session's SET statements write (null: the
  // session record's own).
  CoreSessionContext* user_variables = nullptr;
  // Where INTO OUTFILE may write (null: nowhere).
  const ServerFileSettings* files = nullptr;
  // Where NEXTVAL writes its windows (no dictionary: sequences answer
  // "under development").
  SchemaServices schema{};
  // The statement changes no row while it runs (a SELECT): a correlated
  // sub-query's answers may be kept by the outer values it read.
  bool rows_stay = false;
  // Where GET_LOCK and its kin take the session's named locks and wait
  // (either null: the lock functions answer that they have no table).
  CUserLockTable* user_locks = nullptr;
  const LockWaitServices* lock_waits = nullptr;
};

class HostQuery final : public IQueryRunner,
                        public IResultWriter,
                        public IRowQueryRunner,
                        private IQueryBlockRun,
                        private ISubqueryBlockRun {
 public:
  // `parts.session` and `parts.results` are required.
  explicit HostQuery(const HostQueryParts& parts);
  HostQuery(const HostQuery&) = delete;
  HostQuery& operator=(const HostQuery&) = delete;

  // IQueryRunner
  bool CanStream(CExecuteContext& context, uint32_t query_block) override;
  bool HasInto(CExecuteContext& context, uint32_t query_block) override;
  [[nodiscard]] int32_t ExecuteQueryChain(CExecuteContext& context, uint32_t query_block,
                                          IResultWriter* streaming) override;
  [[nodiscard]] int32_t AssignSelectInto(CExecuteContext& context, uint32_t query_block) override;
  void ReleaseQueryObjects(CExecuteContext& context) override;

  // IRowQueryRunner: the row query of an UPDATE or DELETE (a block
  // without select list keeps only its rows' data ids), the source of
  // INSERT ... SELECT.
  [[nodiscard]] int32_t RunTargetQuery(CExecuteContext& context, uint32_t query_block, IRowIds** rows,
                                       DriverLimit* pending) override;
  [[nodiscard]] int32_t RunSourceQuery(CExecuteContext& context, uint32_t query_block,
                                       mysql::ResultRowSource** rows) override;

  // A sub-query met outside this query's own blocks (the values of a write
  // statement), run as the statement's.
  [[nodiscard]] int32_t RunSubquery(CExecuteContext& context, ExprEvaluator& outer, uint32_t block,
                                    SubqueryRows*& rows);

  // FOUND_ROWS() after this query: the rows its result sent (or its INTO
  // assigned), or with SQL_CALC_FOUND_ROWS those it would have sent
  // without LIMIT. -1 before the query has given its rows.
  int64_t FoundRows() const { return found_rows_; }
  // The rows INTO OUTFILE or DUMPFILE wrote; -1 when the query wrote no file.
  int64_t ExportedRows() const { return exported_rows_; }
  // After the statement's own block read its MIN or MAX from an index
  // range's end: 1 when the range held a row the WHERE passes, 0 when it
  // held none; -1 when the block was read another way.
  int8_t BoundaryRowsMet() const { return boundary_rows_; }

  // IResultWriter
  [[nodiscard]] int32_t Prepare(CExecuteContext& context) override;
  bool Started() const override { return writer_ != nullptr && writer_->started(); }
  [[nodiscard]] int32_t Write(CExecuteContext& context, uint8_t result_form) override;

 private:
  // The block's query record, the evaluator bound to the statement; false
  // when the handle resolves to nothing.
  // The rows' evaluator, reading through this session's services and the statement's arena.
  ExprEvaluator& BindEvaluator(CDataIDContainer& rows, CExecuteContext& context);
  bool LoadBlock(CExecuteContext& context, uint32_t query_block, QueryBlock& out);
  // The block of the chain from `query_block` that names INTO variables
  // or a file (the last one of a chain); false when none does.
  bool IntoBlock(CExecuteContext& context, uint32_t query_block, QueryBlock& out);
  // INTO OUTFILE / DUMPFILE: the finished rows written to the file.
  [[nodiscard]] int32_t ExportRows(CExecuteContext& context, const QueryBlock& into);
  // INTO variables: the single row of `rows` assigned to the block's list.
  [[nodiscard]] int32_t AssignRow(CExecuteContext& context, const QueryBlock& query, mysql::ResultRowSource& rows);
  // IQueryBlockRun: one block of the statement's chain into `rows`, finished.
  [[nodiscard]] int32_t RunBlock(uint32_t block, const QueryBlock& query, CQueryDataID& rows,
                                 DriverLimit& limit) override;
  class DerivedChainRun;
  // ISubqueryBlockRun: one block of a sub-query, with the sub-query's own
  // checker.
  uint32_t StepMark() const override { return parts_.storage != nullptr ? parts_.storage->StepMark() : 0; }
  void ReleaseStepsAfter(uint32_t mark) override {
    if (parts_.storage != nullptr) parts_.storage->ReleaseStepsAfter(mark);
  }
  [[nodiscard]] int32_t RunSubqueryBlock(const QueryBlock& query, CQueryDataID& rows, ConditionChecker& checker,
                                         DriverLimit& limit) override;
  // One block into `rows`, finished, its conditions decided by `checker`;
  // `depth` counts the derived tables around it.
  [[nodiscard]] int32_t RunPlain(const QueryBlock& written, CQueryDataID& rows, uint32_t depth,
                                 ConditionChecker& checker);
  // A block whose MIN or MAX an index range's end decides (index_served_block.h):
  // each range of its access read on its own into the same rows, from the
  // end the plan says and, for MIN and MAX both, from the other end too;
  // each read stops at its first value.
  [[nodiscard]] int32_t RunBoundaryReads(const QueryBlock& query, const IndexServedBlock& served, CQueryDataID& rows,
                                         uint32_t depth, ConditionChecker& checker);
  // The reads of the one range at `access` (the step's only range then).
  [[nodiscard]] int32_t RunEnds(const QueryBlock& query, const IndexServedBlock& served, uint32_t access,
                                CQueryDataID& rows, uint32_t depth, ConditionChecker& checker);
  // A block that asks only COUNT(*) of its one table read whole
  // (whole_table_count.h): the step storage counts the rows from an
  // index's keys, and each item is given the count; `counted` false when
  // the storage cannot (the block then runs as any other).
  [[nodiscard]] int32_t CountWholeTable(const QueryBlock& query, CQueryDataID& rows, bool& counted);
  // The system view the block's single step reads, or null.
  const ObjectInfo* SingleViewOf(const ExprEvaluator& evaluator, const QueryBlock& query) const;
  [[nodiscard]] int32_t RunView(const QueryBlock& query, const ObjectInfo& view, CQueryDataID& rows,
                                ConditionChecker& checker);
  // `lock`: the steps lock the rows they pass, as the statement's lock
  // mode says.
  [[nodiscard]] int32_t RunDriver(const QueryBlock& query, CDataIDContainer& rows, uint32_t depth,
                                  ConditionChecker& checker, bool lock = false);
  // Runs the inner block of every derived table the block's plan steps
  // read into rows of their own, handed to `storage`; `checker` is free
  // until the block itself runs.
  [[nodiscard]] int32_t MaterialiseDerived(ExprEvaluator& evaluator, const QueryBlock& query, uint32_t depth,
                                           DerivedStepStorage& storage, ConditionChecker& checker);
  // The result of the chain of blocks a plan step reads as a derived
  // table, `depth` derived tables deep, handed to `storage`.
  [[nodiscard]] int32_t MaterialiseChain(ExprEvaluator& evaluator, const PlanTableRecord& plan, uint32_t depth,
                                         DerivedStepStorage& storage, ConditionChecker& checker);
  // The rows of the WITH entry a plan step reads, handed to `storage`.
  [[nodiscard]] int32_t ReadCommonTable(ExprEvaluator& evaluator, const QueryBlock& query, uint8_t table_number,
                                        DerivedStepStorage& storage);
  // Points a checker at the statement, its sub-queries run by this query.
  void InitChecker(ConditionChecker& checker, const uint8_t* table_map);
  // The visible columns, named by alias or by the item's display text.
  [[nodiscard]] int32_t DescribeColumns(CExecuteContext& context);

  HostQueryParts parts_;
  SessionRecordView view_;
  ContextServices services_;
  ConditionChecker checker_;
  HostSubqueries subqueries_{*this};
  HostCommonTables common_tables_{*this};
  std::vector<std::unique_ptr<SubqueryRowsSource>> common_table_sources_;
  CExecuteContext* context_ = nullptr;
  CQueryDataID rows_;
  // The row query of a write statement: its data ids, read as such.
  DataIdRows target_ids_;
  std::optional<ContainerRowIds> row_ids_;
  // The materialised rows of derived tables, kept until the statement ends.
  std::vector<std::unique_ptr<CQueryDataID>> derived_rows_;
  std::vector<std::unique_ptr<OwnedChainResult>> derived_chains_;
  std::vector<std::unique_ptr<DerivedTableRows>> derived_sources_;
  // The result of the statement's chain of blocks.
  std::optional<ResultSetChain> chain_;
  // INSERT ... SELECT's rows as the insert reads them: the block's
  // container within its LIMIT, or the chain's result.
  std::optional<LimitedResultRows> source_rows_;
  std::optional<ChainResultRows> source_chain_rows_;
  CTrelunBufferPool view_pool_;
  DriverLimit pending_limit_;
  // SQL_CALC_FOUND_ROWS: the statement's block counts its rows past the
  // LIMIT; where the driver applied the LIMIT, it counted them
  // (`driver_counted_`, `driver_rows_`). A chain keeps all its rows.
  bool calc_found_rows_ = false;
  bool driver_counted_ = false;
  uint64_t driver_rows_ = 0;
  int64_t found_rows_ = -1;
  int64_t exported_rows_ = -1;
  int8_t boundary_rows_ = -1;
  // A locking read: the statement's lock mode, the next driver run (the
  // statement's own block, after none of its derived tables) locks its
  // rows, waiting `lock_wait_seconds_` (negative: the session's time-out).
  uint8_t lock_mode_ = 0;
  bool lock_next_driver_ = false;
  int32_t lock_wait_seconds_ = -1;
  // The driver steps of the statement's block lock their rows.
  [[nodiscard]] int32_t LockSteps(IStepStorage& storage, PlannedBlock& planned);
  void KeepFirstSortedRows(const QueryBlock& query, CDataIDContainer& rows) const;
  // A select item that is a stored column alone: the definition of that
  // column.
  void DescribeStoredColumn(const FieldInfo& field, const ObjectInfo& table, mysql::ResultColumn* column) const;

  std::vector<std::string> names_;
  std::vector<mysql::ResultColumn> columns_;
  mysql::ResultSetWriter* writer_ = nullptr;
};

}  // namespace trelun
