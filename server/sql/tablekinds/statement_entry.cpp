// The operations through which a bound statement reaches its table's
// handler: dispatching a write statement to its class driver, running its
// step lists and those of the statements chained behind it, and the query
// path that writes a result set.
#include <cstdio>
#include <string_view>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "core/session/service_bson.h"
#include "core/text/sql_mode.h"
#include "server/storage/records/column_text_fit.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

namespace {

// The streaming writer ended the query after sending its rows.
constexpr int32_t kStreamEndedEarly = -6;

[[nodiscard]] int32_t RunStatementClass(CCommonMemObject& handler, CExecuteContext& context, int64_t first,
                                        int64_t second) {
  switch (static_cast<StatementClass>(StatementClassOf(context))) {
    case StatementClass::kSelect:
      return handler.SelectTable(context, first);
    case StatementClass::kInsert:
      return handler.ExecuteInsertSteps(context);
    case StatementClass::kUpdate:
      return handler.ExecuteUpdateSteps(context, first, second);
    case StatementClass::kDelete:
      return handler.ExecuteDeleteSteps(context, first);
    case StatementClass::kReplace:
      return handler.ExecuteReplaceSteps(context, first, second);
    default:
      return kInvalidCommandType;
  }
}

// In strict mode a changing statement fails where a text it compares or
// computes with is no number ('green' < 7, 'q' + 1), as MySQL's strict mode
// has it (a SELECT warns); the statement's steps are then taken back.
[[nodiscard]] int32_t FailOnTruncation(CExecuteContext& context, std::string_view message) {
  if (context.message_text != nullptr && context.message_size > 0) {
    std::snprintf(context.message_text, context.message_size, "%.*s", static_cast<int>(message.size()), message.data());
  }
  return kTruncatedIncorrectValue;
}

}  // namespace

int32_t CCommonMemObject::ExecuteStrictlyRead(CExecuteContext& context, int64_t pass) {
  const bool strict = IsStrictSqlMode(context.sql_mode);
  // A division by zero fails the values an INSERT, REPLACE or UPDATE
  // writes; a DELETE's condition only warns, as in MySQL.
  const bool writes = StatementClassOf(context) != static_cast<uint8_t>(StatementClass::kDelete);
  const TruncationFailsScope truncation(
      strict, strict && writes && (context.sql_mode & sql_mode::kErrorForDivisionByZero) != 0);
  int32_t code = kOk;
  switch (static_cast<StatementClass>(StatementClassOf(context))) {
    case StatementClass::kInsert: code = ExecuteInsert(context, 0, pass); break;
    case StatementClass::kUpdate: code = ExecuteUpdate(context, 0, pass); break;
    case StatementClass::kReplace: code = ExecuteReplace(context, 0, pass); break;
    default: code = ExecuteDelete(context, 0, pass); break;
  }
  if (code != kOk) return code;
  if (truncation.DividedByZero()) return kDivisionByZero;
  if (truncation.Message().empty()) return code;
  return FailOnTruncation(context, truncation.Message());
}

int32_t CCommonMemObject::ExecuteDML(CExecuteContext& context, int64_t, int64_t pass) {
  switch (static_cast<StatementClass>(StatementClassOf(context))) {
    case StatementClass::kInsert:
    case StatementClass::kUpdate:
    case StatementClass::kDelete:
    case StatementClass::kReplace:
      return ExecuteStrictlyRead(context, pass);
    default:
      if (StatementClassOf(context) == kLoadBatchClass) return ExecuteLoadBatch(context, 0, pass);
      return kInvalidCommandType;
  }
}

int32_t CCommonMemObject::ExecuteTable(CExecuteContext& context, int64_t first, int64_t second) {
  if (context.statement_head == nullptr) return kNullArgument;
  // Chained statements are run with their own bindings on a copy.
  CExecuteContext local = context;
  for (;;) {
    if (const int32_t code = RunStatementClass(*this, local, first, second); code != kOk) return code;
    bool done = false;
    if (const int32_t code = MoveToChainedStatement(local, &done); code != kOk) return code;
    if (done) break;
  }
  context.affected_rows = local.affected_rows;
  return kOk;
}

int32_t CCommonMemObject::SelectTable(CExecuteContext& context, int64_t) {
  const uint8_t statement_class = StatementClassOf(context);
  if (statement_class != static_cast<uint8_t>(StatementClass::kSelect) &&
      statement_class != static_cast<uint8_t>(StatementClass::kExplain)) {
    return kBadArgument;
  }
  const uint32_t block = FirstRecordOffset(context);
  if (block == 0) return kNullArgument;
  if (context.services == nullptr || context.services->queries == nullptr ||
      context.services->result_writer == nullptr) {
    return kNullArgument;
  }
  IQueryRunner& queries = *context.services->queries;
  IResultWriter& writer = *context.services->result_writer;
  if (const int32_t code = writer.Prepare(context); code != kOk) return code;
  const bool explain = statement_class == static_cast<uint8_t>(StatementClass::kExplain);
  const auto result_form = StatementHeadField<uint8_t>(context, offsetof(StatementHeadRecord, server_parsed));
  const bool streaming = !explain && result_form != 0 && queries.CanStream(context, block);
  const int32_t code = queries.ExecuteQueryChain(context, block, streaming ? &writer : nullptr);
  if (code != kOk) {
    queries.ReleaseQueryObjects(context);
    if (code == kStreamEndedEarly) return kOk;  // its rows are out already
    if (writer.Started()) {
      // The result that began is finished; the failure goes with it.
      context.note_code = code;
      (void)writer.Write(context, result_form);  // the query's failure is the one reported
    }
    return code;
  }
  if (explain) return kOk;
  if (queries.HasInto(context, block)) return queries.AssignSelectInto(context, block);
  return writer.Write(context, result_form);
}

}  // namespace trelun
