// KILL [CONNECTION | QUERY] id: the system group's end-of-session record,
// as ALTER SYSTEM KILL SESSION writes it; QUERY ends the running statement
// only.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "server/sql/ddl_parser/database_statements.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

// Checks the word count and the id before appending anything, so a malformed KILL leaves no
// record. Without a scope word the whole connection is ended.
int32_t ParseKill(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  uint8_t scope = kKillConnection;
  int32_t at = 0;
  if (w.Is(0, "CONNECTION")) {
    at = 1;
  } else if (w.Is(0, "QUERY")) {
    scope = kKillStatement;
    at = 1;
  }
  // Exactly one word may follow the optional scope. The error points past the end if the id is
  // missing, else at the first extra word: KILL 5 6 fails at word 1, KILL QUERY 5 6 at word 2.
  if (w.Count() != at + 1) return w.Fail(kAlterSyntaxError, w.Count() < at + 1 ? w.Count() : at + 1);
  int32_t session = 0;
  if (!ReadInt32(w, at, session)) return w.Fail(kExpectedString, at);
  uint32_t head = 0;
  if (int32_t rc = AppendDdlObject(parser, kAdminGroupSystem, kSystemActionKillSession, head); rc != kOk) return rc;
  uint32_t detail = 0;
  if (int32_t rc = AppendDdlDetail(parser, head, AlterSystemValueSize(sizeof session), detail); rc != kOk) return rc;
  // The address is taken after both appends. The record is a fixed part holding the scope, with
  // the session id's four bytes directly behind it.
  uint8_t* record = parser.arena->ConvertOffset2Addr(detail);
  if (record == nullptr) return kNullArgument;
  record[offsetof(AlterSystemValue, scope)] = scope;
  StoreRecord(record + kAlterSystemValueFixed, session);
  return parser.FinishStatement();
}

}  // namespace trelun
