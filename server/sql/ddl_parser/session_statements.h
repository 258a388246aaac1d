#pragma once
// The statements a session steers itself with: transactions and
// savepoints, SET, PREPARE, EXECUTE and USE. Each is a StatementParser of
// the statement entry: the head, the text copy and (where the entry sets
// one) the class are written before it runs, and it ends with
// ServerSqlParser::FinishStatement.
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {

class CBaseBson;

// The words after the statement's keyword.
[[nodiscard]] inline int32_t SplitStatementWords(ServerSqlParser& parser, const StatementCall& call, TokenList& list) {
  if (parser.arena == nullptr) return kNullArgument;
  return parser.SplitWords(call.text, call.length, call.sharedText, call.start, list);
}

[[nodiscard]] int32_t ParseBegin(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseStartTransaction(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseCommit(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseRollback(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseSavepoint(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseReleaseSavepoint(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseSet(ServerSqlParser& parser, const StatementCall& call);
// The end of a statement whose head record is at `head` (ServerSqlParser::Head):
// the clear text of SET PASSWORD, which only its record keeps, is
// overwritten with zeros. Any other statement is left as it is.
void WipeSetPassword(CBaseBson& arena, const uint8_t* head);
// Stores the prepared text in the session's map while it is parsed; the
// statement itself does nothing (class 0).
[[nodiscard]] int32_t ParsePrepare(ServerSqlParser& parser, const StatementCall& call);
// The prepared text with its placeholders replaced by the variables of
// USING, parsed by the parser of its first word.
[[nodiscard]] int32_t ParseExecute(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseUse(ServerSqlParser& parser, const StatementCall& call);
// KILL [CONNECTION | QUERY] id, recorded as ALTER SYSTEM KILL SESSION is.
[[nodiscard]] int32_t ParseKill(ServerSqlParser& parser, const StatementCall& call);
// LOCK TABLES: a list of LockTableItem from the head's first record.
[[nodiscard]] int32_t ParseLockTables(ServerSqlParser& parser, const StatementCall& call);
// RENAME TABLE: an ALTER head of the table group whose actions rename.
[[nodiscard]] int32_t ParseRename(ServerSqlParser& parser, const StatementCall& call);
// ANALYZE TABLE: an AnalyzeRecord and its names.
[[nodiscard]] int32_t ParseAnalyze(ServerSqlParser& parser, const StatementCall& call);
// CHECK, OPTIMIZE, REPAIR and CHECKSUM TABLE: the same record, its
// operation set.
[[nodiscard]] int32_t ParseCheckTable(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseOptimize(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseRepair(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseChecksum(ServerSqlParser& parser, const StatementCall& call);

}  // namespace trelun
