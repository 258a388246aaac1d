// RENAME TABLE old TO new [, old TO new ...], each name optionally with its
// database: an ALTER head of the table group with the rename action and one
// AlterAction of the rename kind per pair, chained in the written order.
// RENAME old TO new and RENAME OBJECT old TO new name one object of any
// kind: the object group's head with one such action. RENAME USER is read
// in account_renames.cpp.
#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "server/sql/ddl_parser/account_statements.h"
#include "server/sql/ddl_parser/qualified_name.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

class RenameTablesReader {
 public:
  RenameTablesReader(ServerSqlParser& parser, const DdlWords& words) : p_(parser), w_(words) {}

  int32_t Run() {
    uint32_t head = 0;
    if (int32_t rc = AppendDdlObject(p_, kDdlGroupTable, kAlterRenameTable, head); rc != kOk) return rc;
    int32_t at = 1;
    uint32_t previous = 0;
    for (;;) {
      AlterAction action{};
      action.kind = kAlterRenameTable;
      if (!ReadQualifiedName(w_, at, action.schema_name, action.table_name)) return Refuse(at);
      if (!w_.Is(at, "TO")) return Refuse(at);
      ++at;
      if (!ReadQualifiedName(w_, at, action.new_schema_name, action.new_table_name)) return Refuse(at);
      uint32_t handle = 0;
      if (previous == 0) {
        if (int32_t rc = AppendDdlDetail(p_, head, sizeof(AlterAction), handle); rc != kOk) return rc;
      } else {
        if (int32_t rc = AppendRecord<AlterAction>(*p_.arena, handle); rc != kOk) return rc;
        AlterAction before = ReadRecord<AlterAction>(*p_.arena, previous);
        before.next = handle;
        WriteRecord(*p_.arena, previous, before);
      }
      WriteRecord(*p_.arena, handle, action);
      previous = handle;
      if (!w_.Has(at)) return kOk;
      if (!w_.IsChar(at, ',')) return Refuse(at);
      ++at;
    }
  }

 private:
  int32_t Refuse(int32_t at) const { return w_.Fail(kExpectedTableName, at); }

  ServerSqlParser& p_;
  const DdlWords& w_;
};

// RENAME [OBJECT] old TO new, nothing after: kOk with the record written;
// kUnderDevelopment when the words are not of that form.
int32_t ParseRenameObject(ServerSqlParser& parser, const DdlWords& w) {
  const int32_t first = w.Id(0) == ddl_word::kObject ? 1 : 0;
  if (!w.Is(first + 1, "TO") || w.Has(first + 3)) return kUnderDevelopment;
  AlterAction action{};
  action.kind = kAlterRenameTable;
  if (!ReadWholeName(w, first, action.table_name)) return w.Fail(kExpectedTableName, first);
  if (!ReadWholeName(w, first + 2, action.new_table_name)) return w.Fail(kExpectedTableName, first + 2);
  uint32_t head = 0;
  if (int32_t rc = AppendDdlObject(parser, kDdlGroupObject, kAlterRenameTable, head); rc != kOk) return rc;
  uint32_t handle = 0;
  if (int32_t rc = AppendDdlDetail(parser, head, sizeof(AlterAction), handle); rc != kOk) return rc;
  WriteRecord(*parser.arena, handle, action);
  return kOk;
}

}  // namespace

int32_t ParseRename(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  if (w.Id(0) == ddl_word::kUser) {
    if (int32_t rc = ParseRenameUser(parser, list); rc != kOk) return rc;
    return parser.FinishStatement();
  }
  if (w.Id(0) != ddl_word::kTable) {
    if (int32_t rc = ParseRenameObject(parser, w); rc != kOk) return rc;
    return parser.FinishStatement();
  }
  RenameTablesReader reader(parser, w);
  if (int32_t rc = reader.Run(); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace trelun
