#pragma once
// The server's statement executor: each parsed statement of a MySQL
// session is routed by its class. Queries and changes are bound
// (CExecutePlanManager) and handed to their table's handler
// (StatementDispatch); the transaction statements, USE and the implicit
// transaction rules around changes and schema statements are the
// session's TransactionControl. A class whose executor is not built
// answers kUnderDevelopment, never a stand-in.
//
// Implicit transactions: with autocommit off the first change (or locking
// read) opens a transaction that stays open; a schema or administration
// statement commits an open transaction before it runs (a failing commit
// stops it), except SET, KILL and ALTER SYSTEM SET; a statement that turns
// autocommit on commits the open transaction after it ran.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "server/host/entry/execute_statistics.h"
#include "server/host/entry/slow_statement_record.h"
#include "server/sql/exec/engine/host_query.h"
#include "server/sql/exec/engine/host_step_storage.h"
#include "server/host/transactions/lock_tables_gate.h"
#include "server/host/statement_runs/table_copy_run.h"
#include "server/host/transactions/transaction_control.h"
#include "server/protocol/mysql/statement_executor.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/registry/statement_dispatch.h"
#include "server/system/sessions/lock_wait_services.h"

namespace trelun {

class ServerRuntime;
class StatementRowLists;
struct SessionInfo;

struct TableFill;

class HostStatementExecutor final : public mysql::StatementExecutor {
 public:
  HostStatementExecutor(ServerRuntime& runtime, TransactionControl& transactions, TableKindServices& services);

  void ConfigureParser(mysql::CMySQLSession& session, ServerSqlParser& parser) override;
  [[nodiscard]] int32_t Execute(mysql::CMySQLSession& session, const mysql::StatementToRun& statement,
                                mysql::ResultSetStarter& results, mysql::StatementOutcome* outcome) override;
  [[nodiscard]] int32_t RunSessionStep(mysql::CMySQLSession& session, const mysql::StatementToRun& statement) override;
  [[nodiscard]] int32_t AnswerUnchangedAlter(mysql::CMySQLSession& session, const CServiceBson& arena);
  [[nodiscard]] int32_t DescribeTable(mysql::CMySQLSession& session, std::string_view table,
                                      std::span<const mysql::ResultColumn>* columns) override;
  [[nodiscard]] int32_t DescribeStatement(mysql::CMySQLSession& session, const mysql::StatementToRun& statement,
                                          std::vector<mysql::DescribedColumn>* columns) override;
  bool DefinitionsStamp(uint64_t* stamp) const override;
  bool BindingKeyOf(mysql::CMySQLSession& session, mysql::BindingKey* key) const override;
  bool ReadOnly(const mysql::CMySQLSession& session) const override;
  bool InTransaction(const mysql::CMySQLSession& session) const override;

  // The session hooks: roll back the open transaction and release what it
  // held (the end of a session, a reset, a command abandoned).
  void RollbackTransaction(mysql::CMySQLSession& session);
  // The end or reset of a session: its LOCK TABLES locks go.
  void ReleaseTableLocks(mysql::CMySQLSession& session);
  // The end or reset of a session: its temporary tables go, storage and
  // records (one that cannot be dropped now goes at the next start).
  void DropTemporaryTables(mysql::CMySQLSession& session);

  // The log switch of FLUSH LOGS and of COM_REFRESH: the persistence
  // service is asked to seal the open redo log group. kOk, or
  // kRedoRingNotAttached.
  [[nodiscard]] int32_t SwitchLogs();

  // What FLUSH clears besides the status counters: the failed-login map.
  void SetFlushAction(std::function<void()> clear_failed_logins) { clear_failed_logins_ = std::move(clear_failed_logins); }

  // Raised once the service's start-up has finished: changes run only then.
  void MarkStarted() { started_.store(true, std::memory_order_release); }
  // Where ALTER TABLE's column clauses run the statements that copy the
  // table (the statement engine over this executor).
  void SetNestedStatements(NestedStatementRunner* nested) { nested_ = nested; }

 private:
  struct Statement;

  [[nodiscard]] int32_t Route(Statement& run);
  [[nodiscard]] int32_t RouteStatement(Statement& run);
  // The statement's context over its arena, as every run starts it.
  [[nodiscard]] int32_t StartContext(Statement& run, StatementRowLists& row_lists, TableKindServices& services);
  [[nodiscard]] int32_t RunQuery(Statement& run);
  [[nodiscard]] int32_t RunExplain(Statement& run);
  // The MIN or MAX read of an EXPLAIN's block from its index range's end,
  // run as the query would: `met` false when the range held no row.
  [[nodiscard]] int32_t ReadBoundaryRows(Statement& run, bool& met);
  void TakeQueryStamp(Statement& run);
  [[nodiscard]] int32_t RunChange(Statement& run);
  [[nodiscard]] int32_t RunSchemaChange(Statement& run);
  // CREATE [OR REPLACE] VIEW: its query parsed and bound in the view's
  // database for the view's columns, then the view written.
  [[nodiscard]] int32_t RunCreateView(Statement& run);
  [[nodiscard]] int32_t DescribeViewQuery(mysql::CMySQLSession& session, std::string_view select, uint8_t database,
                                          std::vector<std::string>* names, std::vector<uint8_t>* types);
  [[nodiscard]] int32_t RunAlterColumns(Statement& run);
  // CREATE TABLE … SELECT once the table is made: its rows inserted, and
  // the table dropped again when the INSERT is refused.
  [[nodiscard]] int32_t FillNewTable(Statement& run, const TableFill& fill);
  [[nodiscard]] int32_t RunTransactionStatement(Statement& run);
  [[nodiscard]] int32_t RunUse(Statement& run);
  [[nodiscard]] int32_t RunFlush(Statement& run);
  [[nodiscard]] int32_t RunLockTables(Statement& run);
  [[nodiscard]] int32_t RunAnalyze(Statement& run);
  // LOAD DATA [LOCAL] INFILE (load_data_run.h).
  [[nodiscard]] int32_t RunLoad(Statement& run);
  // The LOCK TABLES of this and other sessions against the bound statement.
  [[nodiscard]] int32_t PassTableLocks(Statement& run, TableLockGate& gate, bool changes);
  [[nodiscard]] int32_t PassTableLocks(Statement& run, TableLockGate& gate, std::span<const UsedTable> tables);
  // What the statement's query and its plan steps read through (the
  // storage may be given later).
  HostQueryParts QueryParts(Statement& run, IStepStorage* storage = nullptr);
  HostStepStorageParts StepStorageParts(Statement& run);
  // Binds the statement; the context then holds what the binder left.
  [[nodiscard]] int32_t Bind(Statement& run);
  // The same with `database` as the current database (a view's query).
  [[nodiscard]] int32_t BindIn(Statement& run, uint8_t database);
  // The binder set up for the session, as BindIn sets it, binding nothing.
  void SetUpBinder(Statement& run, uint8_t database);
  // A query or row change bound, or its prepared statement's kept plan
  // taken in; a plan bound now is kept when it qualifies.
  [[nodiscard]] int32_t BindOrAdopt(Statement& run);
  // With autocommit off, opens the transaction the statement runs in.
  [[nodiscard]] int32_t OpenImplicitTransaction(SessionInfo& record);
  static bool RefusesChanges(const SessionInfo& record);
  // The statement's time into the statistics and the statement log.
  void RecordStatistics(const Statement& run, int32_t result);

  ServerRuntime& runtime_;
  TransactionControl& transactions_;
  TableKindServices& services_;
  DictionaryTableLookup tables_;
  SlowStatementRecord slow_statements_;
  ExecuteStatistics statistics_;
  std::function<void()> clear_failed_logins_;
  std::atomic<bool> started_{false};
  LockTablesRegistry lock_tables_;
  NestedStatementRunner* nested_ = nullptr;
  // The row-lock waits of locking reads.
  LockWaitServices row_waits_;
};

}  // namespace trelun
