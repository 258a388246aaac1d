#include "server/protocol/mysql/query_statement_engine.h"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "core/parse/keyword_ids.h"
#include "core/session/insert_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "platform/clock.h"
#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/mysql_settings.h"
#include "server/protocol/mysql/prepare_reply.h"
#include "server/protocol/mysql/prepared_statement.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/statement_diagnostics.h"
#include "server/protocol/mysql/syntax_error.h"
#include "server/protocol/mysql/statement_trace.h"
#include "core/text/utf8_cut.h"
#include "server/sql/front/mask_passwords.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/binder/insert_row_records.h"
#include "server/sql/exec/parameter_values.h"
#include "server/sql/front/parse_sql.h"
#include "server/system/mysql_login_part.h"
#include "server/system/sessions/session_info.h"
#include "server/system/status_counters.h"

namespace trelun::mysql {
namespace {

constexpr const char* kLogName = "message_query";
// Statement text in a log line, at most (cut at a character boundary).
constexpr size_t kLoggedTextBytes = 2046;
// The result buffer a session keeps after a statement; a larger result's
// is given back.
constexpr size_t kKeptResultBuffer = 1 << 20;

class ConnectionSink final : public ResultPacketSink {
 public:
  explicit ConnectionSink(MySqlConnection& connection) : connection_(connection) {}
  bool SendPackets(std::span<const uint8_t> packets) override {
    return connection_.SendPackets(packets) == IoStatus::kOk;
  }

 private:
  MySqlConnection& connection_;
};

// The one result of a statement, made when the executor asks for it.
class StatementResults final : public ResultSetStarter {
 public:
  StatementResults(const ResultSessionView& session, uint8_t* sequence, ResultPacketSink& sink, uint16_t status,
                   ResultPacketBuffer& buffer)
      : session_(session), sequence_(sequence), sink_(sink), status_(status), buffer_(buffer) {}
  ~StatementResults() { buffer_.ReleaseLarge(kKeptResultBuffer); }

  CRecordSetBson* StartResult(std::span<const ResultColumn> columns) override {
    if (!writer_) {
      writer_.emplace(session_, sequence_, sink_, columns, status_, &buffer_);
      writer_->SetStamps(stamps_);
      writer_->SetBinaryRows(kept_types_ != nullptr);
      writer_->KeepColumnTypes(kept_types_);
    }
    return &*writer_;
  }
  void SetStamps(const StatementStamps* stamps) { stamps_ = stamps; }
  // A prepared statement's rows: binary, with the column types it keeps.
  void SetPrepared(std::vector<ValueType>* kept_types) { kept_types_ = kept_types; }
  CRecordSetBson* writer() { return writer_ ? &*writer_ : nullptr; }

 private:
  ResultSessionView session_;
  uint8_t* sequence_;
  ResultPacketSink& sink_;
  uint16_t status_;
  ResultPacketBuffer& buffer_;
  const StatementStamps* stamps_ = nullptr;
  std::vector<ValueType>* kept_types_ = nullptr;
  std::optional<CRecordSetBson> writer_;
};

// DO computes its values and drops them: its result's packets go nowhere
// and the client gets the OK of a statement without rows.
class DroppedPackets final : public ResultPacketSink {
 public:
  bool SendPackets(std::span<const uint8_t>) override { return true; }
};

class NoRows final : public ResultRowSource {
 public:
  int32_t MoveFirst() override { return kOk; }
  int32_t NextRow(const ValueCell** row) override {
    *row = nullptr;
    return kOk;
  }
  uint32_t CellCount() const override { return 0; }
  bool Hidden(uint32_t) const override { return false; }
};

class ParserSetup final : public StatementParserSetup {
 public:
  ParserSetup(StatementExecutor& executor, CMySQLSession& session) : executor_(executor), session_(session) {}
  void Configure(ServerSqlParser& parser) override { executor_.ConfigureParser(session_, parser); }

 private:
  StatementExecutor& executor_;
  CMySQLSession& session_;
};

bool ChangesData(StatementClass c) {
  return c == StatementClass::kInsert || c == StatementClass::kUpdate || c == StatementClass::kDelete ||
         c == StatementClass::kReplace;
}

// INSERT ... ON DUPLICATE KEY UPDATE looks for the rows its keys meet
// before it inserts: a row another session inserted with such a key
// meanwhile refuses the insert, and the statement run again updates it.
bool UpdatesDuplicateRows(StatementClass c, CServiceBson& arena) {
  if (c != StatementClass::kInsert) return false;
  const DocumentView view(&arena);
  InsertRowRecords rows;
  InsertRecord first{};
  return FindInsertRowRecords(view, false, rows) && view.Load(rows.first, first) && first.first_duplicate_update != 0;
}

// A kept parse stands in for the parse that counts the statement's Com_
// counter: the copy counts it as the parse would have.
void CountKeptStatement(KeywordID first_word) {
  if (first_word == keyword::kSelect || first_word == keyword::kWith) CountCom(ComCounter::kSelect);
  if (first_word == keyword::kInsert) CountCom(ComCounter::kInsert);
  if (first_word == keyword::kUpdate) CountCom(ComCounter::kUpdate);
  if (first_word == keyword::kDelete) CountCom(ComCounter::kDelete);
}

bool ChangesDefinitions(StatementClass c) {
  return c == StatementClass::kAdministration || c == StatementClass::kCreate || c == StatementClass::kDrop;
}

// The text of a statement as logs keep it: UTF-8 with secrets masked, cut
// whole, never converted to a code page.
std::string LoggedText(std::string_view text) {
  std::string masked = MaskPasswords(text);
  masked.resize(WholeCharacterPrefix(masked, kLoggedTextBytes));
  return masked;
}

void LogStatementFailure(MessageCode code, const char* what, int32_t result, std::string_view text) {
  Trace(kLogName, 1, code, "%s(%d)! SQL: %s", what, static_cast<int>(result), LoggedText(text).c_str());
}

void TraceArrival(const StatementRun& run, KeywordID first_word) {
  if (!TracedOnArrival(StatementTraceMask(), first_word)) return;
  const std::string text = LoggedText(run.text);
  Trace(kLogName, 1, 307002000, "Query command was received, SQL :(%d, %d)%s", static_cast<int>(run.offset),
        static_cast<int>(run.text.size()), text.c_str());
}

void TraceSuccess(std::string_view statement, KeywordID first_word, uint64_t affected_rows) {
  const MessageCode code = SuccessTraceCode(StatementTraceMask(), first_word);
  if (code == 0) return;
  const std::string text = LoggedText(statement);
  Trace(kLogName, 1, code, code == 307002011 ? "Execution succeed!SQL:%s, Affected row number:%d"
                                             : "Execution succeed!,SQL:%s, Affected row number:%d",
        text.c_str(), static_cast<int>(affected_rows));
}

void LogByClass(StatementClass c, int32_t result, std::string_view text) {
  if (c == StatementClass::kSelect) {
    LogStatementFailure(307002007, LocalText("查询失败", "Query failed"), result, text);
  } else if (ChangesData(c)) {
    LogStatementFailure(307002010, LocalText("DML操作失败", "DML Operation failed"), result, text);
  } else if (ChangesDefinitions(c)) {
    LogStatementFailure(307002016, LocalText("DDL操作失败", "DDL operation failed "), result, text);
  } else if (c != StatementClass::kFlush) {
    LogStatementFailure(307002018, LocalText("执行失败", "Execution failed "), result, text);
  }
}

}  // namespace

// Results go out in character_set_results as SET last left it (NULL: as
// they are, which the binary set does).
ResultSessionView ResultSessionOf(const CMySQLSession& session) {
  ResultSessionView view = ResultSessionOf(session.part());
  const uint8_t results = session.record().variables.results_charset;
  view.charset = results != 0 ? results : kCharsetBinary;
  return view;
}

ResultSessionView ResultSessionOf(const MySqlLoginPart& part) {
  ResultSessionView view;
  view.charset = part.result_charset;
  view.numeric_charset = part.connector_net != 0 ? part.charset : kCharsetBinary;
  view.capabilities = part.capabilities;
  return view;
}

bool QueryStatementEngine::InTransaction(const CMySQLSession& session) const {
  return executor_.InTransaction(session);
}

int32_t QueryStatementEngine::CheckReadOnly(const CMySQLSession& session, const StatementToRun& statement) const {
  const bool refused = ChangesData(statement.statement_class) ||
                       (ChangesDefinitions(statement.statement_class) && statement.first_word != keyword::kSet);
  return refused && executor_.ReadOnly(session) ? kSessionReadOnly : kOk;
}

int32_t QueryStatementEngine::RunOnce(CMySQLSession& session, const StatementToRun& statement, StatementRun* run,
                                      const Parameters* prepared) {
  MySqlConnection& connection = session.connection();
  uint8_t sequence = connection.sequence();
  ConnectionSink sink(connection);
  DroppedPackets dropped;
  const bool drops_rows = statement.first_word == keyword::kDo;
  ResultPacketSink& target = drops_rows ? static_cast<ResultPacketSink&>(dropped) : sink;
  const uint16_t status =
      SessionStatus(*this, session) | (statement.more_results ? kStatusMoreResultsExist : uint16_t{0});
  StatementResults results(ResultSessionOf(session), &sequence, target, status, session.result_buffer());
  results.SetStamps(statement.stamps);
  if (prepared != nullptr) results.SetPrepared(prepared->column_types);
  StatementOutcome outcome;
  int32_t code = executor_.Execute(session, statement, results, &outcome);
  if (CRecordSetBson* writer = results.writer(); writer != nullptr) {
    if (code == kOk && !writer->finished()) {
      NoRows none;
      code = writer->Write(none, true);
    } else if (code != kOk) {
      // Rows encoded before the failure go out whole ahead of the ERR.
      writer->Abandon();
    }
    run->result_started = writer->started() && !drops_rows;
    run->result_sent = code == kOk && !drops_rows;
    if (run->result_started) connection.set_sequence(sequence);
  }
  if (outcome.packets_exchanged) run->result_started = true;
  run->affected_rows = outcome.affected_rows;
  run->info.assign(outcome.Info());
  // The OK packet's LAST_INSERT_ID is the session's part of the statement.
  if (outcome.last_insert_id != 0) session.part().last_insert_id = outcome.last_insert_id;
  return code;
}

int32_t QueryStatementEngine::RunQuery(CMySQLSession& session, StatementRun* run) {
  return RunStatement(session, run, false);
}

int32_t QueryStatementEngine::ListProcesses(CMySQLSession& session) {
  StatementRun run;
  run.text = kProcessListQuery;
  const int32_t code = RunStatement(session, &run, true);
  if (code != kOk || run.result_sent) return code;
  OkFields ok;
  ok.status = SessionStatus(*this, session);
  return session.connection().SendOk(ok) == IoStatus::kOk ? kOk : kNetworkDown;
}

int32_t QueryStatementEngine::RunStatement(CMySQLSession& session, StatementRun* run, bool only_select,
                                           const Parameters* parameters) {
  if (run->offset == 0) run->splitter = SplitterState{};
  const SplitterState splitter_before = run->splitter;
  // Option 0 allows several statements per text.
  // A prepared statement's text is one statement, whatever the option.
  const bool multi_statements = parameters == nullptr && session.part().multi_statement_option == 0;
  ParseRequest request{run->text, run->offset, multi_statements, &run->splitter};
  ParserSetup setup(executor_, session);
  CServiceBson& arena = session.arena();
  // What the statement raises lands in the session's diagnostics area.
  const DiagnosticsScope diagnostics(&session.record().diagnostics);
  int regrowths = 0;
  // What a run that gave up its stamp keeps for the next one.
  std::unique_ptr<HeldForNextRun> held_for_next_run;
  for (int attempt = 1;; ++attempt) {
    run->splitter = splitter_before;
    StatementStamps stamps;
    stamps.start_ns = platform::MonotonicNs();
    ParsedStatement parsed;
    int32_t code = parameters != nullptr
                       ? ReadPrepared(session, request, run, *parameters, &parsed)
                       : ParseSql(request, setup, arena, session.work_buffer(), run->statement_copy, &parsed);
    stamps.parse_done_ns = platform::MonotonicNs();
    if (attempt == 1) BeginStatementDiagnostics(session, parsed.text, code == kOk);
    run->next_offset = parsed.next != 0 ? parsed.next : run->text.size();
    if (code != kOk) {
      LogStatementFailure(307002001, LocalText("解析命令失败", "Parse command failed"), code, parsed.text);
      return ClientParseError(session, parsed.text, parsed.error_offset, code);
    }
    if (parsed.empty) return kOk;
    if (attempt == 1) {
      TraceArrival(*run, parsed.first_word);
      // The process list of another session shows what runs; the server's
      // own listing query is not the client's statement.
      if (!only_select) {
        std::string room;
        session.record().statement_text.Publish(TextWithPasswordsMasked(parsed.text, room));
      }
    }
    if (parameters == nullptr && parsed.placeholders > 0) {
      LogStatementFailure(307002002,
                          LocalText("需要绑定变量，解析命令失败", "Parse command failed because variables neede to be bound"),
                          parsed.placeholders, parsed.text);
      return kFailed;
    }
    const StatementHeadRecord head = LoadRecord<StatementHeadRecord>(arena.GetBuffer() + arena.BaseOffset());
    StatementToRun statement;
    statement.text = parsed.text;
    statement.statement_class = static_cast<StatementClass>(head.statement_class);
    statement.first_word = parsed.first_word;
    statement.arena = &arena;
    statement.more_results = parsed.next != 0 || (parameters != nullptr && parameters->more_results);
    statement.attempt = attempt;
    statement.runs_again_when_stamp_passed = attempt < kStampPassedRuns;
    statement.held_for_next_run = &held_for_next_run;
    statement.stamps = &stamps;
    statement.plan = parameters != nullptr ? parameters->plan : nullptr;
    if (statement.statement_class == StatementClass::kNothing && !only_select) {
      if (parameters == nullptr && parsed.first_word == keyword::kPrepare) return PrepareNamed(session, run);
      if (parameters == nullptr && parsed.first_word == keyword::kExecute) {
        return ExecuteNamed(session, run, statement.more_results);
      }
      return executor_.RunSessionStep(session, statement);
    }
    if (only_select && statement.statement_class != StatementClass::kSelect) {
      LogStatementFailure(307009010,
                          LocalText("SQL语句处理中发生逻辑错误", "Logical error occurred in SQL statement processing"),
                          kFailed, parsed.text);
      return kFailed;
    }
    code = CheckReadOnly(session, statement);
    if (code == kOk) code = arena.PrepareWorkAreas();
    if (code == kOk) {
      code = RunOnce(session, statement, run, parameters);
      session.RecordStageTimes(stamps);
    }
    if (statement.plan != nullptr) statement.plan->EndRun();
    if (code == kOk) {
      run->schema_changed = statement.statement_class == StatementClass::kUse;
      TraceSuccess(parsed.text, parsed.first_word, run->affected_rows);
      return kOk;
    }
    if (run->result_started) return code;
    const StatementClass c = statement.statement_class;
    if (code == kBsonSpaceTooSmall && ChangesData(c) && regrowths < kMaxRegrowths) {
      ++regrowths;
      if (session.work_buffer().Grow() != kOk) return kOutOfMemory;
      continue;
    }
    // It waited for a row holding nothing, and let its stamp go meanwhile:
    // it left no trace and runs again under a new one.
    if (code == kStatementStampPassed && attempt < kStampPassedRuns) {
      session.SetErrorArgument({});
      continue;
    }
    if (code == kDuplicateEntry && (c == StatementClass::kReplace || UpdatesDuplicateRows(c, arena)) &&
        attempt < kDuplicateRuns) {
      session.SetErrorArgument({});
      continue;
    }
    LogByClass(c, code, parsed.text);
    return code;
  }
}

bool QueryStatementEngine::KeyOfSession(CMySQLSession& session, ParseKey* key) const {
  if (!executor_.DefinitionsStamp(&key->definitions)) return false;
  const MySqlLoginPart& part = session.part();
  key->sql_mode = session.record().settings.sql_mode;
  key->account = part.user_id;
  key->has_database = part.database[0] != '\0';
  key->database = key->has_database ? part.database_number : uint8_t{0};
  key->collation = part.connection_collation;
  return true;
}

int32_t QueryStatementEngine::ReadPrepared(CMySQLSession& session, const ParseRequest& request, StatementRun* run,
                                           const Parameters& parameters, ParsedStatement* parsed) {
  KeptPlan* plan = parameters.plan;
  ParseKey key;
  BindingKey binding;
  // Both keys are read before anything is read under them.
  const bool keyed = plan != nullptr && KeyOfSession(session, &key) && executor_.BindingKeyOf(session, &binding);
  if (plan != nullptr) plan->EndRun();
  if (keyed && plan->Holds(key, binding, parameters.values)) {
    // What the parse does to the session besides its document.
    session.part().warning_count = 0;
    session.part().last_error = 0;
    const int32_t code = plan->Restore(session.arena(), session.work_buffer(), request.text, parameters.values, parsed);
    if (code == kOk) {
      CountKeptStatement(parsed->first_word);
      return kOk;
    }
    plan->Forget();
    plan->EndRun();
    *parsed = ParsedStatement{};
  }
  int32_t code = ParseAndBind(session, request, run, parameters, parsed);
  if (code != kOk || parsed->empty) return code;
  if (keyed && KeptPlan::KeepsValues(parameters.values)) {
    plan->Offer(*parsed, request.text, key, binding, parameters.values);
  }
  return kOk;
}

int32_t QueryStatementEngine::ParseAndBind(CMySQLSession& session, const ParseRequest& request, StatementRun* run,
                                           const Parameters& parameters, ParsedStatement* parsed) {
  for (;;) {
    int32_t code = ParseOrRestore(session, request, run, parameters.parse, parsed);
    if (code != kOk || parsed->empty) return code;
    if (parsed->placeholder_records.size() != parameters.values.size()) return kIncorrectExecuteArguments;
    code = BindParameterValues(session.arena(), parsed->placeholder_records, parameters.values);
    if (code != kOutOfMemory) return code;
    // The values are stored behind the parsed statement in the same work
    // buffer, which the parse may have left too full for them: the parse
    // runs again in a larger buffer, until the buffer's limit.
    if (session.work_buffer().Grow() != kOk) return kOutOfMemory;
    *parsed = ParsedStatement{};
  }
}

int32_t QueryStatementEngine::ParseOrRestore(CMySQLSession& session, const ParseRequest& request, StatementRun* run,
                                             KeptParse* kept, ParsedStatement* parsed) {
  CServiceBson& arena = session.arena();
  ParseKey key;
  // The key is read before the parse: a change made while it runs moves
  // the stamp past what is kept.
  const bool keyed = kept != nullptr && KeyOfSession(session, &key);
  if (keyed && kept->Holds(key)) {
    // What the parse does to the session besides its document: the
    // previous statement's diagnostics are cleared.
    session.part().warning_count = 0;
    session.part().last_error = 0;
    const int32_t code = kept->Restore(arena, session.work_buffer(), request.text, parsed);
    if (code == kOk) CountKeptStatement(parsed->first_word);
    return code;
  }
  ParserSetup setup(executor_, session);
  const int32_t code = ParseSql(request, setup, arena, session.work_buffer(), run->statement_copy, parsed);
  if (kept == nullptr) return code;
  kept->Forget();
  if (code != kOk || !keyed || parsed->empty) return code;
  const auto head = LoadRecord<StatementHeadRecord>(arena.GetBuffer() + arena.BaseOffset());
  const auto c = static_cast<StatementClass>(head.statement_class);
  // Queries and row changes as written read nothing at parse that binding
  // does not check again; other kinds parse each time, and so do SHOW and
  // DESCRIBE, whose rewriting into a query checks the account's rights.
  const KeywordID word = parsed->first_word;
  const bool written_as_query = word == keyword::kSelect || word == keyword::kWith || word == keyword::kInsert ||
                                word == keyword::kUpdate || word == keyword::kDelete || word == keyword::kReplace;
  if (written_as_query && (c == StatementClass::kSelect || ChangesData(c))) {
    kept->Keep(arena, *parsed, request.text, key);
  }
  return code;
}

int32_t QueryStatementEngine::ListFields(CMySQLSession& session, std::string_view table) {
  std::span<const ResultColumn> columns;
  int32_t code = executor_.DescribeTable(session, table, &columns);
  if (code != kOk) return code;
  MySqlConnection& connection = session.connection();
  uint8_t sequence = connection.sequence();
  CProtocolBson writer(ResultSessionOf(session), &sequence, &session.result_buffer());
  for (const ResultColumn& column : columns) {
    if (code == kOk) code = writer.WriteColumnDefinition(column.definition);
  }
  // With CLIENT_DEPRECATE_EOF the list ends as a result set does.
  if (code == kOk) code = writer.WriteEof(0, SessionStatus(*this, session), true);
  if (code != kOk) return code;
  ConnectionSink sink(connection);
  if (!sink.SendPackets(writer.output().bytes())) return kSendQueryResultsFailed;
  connection.set_sequence(sequence);
  return kOk;
}

}  // namespace trelun::mysql

namespace trelun::mysql {
namespace {

// PREPARE, EXECUTE and DEALLOCATE: prepared statements of SQL text.
bool IsSqlPrepareWord(KeywordID word) {
  return word == keyword::kPrepare || word == keyword::kExecute || word == keyword::kDeallocate;
}

// Kinds MySQL does not run through the prepared-statement protocol. DROP
// PREPARE is among them: run as a prepared statement it could free the
// statement running it.
bool Preparable(const ParsedStatement& parsed, StatementClass c) {
  if (IsSqlPrepareWord(parsed.first_word)) return false;
  if (parsed.first_word == keyword::kDrop && c == StatementClass::kNothing) return false;
  return c != StatementClass::kLoadData && c != StatementClass::kLockTables && c != StatementClass::kBeginGraph &&
         c != StatementClass::kCommitGraph;
}

}  // namespace

int32_t QueryStatementEngine::PrepareText(CMySQLSession& session, std::string_view text, PreparedStatement* statement,
                                          std::vector<DescribedColumn>* described) {
  // The statement is parsed now to find its errors and markers; each
  // execution parses and binds it again, or runs its kept plan.
  SplitterState splitter;
  ParseRequest request{text, 0, false, &splitter};
  ParserSetup setup(executor_, session);
  CServiceBson& arena = session.arena();
  std::string copy;
  ParsedStatement parsed;
  int32_t code = ParseSql(request, setup, arena, session.work_buffer(), copy, &parsed);
  BeginStatementDiagnostics(session, parsed.text, code == kOk);
  // DROP PREPARE's parse looks its name up, and PREPARE has just dropped
  // the statement of its own name: a missing name says it is that kind,
  // which is refused whatever it names.
  if (code != kOk) {
    if (IsSqlPrepareWord(parsed.first_word) || code == kPreparedStatementNotFound) return kNotPreparable;
    return ClientParseError(session, parsed.text, parsed.error_offset, code);
  }
  if (parsed.empty) return kQueryEmpty;
  if (parsed.placeholders > UINT16_MAX) return kBadArgument;
  const StatementHeadRecord head = LoadRecord<StatementHeadRecord>(arena.GetBuffer() + arena.BaseOffset());
  const auto statement_class = static_cast<StatementClass>(head.statement_class);
  if (!Preparable(parsed, statement_class)) return kNotPreparable;
  statement->text.assign(parsed.text);
  statement->parameter_count = static_cast<uint16_t>(parsed.placeholders);
  statement->statement_class = statement_class;
  statement->first_word = parsed.first_word;
  statement->long_data.resize(statement->parameter_count);
  // The result columns as binding sees them; every execution sends them so.
  StatementToRun to_describe;
  to_describe.text = parsed.text;
  to_describe.statement_class = statement_class;
  to_describe.first_word = parsed.first_word;
  to_describe.arena = &arena;
  code = arena.PrepareWorkAreas();
  if (code == kOk) code = executor_.DescribeStatement(session, to_describe, described);
  if (code != kOk) return code;
  for (const DescribedColumn& column : *described) statement->column_types.push_back(column.type);
  return kOk;
}

int32_t QueryStatementEngine::Prepare(CMySQLSession& session, std::string_view text) {
  std::vector<DescribedColumn> described;
  auto* statement = new (std::nothrow) PreparedStatement;
  if (statement == nullptr) return kOutOfMemory;
  int32_t code = PrepareText(session, text, statement, &described);
  if (code != kOk) {
    delete statement;
    return code;
  }
  int32_t id = 0;
  code = KeepPreparedStatement(session.prepared_statements(), session.next_prepared_id(), statement, &id);
  if (code != kOk) {
    delete statement;
    return code;
  }
  MySqlConnection& connection = session.connection();
  uint8_t sequence = connection.sequence();
  CProtocolBson writer(ResultSessionOf(session), &sequence, &session.result_buffer());
  std::vector<ColumnDefinition> definitions(described.size());
  for (size_t i = 0; i < described.size(); ++i) {
    const DescribedColumn& column = described[i];
    if (column.stored.has_value()) {
      // As the executions' results describe it, from the column itself.
      definitions[i] = *column.stored;
      definitions[i].table = definitions[i].org_table = column.table;
      definitions[i].org_name = column.org_name;
    } else {
      definitions[i].org_name = column.name;
      writer.ExpressionFields(column.type, &definitions[i]);
    }
    definitions[i].name = column.name;
  }
  PrepareReply reply;
  reply.columns = definitions;
  reply.statement_id = static_cast<uint32_t>(id);
  reply.parameters = statement->parameter_count;
  reply.status = SessionStatus(*this, session);
  code = WritePrepareReply(writer, reply);
  ConnectionSink sink(connection);
  if (code == kOk && !sink.SendPackets(writer.output().bytes())) code = kNetworkDown;
  writer.output().Clear();
  if (code != kOk) {
    ClosePreparedStatement(session.prepared_statements(), static_cast<uint32_t>(id));
    return code;
  }
  connection.set_sequence(sequence);
  return kOk;
}

int32_t QueryStatementEngine::Execute(CMySQLSession& session, const CommandArguments& arguments, StatementRun* run) {
  if (arguments.truncated) return kIncorrectExecuteArguments;
  PreparedStatement* statement = FindPreparedStatement(session.prepared_statements(), arguments.id);
  if (statement == nullptr) {
    session.SetErrorArgument(std::to_string(arguments.id));
    return kUnknownPreparedStatement;
  }
  ExecuteParameters& decoded = statement->decoded;
  platform::Charset client_charset = platform::Charset::kUtf8;
  const bool convert = ClientTextNeedsConversion(session.record().variables.client_charset, &client_charset);
  int32_t code = decoded.Decode(arguments.data, statement->parameter_count, statement->types, statement->long_data,
                                convert ? &client_charset : nullptr);
  if (code == kOk) {
    run->text = statement->text;
    run->offset = 0;
    const Parameters parameters{decoded.cells(), &statement->column_types, &statement->parse, &statement->plan};
    code = RunStatement(session, run, false, &parameters);
  }
  // Long data serves one execution (a deadlock victim outside a
  // transaction is run again with it).
  if (code != kDeadlock || run->result_started) {
    for (ParameterLongData& data : statement->long_data) data = ParameterLongData{};
  }
  decoded.GiveBackLargeRoom();
  return code;
}

int32_t QueryStatementEngine::ResetStatement(CMySQLSession& session, uint32_t id) {
  PreparedStatement* statement = FindPreparedStatement(session.prepared_statements(), id);
  if (statement != nullptr) {
    for (ParameterLongData& data : statement->long_data) data = ParameterLongData{};
  }
  return kOk;
}

void QueryStatementEngine::CloseStatement(CMySQLSession& session, uint32_t id) {
  ClosePreparedStatement(session.prepared_statements(), id);
}

void QueryStatementEngine::AppendLongData(CMySQLSession& session, const CommandArguments& arguments) {
  PreparedStatement* statement = FindPreparedStatement(session.prepared_statements(), arguments.id);
  if (statement == nullptr || arguments.number >= statement->long_data.size()) return;
  ParameterLongData& data = statement->long_data[arguments.number];
  data.present = true;
  const MySqlSettings* settings = session.connection().services().settings;
  const uint64_t limit = settings != nullptr ? settings->max_allowed_packet : MySqlSettings{}.max_allowed_packet;
  if (data.too_long || data.bytes.size() + arguments.data.size() > limit) {
    data.too_long = true;
    data.bytes.clear();
    return;
  }
  data.bytes.append(reinterpret_cast<const char*>(arguments.data.data()), arguments.data.size());
}

void QueryStatementEngine::ResetSession(CMySQLSession& session) {
  CloseAllPreparedStatements(session.prepared_statements());
  session.record().diagnostics.Reset();
}

}  // namespace trelun::mysql
