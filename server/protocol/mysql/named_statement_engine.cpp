// SQL PREPARE and EXECUTE: statements kept by name and run as the binary
// protocol runs its prepared statements (kept parse, kept plan, values
// bound as parameters), with the values of user variables.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/maps/trelun_map_cache.h"
#include "core/session/prepared_statement_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/prepared_statement.h"
#include "server/protocol/mysql/query_statement_engine.h"
#include "server/protocol/mysql/variable_parameters.h"

namespace trelun::mysql {
namespace {

// The OK of a PREPARE says so, as MySQL's does.
constexpr const char* kStatementPrepared = "Statement prepared";

// The statement's own record, or null.
const uint8_t* FirstRecord(const CServiceBson& arena) {
  const auto head = LoadRecord<StatementHeadRecord>(arena.GetBuffer() + arena.BaseOffset());
  return head.first_record != 0 ? arena.ConvertOffset2Addr(head.first_record) : nullptr;
}

}  // namespace

int32_t QueryStatementEngine::PrepareNamed(CMySQLSession& session, StatementRun* run) {
  const CServiceBson& arena = session.arena();
  const uint8_t* place = FirstRecord(arena);
  if (place == nullptr) return kNullArgument;
  const auto record = LoadRecord<SqlPrepareRecord>(place);
  const auto* text = reinterpret_cast<const char*>(arena.ConvertOffset2Addr(record.text));
  if (text == nullptr) return kNullArgument;
  auto* named = new (std::nothrow) NamedStatement;
  if (named == nullptr) return kOutOfMemory;
  named->name = std::string(ReadTextField(record.name));
  // The arena is parsed into again below: the text is copied out first.
  const std::string source(text, record.text_length);
  // A statement of the name is gone before the new one is parsed: when
  // that fails, no statement of the name is left.
  session.ForgetNamedStatement(named->name.c_str());
  // As many as the binary protocol keeps: each holds its parse and plan.
  if (session.named_statements().Count() >= kMaxPreparedStatements) {
    delete named;
    return kTooManyPreparedStatements;
  }
  std::vector<DescribedColumn> described;
  int32_t code = PrepareText(session, source, &named->statement, &described);
  if (code == kOk) code = session.named_statements().SetAt(named->name.c_str(), named);
  if (code != kOk) {
    delete named;
    return code;
  }
  run->info = kStatementPrepared;
  return kOk;
}

int32_t QueryStatementEngine::ExecuteNamed(CMySQLSession& session, StatementRun* run, bool more_results) {
  const CServiceBson& arena = session.arena();
  const uint8_t* place = FirstRecord(arena);
  if (place == nullptr) return kNullArgument;
  const auto record = LoadRecord<SqlExecuteRecord>(place);
  auto* named = static_cast<NamedStatement*>(session.named_statements().Lookup(record.name));
  if (named == nullptr) {
    session.SetErrorArgument(std::string(ReadTextField(record.name)));
    return kUnknownExecuteStatement;
  }
  PreparedStatement& statement = named->statement;
  if (record.variable_count != statement.parameter_count) return kBindVariableCountDiffers;
  VariableParameters values;
  if (record.variable_count > 0) {
    const auto* names = reinterpret_cast<const char*>(arena.ConvertOffset2Addr(record.variables));
    if (names == nullptr) return kNullArgument;
    if (int32_t code = values.Read(session, names, record.variable_count, record.variables_size); code != kOk) {
      return code;
    }
  }
  // Rows go out as text, as COM_QUERY's: no column types are kept.
  const Parameters parameters{values.cells(), nullptr, &statement.parse, &statement.plan, more_results};
  StatementRun inner;
  inner.text = statement.text;
  const int32_t code = RunStatement(session, &inner, false, &parameters);
  run->result_sent = inner.result_sent;
  run->result_started = inner.result_started;
  run->affected_rows = inner.affected_rows;
  run->info = std::move(inner.info);
  run->schema_changed = inner.schema_changed;
  return code;
}

}  // namespace trelun::mysql
