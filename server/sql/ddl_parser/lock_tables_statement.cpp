// LOCK TABLES (or TABLE) followed by one or more items
//   [db.]table [[AS] alias] {READ [LOCAL] | [LOW_PRIORITY] WRITE}
// separated by commas. Every word is read: an item without its lock kind,
// a missing comma or anything left over refuses the statement, so that
// nothing less than what was asked is ever locked.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/lock_table_records.h"
#include "server/sql/ddl_parser/qualified_name.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"

namespace trelun {
namespace {

class LockTablesReader {
 public:
  LockTablesReader(ServerSqlParser& parser, const DdlWords& words) : p_(parser), w_(words) {}

  int32_t Run() {
    if (!w_.Is(0, "TABLES") && !w_.Is(0, "TABLE")) return Refuse(0);
    int32_t at = 1;
    uint32_t head = 0;
    for (;;) {
      LockTableItem item{};
      if (int32_t rc = ReadItem(at, item); rc != kOk) return rc;
      item.next = head;
      if (int32_t rc = AppendRecord<LockTableItem>(*p_.arena, head); rc != kOk) return rc;
      WriteRecord(*p_.arena, head, item);
      if (!w_.Has(at)) break;
      if (!w_.IsChar(at, ',')) return Refuse(at);
      ++at;
    }
    SetFirstRecord(p_, head);
    return kOk;
  }

 private:
  int32_t Refuse(int32_t at) const { return w_.Fail(kLockStatementSyntaxError, at); }

  // One item from word `at`; `at` ends after it.
  int32_t ReadItem(int32_t& at, LockTableItem& item) const {
    if (!ReadQualifiedName(w_, at, item.database, item.table)) return Refuse(at);
    if (!IsLockWord(at)) {
      if (w_.Is(at, "AS")) ++at;
      if (!ReadWholeName(w_, at, item.alias)) return Refuse(at);
      ++at;
    }
    if (w_.Is(at, "READ")) {
      item.kind = kLockTableRead;
      ++at;
      if (w_.Is(at, "LOCAL")) ++at;
      return kOk;
    }
    if (w_.Is(at, "LOW_PRIORITY")) ++at;
    if (!w_.Is(at, "WRITE")) return Refuse(at);
    item.kind = kLockTableWrite;
    ++at;
    return kOk;
  }

  bool IsLockWord(int32_t at) const { return w_.Is(at, "READ") || w_.Is(at, "WRITE") || w_.Is(at, "LOW_PRIORITY"); }

  ServerSqlParser& p_;
  const DdlWords& w_;
};

}  // namespace

int32_t ParseLockTables(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  LockTablesReader reader(parser, w);
  if (int32_t rc = reader.Run(); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace trelun
