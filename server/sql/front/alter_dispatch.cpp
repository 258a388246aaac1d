#include "server/sql/front/alter_dispatch.h"

#include "core/common/result_codes.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

constexpr int32_t kShortestAlterObject = 4;
constexpr int32_t kShortestAlterSystem = 2;

class AlterDispatch {
 public:
  AlterDispatch(ServerSqlParser& parser, TokenList& list, DdlKindParsers& kinds)
      : p_(parser), list_(list), w_(parser, list), kinds_(kinds) {}

  int32_t Run() {
    int32_t at = 0;
    if (w_.Id(0) == ddl_word::kIgnore || w_.Id(0) == ddl_word::kUndo) {
      if (w_.Count() < 2) return w_.Fail(kUpdateKeywordMissing, w_.Count());
      at = 1;
    }
    uint32_t head = 0;
    switch (w_.Id(at)) {
      case ddl_word::kTable:
      case ddl_word::kGraphTable:
        CountCom(ComCounter::kAlterTable);
        if (int32_t rc = AppendDdlObject(p_, kDdlGroupTable, 0, head); rc != kOk) return rc;
        return kinds_.AlterTable(p_, list_, head);
      case ddl_word::kObject:
      case ddl_word::kGraphObject:
        CountCom(ComCounter::kAlterTable);
        if (int32_t rc = AppendDdlObject(p_, kDdlGroupObject, 0, head); rc != kOk) return rc;
        if (w_.Count() < kShortestAlterObject) return w_.Fail(kAlterSyntaxError, w_.Count());
        return kinds_.AlterObject(p_, list_, head, w_.Count());
      case ddl_word::kIndex:
        CountCom(ComCounter::kAlterTable);
        if (int32_t rc = AppendDdlObject(p_, kDdlGroupObject, 0, head); rc != kOk) return rc;
        return kinds_.AlterIndex(p_, list_, head);
      case ddl_word::kSystem:
        CountCom(ComCounter::kAlterTablespace);
        if (int32_t rc = AppendDdlObject(p_, kDdlGroupTablespace, kDdlActionAlterSystem, head); rc != kOk) return rc;
        if (w_.Count() < kShortestAlterSystem) return w_.Fail(kAlterSyntaxError, w_.Count());
        return kinds_.AlterSystem(p_, list_, head, w_.Count());
      case ddl_word::kTablespace: return Tablespace();
      case ddl_word::kDatabase:
      case ddl_word::kSchema: {
        if (int32_t rc = AppendDdlObject(p_, kDdlGroupDatabase, kDdlActionAlterDatabase, head); rc != kOk) return rc;
        uint32_t detail = 0;
        if (int32_t rc = AppendDdlDetail(p_, head, kDatabaseRecordSize, detail); rc != kOk) return rc;
        return kinds_.AlterDatabase(p_, list_, head);
      }
      case ddl_word::kUser:
        CountCom(ComCounter::kAlterUser);
        if (int32_t rc = AppendDdlObject(p_, kDdlGroupUser, kDdlActionAlterUser, head); rc != kOk) return rc;
        return kinds_.AlterUser(p_, list_, head);
      case ddl_word::kFunction:
      case ddl_word::kProcedure:
        // Routines are altered through the routine entry; here the
        // statement would be accepted without being carried out.
        return kUnderDevelopment;
      default: return w_.Fail(kUpdateKeywordMissing, 0);
    }
  }

 private:
  int32_t Tablespace() {
    uint32_t head = 0;
    uint32_t detail = 0;
    if (int32_t rc = AppendDdlObject(p_, kDdlGroupTablespace, 0, head); rc != kOk) return rc;
    if (int32_t rc = AppendDdlDetail(p_, head, sizeof(TablespaceRecord), detail); rc != kOk) return rc;
    const int32_t rc = kinds_.AlterTablespace(p_, list_, head);
    if (rc == kNothingToAlter) {
      SetStatementClass(p_, StatementClass::kNothing);
      return kOk;
    }
    return rc;
  }

  ServerSqlParser& p_;
  TokenList& list_;
  const DdlWords w_;
  DdlKindParsers& kinds_;
};

}  // namespace

int32_t ParseAlter(ServerSqlParser& parser, const StatementCall& call) {
  return ParseAlterWith(parser, call, BuiltInDdlKindParsers());
}

int32_t ParseAlterWith(ServerSqlParser& parser, const StatementCall& call, DdlKindParsers& kinds) {
  if (parser.arena == nullptr) return kNullArgument;
  TokenList list;
  if (int32_t rc = parser.SplitWords(call.text, call.length, call.sharedText, call.start, list); rc != kOk) return rc;
  AlterDispatch dispatch(parser, list, kinds);
  if (int32_t rc = dispatch.Run(); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace trelun
