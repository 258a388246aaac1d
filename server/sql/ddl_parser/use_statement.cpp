// USE name: the database the session makes current.
#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "server/sql/ddl_parser/database_statements.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"

namespace trelun {

int32_t ParseUse(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  if (w.Count() != 1) return w.Fail(kUseStatementSyntaxError, 1);
  uint32_t handle = 0;
  if (int32_t rc = AppendRecord<UseRecord>(*parser.arena, handle); rc != kOk) return rc;
  SetFirstRecord(parser, handle);
  UseRecord record{};
  // A name of 64 bytes fills the field, without its NUL.
  if (!w.ReadName(0, record.database)) return w.Fail(kUseStatementSyntaxError, 0);
  WriteRecord(*parser.arena, handle, record);
  SetStatementClass(parser, StatementClass::kUse);
  return parser.FinishStatement();
}

}  // namespace trelun
