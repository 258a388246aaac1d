#include "server/host/entry/host_statement_executor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/parse/keyword_ids.h"
#include "core/text/sql_mode.h"
#include "server/host/statement_runs/load_data_run.h"
#include "core/session/admin_statement_records.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "formats/system_parameter_table.h"
#include "platform/clock.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/object_kind.h"
#include "server/catalog/schema/databases.h"
#include "server/catalog/schema/drop_table.h"
#include "server/sql/exec/maintenance/analyze_tables.h"
#include "server/sql/exec/maintenance/create_table_select.h"
#include "server/sql/exec/engine/explain_result.h"
#include "server/sql/exec/engine/explain_rows.h"
#include "server/sql/exec/engine/field_list_columns.h"
#include "server/host/wiring/host_data_file.h"
#include "server/host/entry/host_parse_session.h"
#include "server/sql/exec/engine/host_query.h"
#include "server/host/wiring/host_row_reader.h"
#include "server/sql/exec/engine/host_step_storage.h"
#include "server/sql/exec/engine/host_table_binder.h"
#include "server/sql/exec/engine/host_write_inputs.h"
#include "server/sql/exec/engine/lazy_row_queries.h"
#include "server/host/wiring/registry_file_lookup.h"
#include "server/host/entry/running_statement.h"
#include "server/sql/exec/engine/select_list_columns.h"
#include "server/host/wiring/server_runtime.h"
#include "server/sql/exec/engine/shared_table_lock.h"
#include "server/host/transactions/statement_block_release.h"
#include "server/sql/exec/engine/statement_row_lists.h"
#include "server/host/entry/statement_table_lock.h"
#include "server/host/entry/status_counters.h"
#include "server/sql/exec/engine/stored_column_shape.h"
#include "server/sql/exec/maintenance/table_copy_plan.h"
#include "server/sql/exec/maintenance/view_statement.h"
#include "server/sql/exec/statement_retry.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/database_refusal.h"
#include "server/sql/front/drop_statement.h"
#include "server/protocol/mysql/statement_parse.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/sql/tablekinds/system_kind_services.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/kept_plan.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/query_statement_engine.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/binder/privilege_names.h"
#include "server/sql/evaluator/frozen_variable.h"
#include "server/sql/front/parse_sql.h"
#include "server/system/data_file_registry.h"
#include "server/system/data_file_registry_paths.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_manage.h"

namespace trelun {
namespace {

// The tablespace name a data or index file was added under: what CREATE
// TABLE's TABLEFILE and INDEXFILE options name it by.
std::string TablespaceName(ServerRuntime& runtime, uint8_t file_no) {
  if (runtime.manage() == nullptr) return {};
  DataFileRegistry& files = runtime.manage()->data_files();
  LockPairScope hold(files.lock());
  const QuoltFileEntry* entry = files.entry(file_no);
  if (entry == nullptr) return {};
  std::string_view name = entry->mapping_name;
  if (name.starts_with(kGlobalPrefix)) name.remove_prefix(kGlobalPrefix.size());
  return std::string(name);
}

// What LOCK TABLES asks of the account on each table it names.
constexpr uint32_t kLockTablesRights[] = {kPrivilegeLockTables, kPrivilegeSelect};
// A head's lock mode that makes a SELECT a locking read.
constexpr uint8_t kChangeMarkLockingRead = 255;

bool IsTransactionStatement(StatementClass c) {
  return c == StatementClass::kBegin || c == StatementClass::kCommit || c == StatementClass::kRollback ||
         c == StatementClass::kSavepoint || c == StatementClass::kReleaseSavepoint ||
         c == StatementClass::kUnlockTables;
}

// Ends the statement's bracket around the handler's close, and on every
// path: a statement left by an early return still ends its stamp.
class BracketEnding final : public StatementEnding {
 public:
  BracketEnding(TransactionControl& control, SessionInfo& record, const StatementBracket& bracket)
      : control_(control), record_(record), bracket_(bracket) {}
  ~BracketEnding() {
    if (!finished_) control_.FinishStatement(record_, bracket_, kFailed);
  }
  BracketEnding(const BracketEnding&) = delete;
  BracketEnding& operator=(const BracketEnding&) = delete;

  int32_t BeforeApply(CExecuteContext& context) override {
    if (context.arena == nullptr) return kNullArgument;
    // A temporary table's changes are never replayed: no start finds the
    // table again.
    if (context.main_object != nullptr && IsTemporaryTable(*context.main_object)) return kOk;
    return control_.WriteStatementRecord(record_, bracket_, *context.arena);
  }
  int32_t Settle(CExecuteContext&, int32_t code) override { return control_.SettleStatement(record_, bracket_, code); }
  void Finish(CExecuteContext&, int32_t code, int32_t closed) override {
    finished_ = true;
    control_.FinishStatement(record_, bracket_, code, closed == kOk);
  }

 private:
  TransactionControl& control_;
  SessionInfo& record_;
  StatementBracket bracket_;
  bool finished_ = false;
};

// A run's passage past the LOCK TABLES of other sessions, kept for the
// statement's next run: a LOCK TABLES waiting for the statement must not
// come between its runs (it would go first, and the statement wait for it).
class PassageForNextRun final : public mysql::HeldForNextRun {
 public:
  explicit PassageForNextRun(TableLockGate&& gate) : gate_(std::move(gate)) {}

 private:
  TableLockGate gate_;
};

// Where a statement that is only described would start its result.
class NoResults final : public mysql::ResultSetStarter {
 public:
  mysql::ResultSetWriter* StartResult(std::span<const mysql::ResultColumn>) override { return nullptr; }
};

// Whether the statement started a result, and its writer: a statement
// that sent rows leaves ROW_COUNT() at -1.
class ObservedResults final : public mysql::ResultSetStarter {
 public:
  explicit ObservedResults(mysql::ResultSetStarter& inner) : inner_(inner) {}
  mysql::ResultSetWriter* StartResult(std::span<const mysql::ResultColumn> columns) override {
    writer_ = inner_.StartResult(columns);
    return writer_;
  }
  bool Started() const { return writer_ != nullptr; }

 private:
  mysql::ResultSetStarter& inner_;
  mysql::ResultSetWriter* writer_ = nullptr;
};

// The parser's view of the session whose statement this thread parses now.
thread_local std::optional<HostParseSession> parse_session;

// The session is busy with a statement while the scope lasts: the deadlock
// check follows waits only through sessions running one. A session marked
// otherwise (a cluster link) keeps its mark. A deadlock victim's mark and
// KILL QUERY's end the statement they reach, and no later one.
class ActiveSession {
 public:
  explicit ActiveSession(SessionInfo& session)
      : session_(session), idle_(session.activity.load(std::memory_order_relaxed) == 0) {
    if (idle_) session_.activity.store(1, std::memory_order_release);
  }
  ~ActiveSession() {
    if (idle_) session_.activity.store(0, std::memory_order_release);
    ClearKillMark(session_.kill_state, kKillDeadlockVictim);
    ClearKillMark(session_.kill_state, kKillStatement);
  }
  ActiveSession(const ActiveSession&) = delete;
  ActiveSession& operator=(const ActiveSession&) = delete;

 private:
  SessionInfo& session_;
  bool idle_;
};

// The statement's own table, else the first table it reads; 0 none.
uint32_t StatementObjectId(const CExecutePlanManager& plan, const CExecuteContext& context) {
  const ObjectInfo* object = context.main_object;
  if (object == nullptr && plan.slot_count() > 1) object = plan.SlotObject(1);
  return object != nullptr ? static_cast<uint32_t>(object->m_nObjectID) : 0;
}

}  // namespace

struct HostStatementExecutor::Statement {
  Statement(mysql::CMySQLSession& s, const mysql::StatementToRun& t, mysql::ResultSetStarter& r)
      : session(s), record(s.record()), text(t), results(r) {}

  mysql::CMySQLSession& session;
  SessionInfo& record;
  const mysql::StatementToRun& text;
  mysql::ResultSetStarter& results;
  CExecuteContext context;
  StatementHeadRecord head{};
  CExecutePlanManager plan;
  CSystemManage* manage = nullptr;
  const SystemFileImage* system_file = nullptr;
  std::optional<RegistryFileLookup> data_files;  // what the binder looks ALTER SYSTEM's files up in

  // The statement's own record (the head's first record), copied out.
  template <typename R>
  R FirstRecord() const {
    const uint8_t* place = text.arena->ConvertOffset2Addr(head.first_record);
    return place != nullptr && head.first_record != 0 ? LoadRecord<R>(place) : R{};
  }
  uint8_t FirstRecordByte(size_t at) const {
    const uint8_t* place = text.arena->ConvertOffset2Addr(head.first_record);
    return place != nullptr && head.first_record != 0 ? place[at] : uint8_t{0};
  }
  StatementDispatch Dispatch(const std::atomic<bool>& started) {
    StatementDispatch dispatch(manage->storage_handlers(), *service_state, system_file);
    dispatch.SetStartupFlag(&started);
    return dispatch;
  }
  const ServiceStateByte* service_state = nullptr;
  // The table the slow-statement list files the statement under.
  uint32_t statistics_object_id = 0;
  StatementRowLists* row_lists = nullptr;
  mysql::StatementOutcome outcome;  // what a change's OK packet says
  int64_t found_rows = -1;          // a query's FOUND_ROWS(); -1: the query gave none
};

namespace {

// FOUND_ROWS() and ROW_COUNT() for the statements after this one, as
// MySQL keeps them: a query that gave its rows sets FOUND_ROWS; ROW_COUNT
// is -1 after a result set or a failure, the rows a SELECT ... INTO
// assigned, else the affected rows the OK packet reports (0 for schema
// and session statements).
void KeepRowCounts(SessionVariables& variables, const mysql::StatementToRun& text, int64_t found_rows,
                   uint64_t affected_rows, bool result_started, int32_t code) {
  if (code != kOk) {
    variables.row_count = -1;
    return;
  }
  const bool query = text.statement_class == StatementClass::kSelect;
  if (query && found_rows >= 0) variables.found_rows = found_rows;
  if (result_started) {
    variables.row_count = -1;
  } else {
    variables.row_count = query ? std::max<int64_t>(found_rows, 0) : static_cast<int64_t>(affected_rows);
  }
}

}  // namespace

HostStatementExecutor::HostStatementExecutor(ServerRuntime& runtime, TransactionControl& transactions,
                                             TableKindServices& services)
    : runtime_(runtime),
      transactions_(transactions),
      services_(services),
      tables_(runtime.dictionary()),
      slow_statements_(runtime),
      statistics_(ExecuteStatisticsParts{
          [&runtime](const WorkloadWindow& w, int64_t end) {
            CSystemManage* manage = runtime.manage();
            int32_t selects = w.selects;
            int32_t others = w.others;
            return manage == nullptr || manage->WorkloadStatistics(w.start, end, w.total_us, w.shortest_us,
                                                                   w.longest_us, selects, others) == 1;
          },
          &slow_statements_,
          [] { return static_cast<int32_t>(ServerRuntime::ReadParameter(kParamEfficiencyTrace)); }}),
      row_waits_(RowWriteParts(runtime).waits) {}

void HostStatementExecutor::RecordStatistics(const Statement& run, int32_t result) {
  StatementLogEntry entry;
  const uint64_t start = run.text.stamps != nullptr ? run.text.stamps->start_ns : 0;
  const uint64_t now = platform::MonotonicNs();
  entry.elapsed_us = start != 0 && now > start ? (now - start) / 1000 : 0;
  const uint32_t address = run.record.client_address;
  for (int i = 0; i < 4; ++i) entry.client_address[i] = static_cast<uint8_t>(address >> (24 - 8 * i));
  entry.rows = static_cast<int64_t>(run.context.affected_rows);
  entry.result = result;
  entry.message = ReadTextField(run.record.transaction.message, kSessionMessageSize);
  entry.allocated_bytes = run.text.arena->GetUsedSize();
  entry.sql = run.text.text;
  entry.statement_class = static_cast<uint8_t>(run.text.statement_class);
  entry.object_id = run.statistics_object_id;
  entry.hash = run.head.text_checksum;
  const auto end = static_cast<int64_t>(platform::FileTimeNow());
  entry.begin_file_time = end - static_cast<int64_t>(entry.elapsed_us * 10);
  if (run.text.stamps != nullptr) {
    // The query handler stamps the start and the end of parsing, the
    // executors their stages 2 to 6: resources, index search, execution,
    // log and release, in that order.
    const StatementStamps& stamps = *run.text.stamps;
    entry.stamps = {stamps.start_ns,    stamps.parse_done_ns, stamps.stage_ns[0], stamps.stage_ns[1],
                    stamps.stage_ns[2], stamps.stage_ns[3],   stamps.stage_ns[4]};
  }
  statistics_.Record(end, entry);
}

void HostStatementExecutor::ConfigureParser(mysql::CMySQLSession& session, ServerSqlParser& parser) {
  CSystemManage* manage = runtime_.manage();
  parse_session.emplace(session, manage != nullptr ? &manage->accounts() : nullptr);
  parser.session = &*parse_session;
  parser.tableObjects = &tables_;
  if (session.part().database[0] != '\0') parser.databaseNumber = session.part().database_number;
}

int32_t HostStatementExecutor::RunSessionStep(mysql::CMySQLSession& session, const mysql::StatementToRun& statement) {
  if (statement.arena == nullptr) return kNullArgument;
  CSystemManage* manage = runtime_.manage();
  HostParseSession view(session, manage != nullptr ? &manage->accounts() : nullptr);
  const CServiceBson& arena = *statement.arena;
  if (statement.first_word == keyword::kAlter) return AnswerUnchangedAlter(session, arena);
  return RunDropPrepared(arena, arena.GetBuffer() + arena.BaseOffset(), view);
}

// MySQL's number of the note a storage engine without the option gives.
constexpr uint16_t kNoSuchEngineOptionNumber = 1031;

// An ALTER TABLE whose clauses change nothing still names a table that must
// be there; ENABLE and DISABLE KEYS are answered with MySQL's note for a
// storage engine that keeps its keys up to date.
int32_t HostStatementExecutor::AnswerUnchangedAlter(mysql::CMySQLSession& session, const CServiceBson& arena) {
  const auto head = LoadRecord<StatementHeadRecord>(arena.GetBuffer() + arena.BaseOffset());
  const uint8_t* first = arena.ConvertOffset2Addr(head.first_record);
  if (first == nullptr) return kOk;
  const auto alter = LoadRecord<ObjectNameRecord>(first);
  if (alter.alter_kind != kDdlGroupTable) return kOk;
  UnchangedAlter statement;
  if (int32_t code = ReadUnchangedAlter(arena, alter.detail, &statement); code != kOk) return code;
  const MySqlLoginPart& part = session.part();
  {
    EpochGuard epoch;
    const CDictionaryManage& dictionary = runtime_.dictionary();
    uint8_t database = part.database[0] != '\0' ? part.database_number : kNoDatabase;
    if (!statement.schema.empty()) {
      const DatabaseInfo* named = dictionary.FindDatabase(statement.schema.c_str());
      if (named == nullptr) {
        // MySQL names the table in its database, as for any missing table.
        session.SetErrorArgument(statement.schema + "." + statement.table);
        return kTableNotFound;
      }
      database = named->m_nDatabaseNo;
    }
    if (database == kNoDatabase) return kNoDatabaseSelected;
    if (dictionary.FindObject(statement.table.c_str(), database) == nullptr) {
      session.SetErrorArgument(statement.table);
      return kTableNotFound;
    }
  }
  for (uint32_t n = 0; n < statement.key_switches; ++n) {
    RaiseCondition(ConditionLevel::kNote, kNoSuchEngineOptionNumber, "Table storage engine for '%s' doesn't have this option",
                   statement.table.c_str());
  }
  return kOk;
}

bool HostStatementExecutor::ReadOnly(const mysql::CMySQLSession&) const { return false; }

bool HostStatementExecutor::DefinitionsStamp(uint64_t* stamp) const {
  *stamp = runtime_.dictionary().DefinitionsStamp();
  return true;
}

bool HostStatementExecutor::InTransaction(const mysql::CMySQLSession& session) const {
  return TransactionControl::InTransaction(const_cast<mysql::CMySQLSession&>(session).record());
}

void HostStatementExecutor::RollbackTransaction(mysql::CMySQLSession& session) {
  SessionInfo& record = session.record();
  if (TransactionControl::InTransaction(record)) (void)transactions_.Rollback(record, 0);  // nothing to answer
}

void HostStatementExecutor::ReleaseTableLocks(mysql::CMySQLSession& session) {
  (void)lock_tables_.Unlock(session.record().id());  // whether it held any does not matter here
}

void HostStatementExecutor::DropTemporaryTables(mysql::CMySQLSession& session) {
  CDictionaryManage& dictionary = runtime_.dictionary();
  SessionInfo& record = session.record();
  const std::vector<CTemporaryTables::Entry> entries = dictionary.temporary_tables().TakeSession(record.id());
  if (entries.empty()) return;
  SchemaCall call;
  call.stamp = runtime_.stamps().GetTimestamp(nullptr);
  call.session = &record.core;
  for (const CTemporaryTables::Entry& entry : entries) {
    EpochGuard epoch;
    const ObjectInfo* table = dictionary.FindObject(entry.hidden.c_str(), entry.database_no);
    if (table == nullptr || !IsTemporaryTable(*table)) continue;  // dropped already
    (void)DropObjectById(runtime_.schema_services(), call, table->m_nObjectID);  // else the start drops it
  }
}

int32_t HostStatementExecutor::DescribeTable(mysql::CMySQLSession& session, std::string_view table,
                                             std::span<const mysql::ResultColumn>* columns) {
  // Each session thread keeps its own: the names stay valid until its next call.
  thread_local FieldListColumns described;
  const MySqlLoginPart& part = session.part();
  const ObjectInfo* object = runtime_.dictionary().FindObject(std::string(table).c_str(), part.database_number);
  if (object == nullptr) return kTableNotFound;
  // A table the account holds nothing on shows no columns.
  CSystemManage* manage = runtime_.manage();
  HostParseSession rights(session, manage != nullptr ? &manage->accounts() : nullptr);
  if (int32_t rc = rights.CheckTableRight(*object, 0); rc != kOk) return rc;
  described.Describe(*object, ReadTextField(part.database), mysql::ResultSessionOf(session));
  *columns = described.columns();
  return kOk;
}

int32_t HostStatementExecutor::Execute(mysql::CMySQLSession& session, const mysql::StatementToRun& statement,
                                       mysql::ResultSetStarter& results, mysql::StatementOutcome* outcome) {
  if (statement.arena == nullptr) return kNullArgument;
  ObservedResults observed(results);
  Statement run(session, statement, observed);
  // The row lists keep the statement's walk: each statement has its own.
  StatementRowLists row_lists;
  TableKindServices services = services_;
  if (int32_t code = StartContext(run, row_lists, services); code != kOk) {
    KeepRowCounts(run.record.variables, statement, -1, 0, false, code);
    return code;
  }
  CExecuteContext& context = run.context;
  int32_t code = kOk;
  {
    RunningStatementScope running(session, context);
    const ActiveSession active(run.record);
    code = Route(run);
    // Read while the statement's descriptors are sure to live.
    run.statistics_object_id = StatementObjectId(run.plan, run.context);
  }
  KeepRowCounts(run.record.variables, statement, run.found_rows, run.outcome.affected_rows, observed.Started(), code);
  RecordStatistics(run, code);
  if (outcome != nullptr) *outcome = run.outcome;
  if (code != kOk && session.error_argument().empty() && run.record.transaction.message[0] != '\0') {
    session.SetErrorArgument(run.record.transaction.message);
  }
  return code;
}

int32_t HostStatementExecutor::DescribeStatement(mysql::CMySQLSession& session, const mysql::StatementToRun& statement,
                                                 std::vector<mysql::DescribedColumn>* columns) {
  columns->clear();
  if (statement.arena == nullptr) return kNullArgument;
  // Queries and changes are bound now for their errors; other statements
  // are bound when they run.
  if (statement.statement_class != StatementClass::kSelect && !ChangesData(statement.statement_class)) return kOk;
  NoResults none;
  Statement run(session, statement, none);
  StatementRowLists row_lists;
  TableKindServices services = services_;
  if (int32_t code = StartContext(run, row_lists, services); code != kOk) return code;
  if (int32_t code = Bind(run); code != kOk) {
    if (session.error_argument().empty() && run.record.transaction.message[0] != '\0') {
      session.SetErrorArgument(run.record.transaction.message);
    }
    return code;
  }
  if (statement.statement_class != StatementClass::kSelect) return kOk;
  ExprEvaluator evaluator;
  evaluator.arena = statement.arena;
  SelectListColumns described;
  if (int32_t code = ReadSelectListColumns(evaluator, FirstRecordOffset(run.context), &runtime_.dictionary(), &described); code != kOk) {
    return code;
  }
  const mysql::ResultSessionView view = mysql::ResultSessionOf(session);
  for (size_t i = 0; i < described.names.size(); ++i) {
    mysql::DescribedColumn column;
    column.name = std::move(described.names[i]);
    column.type = described.types[i];
    if (const auto& [field, table] = described.stored[i]; field != nullptr) {
      mysql::ResultColumn result;
      DescribeStoredResultColumn(view, *field, *table, &result);
      column.table.assign(result.definition.table);
      column.org_name.assign(result.definition.org_name);
      column.stored = result.definition;
    }
    columns->push_back(std::move(column));
  }
  return kOk;
}

int32_t HostStatementExecutor::StartContext(Statement& run, StatementRowLists& row_lists, TableKindServices& services) {
  const mysql::StatementToRun& statement = run.text;
  run.manage = runtime_.manage();
  if (run.manage == nullptr) return kSystemNotInitializedYet;
  run.system_file = run.manage->system_file();
  run.service_state = &runtime_.service_state();
  CServiceBson& arena = *statement.arena;
  uint8_t* head = arena.GetBuffer() + arena.BaseOffset();
  run.head = LoadRecord<StatementHeadRecord>(head);
  run.record.transaction.message[0] = '\0';
  // The login part is what USE and the handshake change; the record's own
  // copy, which DATABASE() and the catalogue views read, follows it once it
  // names a database: another one than the record's, or database 0 once
  // the client chose it. A login without database carries database 0 as a
  // stand-in the client never chose: DATABASE() stays NULL.
  const uint8_t chosen = run.record.login.database_number;
  const bool followed = run.record.database.load(std::memory_order_acquire) != nullptr &&
                        chosen == run.record.database_number.load(std::memory_order_acquire);
  const bool stand_in = chosen == 0 && run.record.login.database_chosen == 0;
  if (run.record.login.database[0] != '\0' && !followed && !stand_in) {
    (void)UseDatabaseNo(runtime_.dictionary(), chosen, run.record);  // a gone database keeps the old copy
  }
  CExecuteContext& context = run.context;
  context.session = &run.record.transaction;
  context.arena = &arena;
  context.statement_head = reinterpret_cast<const StatementHeadRecord*>(head);
  context.message_text = run.record.transaction.message;
  context.message_size = kSessionMessageSize;
  run.row_lists = &row_lists;
  services.record_heads = &row_lists;
  context.services = &services;
  context.group_concat_max_len = run.record.variables.group_concat_max_len;
  context.cte_max_recursion_depth = run.record.variables.cte_max_recursion_depth;
  context.sql_mode = run.record.settings.sql_mode;
  return kOk;
}

int32_t HostStatementExecutor::Route(Statement& run) {
  const StatementClass c = run.text.statement_class;
  if (IsTransactionStatement(c)) return RunTransactionStatement(run);
  // In autocommit a statement outside a transaction is one of its own: it
  // takes what SET TRANSACTION chose for the next one (an implicit
  // transaction takes it when it opens).
  SessionInfo& record = run.record;
  const bool own_transaction = !TransactionControl::InTransaction(record) && record.login.autocommit != 0 &&
                               (c == StatementClass::kSelect || c == StatementClass::kInsert ||
                                c == StatementClass::kUpdate || c == StatementClass::kDelete ||
                                c == StatementClass::kReplace);
  if (own_transaction) {
    record.transaction_access = record.next_transaction_access;
    record.next_transaction_access = 0;
  }
  const int32_t code = RouteStatement(run);
  if (own_transaction) record.transaction_access = kTransactionAccessUnset;
  return code;
}

int32_t HostStatementExecutor::RouteStatement(Statement& run) {
  const StatementClass c = run.text.statement_class;
  switch (c) {
    case StatementClass::kSelect: return RunQuery(run);
    case StatementClass::kExplain: return RunExplain(run);
    case StatementClass::kInsert:
    case StatementClass::kUpdate:
    case StatementClass::kDelete:
    case StatementClass::kReplace: return RunChange(run);
    case StatementClass::kUse: return RunUse(run);
    case StatementClass::kFlush: return RunFlush(run);
    case StatementClass::kLockTables: return RunLockTables(run);
    case StatementClass::kAnalyze: return RunAnalyze(run);
    case StatementClass::kLoadData: return RunLoad(run);
    case StatementClass::kAdministration:
    case StatementClass::kCreate:
    case StatementClass::kDrop: return RunSchemaChange(run);
    default: return kUnderDevelopment;
  }
}

int32_t HostStatementExecutor::Bind(Statement& run) {
  const MySqlLoginPart& part = run.session.part();
  return BindIn(run, part.database[0] != '\0' ? part.database_number : kNoDatabase);
}

int32_t HostStatementExecutor::BindIn(Statement& run, uint8_t database) {
  SetUpBinder(run, database);
  return run.plan.BuildExecutePlan();
}

int32_t HostStatementExecutor::BindOrAdopt(Statement& run) {
  mysql::KeptPlan* kept = run.text.plan;
  const MySqlLoginPart& part = run.session.part();
  if (kept != nullptr && kept->use() == mysql::KeptPlan::Use::kRestored) {
    SetUpBinder(run, part.database[0] != '\0' ? part.database_number : kNoDatabase);
    run.plan.Adopt(kept->tables());
    return kOk;
  }
  const uint64_t reads = FrozenValueReads();
  const int32_t code = Bind(run);
  if (code == kOk && kept != nullptr && kept->use() == mysql::KeptPlan::Use::kOffered && run.plan.Keepable() &&
      FrozenValueReads() == reads) {
    KeptBinding tables;
    run.plan.Keep(tables);
    kept->Keep(*run.text.arena, tables);
  }
  return code;
}

bool HostStatementExecutor::BindingKeyOf(mysql::CMySQLSession& session, mysql::BindingKey* key) const {
  CSystemManage* manage = runtime_.manage();
  if (manage == nullptr) return false;
  const SessionInfo& record = session.record();
  key->rights = manage->accounts().RightsStamp();
  key->select_limit = record.variables.sql_select_limit;
  key->serializable = record.transaction.isolation == kIsolationSerializable;
  key->system_session = session.inner_statements_checked();
  return true;
}

void HostStatementExecutor::SetUpBinder(Statement& run, uint8_t database) {
  const mysql::CMySQLSession& session = run.session;
  const MySqlLoginPart& part = session.part();
  BinderSession who;
  who.account_id = part.user_id;
  who.user_name = ReadTextField(part.user_name);
  who.user_host = ReadTextField(part.account_host);
  who.system_session = session.inner_statements_checked();
  who.has_current_database = database != kNoDatabase;
  who.current_database = who.has_current_database ? database : 0;
  who.serializable = run.record.transaction.isolation == kIsolationSerializable;
  // The check follows the session's sql_mode, as @@sql_mode shows it (a dump
  // client sets the mode to '' and groups by some columns only).
  who.only_full_group_by = (run.record.settings.sql_mode & sql_mode::kOnlyFullGroupBy) != 0;
  if (run.record.variables.sql_select_limit >= 0) {
    who.select_limit = static_cast<uint64_t>(run.record.variables.sql_select_limit);
  }
  BinderServices services;
  services.dictionary = &runtime_.dictionary();
  services.accounts = &run.manage->accounts();
  run.data_files.emplace(run.manage->file_commands(), run.manage->data_files());
  services.data_files = &*run.data_files;
  run.plan.SetSession(run.context, *run.text.arena, who, services);
}

// A transaction started READ ONLY, or without an access mode while the
// session's tx_read_only is set, changes no table.
bool HostStatementExecutor::RefusesChanges(const SessionInfo& record) {
  if (record.transaction_access != kTransactionAccessUnset) return record.transaction_access == kTransactionReadOnly;
  return record.settings.read_write_mode != 0;
}

int32_t HostStatementExecutor::OpenImplicitTransaction(SessionInfo& record) {
  if (TransactionControl::InTransaction(record) || record.login.autocommit != 0) return kOk;
  return transactions_.Begin(record);
}

HostQueryParts HostStatementExecutor::QueryParts(Statement& run, IStepStorage* storage) {
  HostQueryParts parts;
  parts.session = &run.record;
  parts.stop = &runtime_.stop_flags();
  parts.system_file = run.system_file;
  parts.dictionary = &runtime_.dictionary();
  parts.accounts = &run.manage->accounts();
  parts.sessions = &runtime_.sessions();
  parts.manage = run.manage;
  parts.results = &run.results;
  parts.user_variables = &run.session.core();  // where SET @x writes
  parts.storage = storage;
  parts.schema = runtime_.schema_services();
  parts.user_locks = &runtime_.user_locks();
  parts.lock_waits = &row_waits_;
  return parts;
}

HostStepStorageParts HostStatementExecutor::StepStorageParts(Statement& run) {
  HostStepStorageParts parts;
  parts.context = &run.context;
  parts.dictionary = &runtime_.dictionary();
  parts.cache = runtime_.buffer_cache();
  parts.zone = runtime_.rollback_zone();
  parts.stamps = &runtime_.stamps();
  parts.queues = &runtime_.lock_queues();
  parts.stop = &runtime_.stop_flags().stopping;
  parts.lock_wait_ms = kReadTableLockWaitMs;
  parts.index_keys = &runtime_.index_keys();
  parts.hooks = &runtime_.session_hooks();
  return parts;
}

int32_t HostStatementExecutor::PassTableLocks(Statement& run, TableLockGate& gate, bool changes) {
  // The statement's tables are listed only while some session holds or
  // takes a lock; until then it is counted, so that a lock waits for it.
  if (gate.PassUnguarded()) return kOk;
  return PassTableLocks(run, gate, StatementTables(run.plan, run.context, changes));
}

int32_t HostStatementExecutor::PassTableLocks(Statement& run, TableLockGate& gate,
                                              std::span<const UsedTable> tables) {
  std::string refused;
  const int32_t code = gate.Pass(tables, SessionLockWait(run.record, runtime_.stop_flags()), &refused);
  if (!refused.empty()) run.session.SetErrorArgument(refused);
  return code;
}

int32_t HostStatementExecutor::RunQuery(Statement& run) {
  if (int32_t code = BindOrAdopt(run); code != kOk) return code;
  TableLockGate gate(lock_tables_, run.record.id());
  if (int32_t code = PassTableLocks(run, gate, false); code != kOk) return code;
  // The query and its result writer are the statement's own: the
  // handler reaches them through a copy of the services.
  HostStepStorageParts storage_parts = StepStorageParts(run);
  if (run.head.lock_mode != 0) storage_parts.waits = &row_waits_;
  // A read that keeps no lock past its statement reads a table whose key
  // is being built without waiting for the build.
  storage_parts.reads_through_builds = run.head.lock_mode == 0 && run.head.change_mark == 0 &&
                                       run.record.transaction.isolation != kIsolationSerializable;
  HostStepStorage storage(storage_parts);
  HostQueryParts query_parts = QueryParts(run, &storage);
  query_parts.rows_stay = true;  // a SELECT changes no row
  query_parts.files = &ProcessFileSettings();
  HostQuery query(query_parts);
  TableKindServices services = *run.context.services;  // the statement's copy, with its own row lists
  services.queries = &query;
  services.result_writer = &query;
  run.context.services = &services;
  if (run.head.change_mark == kChangeMarkLockingRead || run.head.lock_mode != 0) {
    if (int32_t code = OpenImplicitTransaction(run.record); code != kOk) return code;
    // Row locks are held under the stamp that changes rows.
    if (int32_t code = transactions_.StartChanges(run.record); code != kOk) return code;
  }
  TakeQueryStamp(run);
  const int32_t code = run.Dispatch(started_).GetRecordset(run.context);
  run.found_rows = query.FoundRows();
  // A file's rows are the OK's affected rows, as a change's are.
  if (query.ExportedRows() >= 0) run.outcome.affected_rows = static_cast<uint64_t>(query.ExportedRows());
  return code;
}

// A read sees as of its transaction, or as of a stamp of its own.
void HostStatementExecutor::TakeQueryStamp(Statement& run) {
  run.context.stamp = TransactionControl::InTransaction(run.record)
                          ? run.record.open_transaction
                          : runtime_.stamps().GetTimestamp(&run.record.transaction);
}

int32_t HostStatementExecutor::RunExplain(Statement& run) {
  // The plan is made as the statement is bound; nothing of it runs.
  if (int32_t code = Bind(run); code != kOk) return code;
  ExprEvaluator evaluator;
  evaluator.arena = run.context.arena;
  ExplainTables tables;
  tables.slot_objects = run.context.slot_objects;
  tables.slot_count = run.context.table_slot_count + 1u;
  tables.dictionary = &runtime_.dictionary();
  std::vector<ExplainRow> rows;
  if (int32_t code = ReadExplainRows(evaluator, run.head.first_record, tables, &rows); code != kOk) return code;
  // MySQL reads a MIN or MAX from the index's end while planning, and says
  // when the range held no row.
  // (Not for a locking read: nothing of an EXPLAIN locks rows.)
  if (rows.size() == 1 && rows[0].extra == kOptimizedAway && run.head.lock_mode == 0) {
    bool met = true;
    if (int32_t code = ReadBoundaryRows(run, met); code != kOk) return code;
    if (!met) rows[0].extra = kNoMatchingBoundaryRow;
  }
  return SendExplainRows(rows, run.results);
}

int32_t HostStatementExecutor::ReadBoundaryRows(Statement& run, bool& met) {
  met = true;
  TableLockGate gate(lock_tables_, run.record.id());
  if (int32_t code = PassTableLocks(run, gate, false); code != kOk) return code;
  HostStepStorage storage(StepStorageParts(run));
  HostQuery query(QueryParts(run, &storage));
  TableKindServices services = *run.context.services;
  services.queries = &query;
  services.result_writer = &query;
  TableKindServices* statement_services = std::exchange(run.context.services, &services);
  TakeQueryStamp(run);
  const int32_t code = query.ExecuteQueryChain(run.context, run.head.first_record, nullptr);
  met = query.BoundaryRowsMet() != 0;
  query.ReleaseQueryObjects(run.context);
  run.context.services = statement_services;
  return code;
}

int32_t HostStatementExecutor::RunChange(Statement& run) {
  if (RefusesChanges(run.record)) return kReadOnlyTransaction;
  // A plan whose values (a long text folded at binding) outgrow the work
  // buffer is made again in a larger one: binding has changed nothing yet.
  if (int32_t code = BindOrAdopt(run); code != kOk) return code == kOutOfMemory ? kBsonSpaceTooSmall : code;
  TableLockGate gate(lock_tables_, run.record.id());
  if (int32_t code = PassTableLocks(run, gate, true); code != kOk) return code;
  // Passed again, the run before need no longer hold its passage.
  if (run.text.held_for_next_run != nullptr) run.text.held_for_next_run->reset();
  // The rows a change names come from the statement's own front end,
  // unless the server was given one.
  HostWriteInputsParts parts;
  parts.session = &run.record;
  parts.lock_queues = &runtime_.lock_queues();
  parts.lock_stop = &runtime_.stop_flags().stopping;
  parts.stamps = &runtime_.stamps();
  parts.sink = run.row_lists;
  parts.header = run.system_file != nullptr ? reinterpret_cast<const SystemFileHeader*>(run.system_file->header())
                                            : nullptr;
  parts.stop = &runtime_.stop_flags();
  parts.system_file = run.system_file;
  parts.user_variables = &run.session.core();  // where SET @x writes
  parts.schema = runtime_.schema_services();
  parts.user_locks = &runtime_.user_locks();
  parts.lock_waits = &row_waits_;
  // An UPDATE or DELETE's rows are those its row query finds.
  LazyRowQueries queries(StepStorageParts(run), QueryParts(run));
  parts.queries = &queries;
  parts.subqueries = &queries;
  HostRowReader reader(RowWriteParts(runtime_));
  parts.reader = &reader;
  HostWriteInputs inputs(parts);
  // The statement's row writes on cached tables, and the end of its hold on
  // their blocks before its table locks go.
  HostDataFile rows(RowWriteParts(runtime_));
  HostTableBinder tables(runtime_.dictionary(), &rows);
  TableKindServices services = *run.context.services;  // the statement's copy, with its own row lists
  if (services.write_inputs == nullptr) services.write_inputs = &inputs;
  services.tables = &tables;
  std::optional<StatementBlockRelease> release;
  std::optional<QueriesBeforeTables> queries_release;
  if (services.release != nullptr) {
    release.emplace(rows, *services.release);
    queries_release.emplace(queries, *release);
    services.release = &*queries_release;
  }
  run.context.services = &services;
  if (int32_t code = OpenImplicitTransaction(run.record); code != kOk) return code;
  const StampLapseScope lapse(run.record, run.text.statement_class,
                              run.text.runs_again_when_stamp_passed && run.text.held_for_next_run != nullptr);
  StatementBracket bracket;
  if (int32_t code = transactions_.StartStatement(run.record, &bracket); code != kOk) return code;
  BracketEnding ending(transactions_, run.record, bracket);
  run.context.stamp = bracket.stamp;
  const int32_t code = run.Dispatch(started_).ExecuteCommand(run.context, &ending);
  if (code == kStatementStampPassed && run.text.held_for_next_run != nullptr) {
    *run.text.held_for_next_run = std::make_unique<PassageForNextRun>(std::move(gate));
  }
  const MySqlLoginPart& part = run.session.part();
  DescribeWriteOutcome(inputs, run.text.statement_class, run.record.diagnostics.statement_count(),
                       (part.capabilities & mysql::kClientFoundRows) != 0, run.context.affected_rows, &run.outcome);
  return code;
}

int32_t HostStatementExecutor::RunSchemaChange(Statement& run) {
  SessionInfo& record = run.record;
  const StatementClass c = run.text.statement_class;
  const uint8_t sub_kind = c == StatementClass::kAdministration ? run.FirstRecordByte(1) : uint8_t{0};
  if (int32_t code = transactions_.BeforeSchemaStatement(record, static_cast<uint8_t>(c), sub_kind); code != kOk) {
    return code;
  }
  const uint8_t autocommit_before = record.login.autocommit;
  if (int32_t code = Bind(run); code != kOk) return code;
  // The binder may turn key clauses into the table made anew.
  if (c == StatementClass::kAdministration && run.FirstRecordByte(0) == kDdlGroupTable &&
      run.FirstRecordByte(1) == kDdlActionAlterColumns) {
    return RunAlterColumns(run);
  }
  TableLockGate gate(lock_tables_, record.id());
  if (c == StatementClass::kDrop && !gate.PassUnguarded()) {
    const std::vector<UsedTable> dropped = DroppedTables(runtime_.dictionary(), *run.text.arena,
                                                         run.head.first_record, run.session.part().database_number);
    if (int32_t code = PassTableLocks(run, gate, dropped); code != kOk) return code;
  }
  // Key changes wait for another session's LOCK TABLES of their table, and
  // a session holding locks changes the keys of a table it locked for
  // writing only.
  if (c == StatementClass::kAdministration && !gate.PassUnguarded()) {
    const std::vector<UsedTable> keyed = IndexActionTables(runtime_.dictionary(), *run.text.arena,
                                                           run.head.first_record);
    if (int32_t code = PassTableLocks(run, gate, keyed); code != kOk) return code;
  }
  // CREATE TABLE … SELECT: what fills the table, read while the arena
  // still holds the statement; a table that was there already (IF NOT
  // EXISTS) takes no rows, as in MySQL.
  TableFill fill;
  bool fills = false;
  if (c == StatementClass::kCreate) {
    if (int32_t code = ReadTableFill(*run.text.arena, run.head.first_record, runtime_.dictionary(), &fill, &fills);
        code != kOk) {
      return code;
    }
    if (fills && runtime_.dictionary().FindObject(fill.table.c_str(), fill.database_number) != nullptr) {
      fills = false;
    }
  }
  run.context.stamp = runtime_.stamps().GetTimestamp(&record.transaction);
  const bool view = c == StatementClass::kCreate && run.FirstRecordByte(0) == kCreateKindView;
  int32_t code = view ? RunCreateView(run) : run.Dispatch(started_).ExecuteCommand(run.context);
  if (code == kOk && fills) code = FillNewTable(run, fill);
  if (int32_t committed = transactions_.AfterSchemaStatement(record, autocommit_before); committed != kOk) {
    return committed;
  }
  return code;
}

int32_t HostStatementExecutor::RunCreateView(Statement& run) {
  const MySqlLoginPart& part = run.session.part();
  ViewStatement statement;
  const uint8_t current = part.database[0] != '\0' ? part.database_number : kNoDatabase;
  if (int32_t code = ReadViewStatement(*run.text.arena, run.head.first_record, runtime_.dictionary(), current,
                                       &statement);
      code != kOk) {
    if (code == kUnknownDatabase) run.session.SetErrorArgument(statement.schema);
    return code;
  }
  if (statement.view.database_no == kNoDatabase) return kNoDatabaseSelected;
  std::vector<std::string> names;
  std::vector<uint8_t> types;
  const std::string_view select = std::string_view(statement.text).substr(statement.view.select_offset,
                                                                          statement.view.select_length);
  if (int32_t code = DescribeViewQuery(run.session, select, statement.view.query_database_no, &names, &types);
      code != kOk) {
    return code;
  }
  std::string duplicate;
  if (int32_t code = ChooseViewColumns(names, types, &statement, &duplicate); code != kOk) {
    if (!duplicate.empty()) run.session.SetErrorArgument(duplicate);
    return code;
  }
  const SystemKindServices* services = RegisteredSystemKindServices();
  if (services == nullptr) return kNullArgument;
  SchemaCall call;
  call.stamp = run.context.stamp;
  call.session = &run.record.core;
  call.exec = &run.context;
  call.current_database = current == kNoDatabase ? 0 : current;
  call.error_argument = run.context.message_text;
  call.error_argument_size = run.context.message_size;
  call.note_code = &run.context.note_code;
  const int32_t code = AddView(services->schema, call, statement.view);
  if (code != kOk && run.context.message_text[0] != '\0') run.session.SetErrorArgument(run.context.message_text);
  return code;
}

namespace {

// A view's query is parsed as the session parses, its table names without
// a database read in the view's.
class ViewQuerySetup final : public mysql::StatementParserSetup {
 public:
  ViewQuerySetup(mysql::StatementExecutor& executor, mysql::CMySQLSession& session, const char* database)
      : executor_(executor), session_(session), database_(database) {}
  void Configure(ServerSqlParser& parser) override {
    executor_.ConfigureParser(session_, parser);
    std::snprintf(parser.viewSchema, sizeof parser.viewSchema, "%s", database_);
  }

 private:
  mysql::StatementExecutor& executor_;
  mysql::CMySQLSession& session_;
  const char* database_;
};

}  // namespace

int32_t HostStatementExecutor::DescribeViewQuery(mysql::CMySQLSession& session, std::string_view select,
                                                 uint8_t database, std::vector<std::string>* names,
                                                 std::vector<uint8_t>* types) {
  const DatabaseInfo* info = runtime_.dictionary().GetDatabase(database);
  if (info == nullptr) return kInvalidDatabase;
  char database_name[kDatabaseNameSize + 1] = {};
  std::memcpy(database_name, info->m_sDatabaseName, strnlen(info->m_sDatabaseName, kDatabaseNameSize));
  CServiceBson arena;
  mysql::ParseWorkBuffer buffer;
  std::string copy;
  mysql::ParsedStatement parsed;
  ViewQuerySetup setup(*this, session, database_name);
  const mysql::ParseRequest request{select, 0, false, nullptr};
  if (int32_t code = mysql::ParseSql(request, setup, arena, buffer, copy, &parsed); code != kOk) return code;
  mysql::StatementToRun query;
  query.text = parsed.text;
  query.statement_class = StatementClass::kSelect;
  query.first_word = parsed.first_word;
  query.arena = &arena;
  NoResults none;
  Statement run(session, query, none);
  StatementRowLists row_lists;
  TableKindServices services = services_;
  if (int32_t code = StartContext(run, row_lists, services); code != kOk) return code;
  if (run.head.statement_class != static_cast<uint8_t>(StatementClass::kSelect)) return kCreateSyntaxError;
  if (int32_t code = BindIn(run, database); code != kOk) {
    if (session.error_argument().empty() && run.record.transaction.message[0] != '\0') {
      session.SetErrorArgument(run.record.transaction.message);
    }
    return code;
  }
  ExprEvaluator evaluator;
  evaluator.arena = &arena;
  SelectListColumns described;
  if (int32_t code = ReadSelectListColumns(evaluator, FirstRecordOffset(run.context), &runtime_.dictionary(),
                                           &described);
      code != kOk) {
    return code;
  }
  *names = std::move(described.names);
  types->clear();
  for (ValueType type : described.types) types->push_back(static_cast<uint8_t>(type));
  return kOk;
}

int32_t HostStatementExecutor::RunAlterColumns(Statement& run) {
  AlterColumnStatement statement;
  const ObjectNameRecord head = run.FirstRecord<ObjectNameRecord>();
  if (int32_t code = ReadAlterColumnStatement(*run.text.arena, head.detail, &statement); code != kOk) return code;
  TableCopyParts parts;
  parts.nested = nested_;
  parts.dictionary = &runtime_.dictionary();
  parts.accounts = &run.manage->accounts();
  parts.locks = &lock_tables_;
  parts.stop = &runtime_.stop_flags();
  run.context.stamp = runtime_.stamps().GetTimestamp(&run.record.transaction);
  parts.wait_for_users = [this, &run](ObjectInfo& table) {
    return WaitForTableUsers(run.context, table, runtime_.lock_queues(), runtime_.stop_flags().stopping);
  };
  parts.file_name = [this](uint8_t file_no) { return TablespaceName(runtime_, file_no); };
  // The statement's own arena is the nested statements' from here on.
  return RunTableCopy(parts, run.session, statement, &run.outcome);
}

int32_t HostStatementExecutor::RunLoad(Statement& run) {
  LoadDataParts parts;
  parts.nested = nested_;
  parts.dictionary = &runtime_.dictionary();
  parts.files = &ProcessFileSettings();
  parts.holds_file_right = [&run] {
    int32_t through = 0;
    const uint32_t account = run.session.part().user_id;
    return account != 0 && run.manage->accounts().CheckUserPrivilege(account, kPrivilegeFile, &through);
  };
  parts.begin = [this](SessionInfo& record) { return transactions_.Begin(record); };
  parts.commit = [this](SessionInfo& record) { return transactions_.Commit(record); };
  parts.rollback = [this](SessionInfo& record) { (void)transactions_.Rollback(record, 0); };
  return RunLoadData(parts, run.session, run.text.text, &run.outcome);
}

int32_t HostStatementExecutor::FillNewTable(Statement& run, const TableFill& fill) {
  if (nested_ == nullptr) return kUnderDevelopment;
  SessionInfo& record = run.record;
  mysql::StatementRun insert;
  const std::string text = FillingInsertText(fill);
  int32_t code = nested_->RunNested(run.session, text, &insert);
  // Like every schema statement, it ends with its work committed.
  if (code == kOk && TransactionControl::InTransaction(record)) code = transactions_.Commit(record);
  if (code == kOk) {
    run.outcome.affected_rows = insert.affected_rows;
    run.outcome.info_length = std::min(insert.info.size(), sizeof run.outcome.info);
    std::memcpy(run.outcome.info, insert.info.data(), run.outcome.info_length);
    return kOk;
  }
  // No table is left of a refused statement; the client hears the
  // INSERT's refusal, not the clean-up's.
  const DiagnosticsArea diagnostics = record.diagnostics;
  const std::string argument(run.session.error_argument());
  const std::string suffix(run.session.error_suffix());
  if (TransactionControl::InTransaction(record)) (void)transactions_.Rollback(record, 0);
  mysql::StatementRun drop;
  (void)nested_->RunNested(run.session,
                           "DROP TABLE IF EXISTS " + QuotedName(fill.schema) + "." + QuotedName(fill.table), &drop);
  record.diagnostics = diagnostics;
  run.session.SetErrorArgument(argument);
  run.session.SetErrorSuffix(suffix);
  return code;
}

int32_t HostStatementExecutor::RunTransactionStatement(Statement& run) {
  SessionInfo& record = run.record;
  if (record.statement_depth > 0) return kTransactionInTrigger;
  const SavepointRecord savepoint = run.FirstRecord<SavepointRecord>();
  const char* name = savepoint.name;
  int32_t code = kOk;
  switch (run.text.statement_class) {
    case StatementClass::kBegin: {
      // A transaction started lets go of the session's table locks.
      (void)lock_tables_.Unlock(record.id());
      code = transactions_.Begin(record);
      if (code == kOk && run.head.first_record != 0) {
        record.transaction_access = run.FirstRecord<TransactionStartRecord>().access;
      }
      return code;
    }
    case StatementClass::kCommit: return transactions_.Commit(record);
    case StatementClass::kUnlockTables:
      // Only a session that held table locks commits what it did under them.
      return lock_tables_.Unlock(record.id()) ? transactions_.Commit(record) : kOk;
    case StatementClass::kRollback:
      if (run.head.first_record == 0) return transactions_.Rollback(record, 0);
      code = transactions_.RollbackToSavepoint(record, name);
      break;
    case StatementClass::kSavepoint: return transactions_.Savepoint(record, name);
    case StatementClass::kReleaseSavepoint: code = transactions_.ReleaseSavepoint(record, name); break;
    default: return kUnderDevelopment;
  }
  if (code == kSavepointDoesNotExist) run.session.SetErrorArgument(ReadTextField(name, sizeof savepoint.name));
  return code;
}

int32_t HostStatementExecutor::RunUse(Statement& run) {
  if (run.head.first_record == 0) return kNullArgument;
  const UseRecord use = run.FirstRecord<UseRecord>();
  const std::string_view name = ReadTextField(use.database);
  if (name.empty()) return kNoDatabaseSelected;
  MySqlLoginPart& part = run.session.part();
  const int32_t code = runtime_.UseSessionDatabase(name, &part);
  if (code == kDatabaseAccessDenied) {
    run.session.SetErrorArgument(DatabaseRefusalText(part.user_name, part.account_host, name));
    return kDatabaseRightRefused;
  }
  if (code != kOk) run.session.SetErrorArgument(name);
  return code;
}

int32_t HostStatementExecutor::RunLockTables(Statement& run) {
  SessionInfo& record = run.record;
  // LOCK TABLES ends the open transaction first, as a schema statement does.
  if (TransactionControl::InTransaction(record)) {
    if (int32_t code = transactions_.Commit(record); code != kOk) return code;
  }
  const uint32_t account = run.session.part().user_id;
  const auto may_lock = [&](const ObjectInfo& table) {
    int32_t column = 0;
    const LoadedAccountStore& accounts = run.manage->accounts();
    return std::all_of(std::begin(kLockTablesRights), std::end(kLockTablesRights), [&](uint32_t bit) {
      return accounts.CheckTablePrivilege(account, table.m_nDatabaseNo, static_cast<uint32_t>(table.m_nObjectID), bit,
                                          &column) &&
             column == 0;
    });
  };
  std::string refused;
  const int32_t code =
      LockListedTables(lock_tables_, runtime_.dictionary(), *run.text.arena, run.head.first_record, record, may_lock,
                       SessionLockWait(record, runtime_.stop_flags()), &refused);
  if (!refused.empty()) run.session.SetErrorArgument(refused);
  return code;
}

// MySQL's number of "Table '%s' doesn't exist", for CHECKSUM's warning.
constexpr uint16_t kMySqlNoSuchTableNumber = 1146;

int32_t HostStatementExecutor::RunAnalyze(Statement& run) {
  TakeQueryStamp(run);
  const MySqlLoginPart& login = run.session.part();
  const LoadedAccountStore& accounts = run.manage->accounts();
  MaintenanceRight may;
  if (login.user_id != 0) {
    may = [&](const ObjectInfo& table, uint32_t bits) -> uint32_t {
      if (table.m_nObjectID < kFirstUserObjectId) return 0;
      for (uint32_t rest = bits; rest != 0; rest &= rest - 1) {
        const uint32_t bit = rest & (~rest + 1);
        int32_t column = 0;
        // A grant on some columns alone does not let the whole table be read.
        if (!accounts.CheckTablePrivilege(login.user_id, table.m_nDatabaseNo, table.m_nObjectID, bit, &column) ||
            column != 0) {
          return bit;
        }
      }
      return 0;
    };
  }
  MaintenanceResult result;
  std::string refused;
  uint32_t refused_bit = 0;
  const SchemaServices services = runtime_.schema_services();
  const StatisticsKeeping keeping{&services, &run.record.core, run.context.stamp};
  const int32_t code = AnalyzeListedTables(StepStorageParts(run), runtime_.dictionary(), *run.text.arena,
                                           run.head.first_record, run.record, may, keeping, &result, &refused,
                                           &refused_bit);
  if (code == kTableAccessDenied) {
    std::snprintf(run.context.message_text, run.context.message_size,
                  "%s command denied to user '%.*s'@'%.*s' for table '%s'",
                  refused_bit == kPrivilegeSelect ? "SELECT" : "INSERT",
                  static_cast<int>(strnlen(login.user_name, sizeof login.user_name)), login.user_name,
                  static_cast<int>(strnlen(login.account_host, sizeof login.account_host)), login.account_host,
                  refused.c_str());
    return code;
  }
  if (code != kOk) return code;
  for (const std::string& table : result.missing) {
    run.record.diagnostics.Add(ConditionLevel::kError, kMySqlNoSuchTableNumber, "Table '" + table + "' doesn't exist");
  }
  return WriteMaintenanceResult(run.results, result);
}

int32_t HostStatementExecutor::RunFlush(Statement& run) {
  int32_t through = 0;
  const uint32_t account = run.session.part().user_id;
  if (account == 0 || !run.manage->accounts().CheckUserPrivilege(account, kPrivilegeReload, &through)) {
    run.session.SetErrorArgument("RELOAD");
    return kPrivilegeNeeded;
  }
  if (run.head.flush_target_or_records == static_cast<uint32_t>(keyword::kLock)) {
    // As LOCK TABLES, the read lock ends the open transaction first.
    if (TransactionControl::InTransaction(run.record)) {
      if (int32_t code = transactions_.Commit(run.record); code != kOk) return code;
    }
    return LockEveryTable(lock_tables_, runtime_.dictionary(), run.record,
                          SessionLockWait(run.record, runtime_.stop_flags()));
  }
  // LOGS and BINARY LOGS switch the redo log, the log this server keeps of
  // its changes.
  if (run.head.flush_target_or_records == static_cast<uint32_t>(keyword::kLogs) ||
      run.head.flush_target_or_records == static_cast<uint32_t>(keyword::kBinary)) {
    if (int32_t code = SwitchLogs(); code != kOk) return code;
  }
  if (run.head.flush_target_or_records == static_cast<uint32_t>(keyword::kStatus)) ResetStatusCounters();
  if (clear_failed_logins_) clear_failed_logins_();
  return kOk;
}

int32_t HostStatementExecutor::SwitchLogs() {
  CSystemManage* manage = runtime_.manage();
  return manage != nullptr ? manage->RequestRedoLogSwitch() : kRedoRingNotAttached;
}

}  // namespace trelun
