#include "server/sql/front/create_dispatch.h"

#include "core/common/result_codes.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/index_definition.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

// A CREATE TABLESPACE needs its name and at least one option.
constexpr int32_t kShortestTablespace = 5;

class CreateDispatch {
 public:
  CreateDispatch(ServerSqlParser& parser, TokenList& list, DdlKindParsers& kinds)
      : p_(parser), list_(list), w_(parser, list), kinds_(kinds) {}

  int32_t Run() {
    if (w_.Id(0) == ddl_word::kTemporary) {
      // TEMPORARY makes a table and nothing else.
      if (w_.Id(1) != ddl_word::kTable) return w_.Fail(kCreateSyntaxError, 1);
      return Table(2, true);
    }
    switch (w_.Id(0)) {
      case ddl_word::kTable: return Table(1);
      case ddl_word::kObject: return Object();
      case ddl_word::kIndex:
      case ddl_word::kUnique:
      case ddl_word::kFulltext:
      case ddl_word::kSuffix:
      case ddl_word::kSuffix2:
      case ddl_word::kFulltext2: return Index();
      case ddl_word::kGraphObject: return Graph(false);
      case ddl_word::kGraphTable: return Graph(true);
      case ddl_word::kTablespace: return Tablespace();
      case ddl_word::kSequence: return Sequence();
      case ddl_word::kTrigger:
        // A trigger reaches the routine entry; here it would be accepted
        // without being made.
        CountCom(ComCounter::kCreateTrigger);
        return kUnderDevelopment;
      case ddl_word::kDatabase:
      case ddl_word::kSchema: return Database();
      case ddl_word::kUser: return Account(false);
      case ddl_word::kRole: return Account(true);
      default: return ViewForms();
    }
  }

 private:
  int32_t Table(int32_t position, bool temporary = false) {
    CountCom(ComCounter::kCreateTable);
    uint32_t create = 0;
    uint32_t table = 0;
    if (int32_t rc = AppendCreateRecord(p_, kCreateKindTable, sizeof(TableDefinition), create, table); rc != kOk) {
      return rc;
    }
    TableDefinition record{};
    record.object_kind = kTableObjectKind;
    record.storage = kTableStorage;
    record.temporary = temporary ? 1 : 0;
    WriteRecord(*p_.arena, table, record);
    return kinds_.CreateTable(p_, list_, position, create, table);
  }

  int32_t Object() {
    CountCom(ComCounter::kCreateTable);
    uint32_t create = 0;
    uint32_t object = 0;
    if (int32_t rc = AppendCreateRecord(p_, kCreateKindObject, sizeof(ObjectDefinition), create, object); rc != kOk) {
      return rc;
    }
    ObjectDefinition record{};
    record.part_kind = kObjectPart;
    record.storage = kObjectStorage;
    WriteRecord(*p_.arena, object, record);
    return kinds_.CreateObject(p_, list_, create);
  }

  int32_t Index() {
    CountCom(ComCounter::kCreateIndex);
    uint32_t handle = 0;
    if (int32_t rc = AppendDdlObject(p_, kDdlGroupTable, 0, handle); rc != kOk) return rc;
    return ParseCreateIndex(p_, list_, handle);
  }

  int32_t Graph(bool graphTable) {
    uint32_t create = 0;
    uint32_t node = 0;
    uint32_t relation = 0;
    if (int32_t rc = AppendCreateRecord(p_, kCreateKindObject, sizeof(ObjectDefinition), create, node); rc != kOk) {
      return rc;
    }
    if (int32_t rc = AppendRecord<ObjectDefinition>(*p_.arena, relation); rc != kOk) return rc;
    ObjectDefinition part{};
    part.part_kind = kRelationPart;
    part.storage = kGraphPartStorage;
    WriteRecord(*p_.arena, relation, part);
    part.part_kind = kNodePart;
    part.graph_table = graphTable ? 1 : 0;
    part.relation_part = relation;
    WriteRecord(*p_.arena, node, part);
    return ParseCreateGraphObject(p_, list_, create, kinds_);
  }

  int32_t Tablespace() {
    CountCom(ComCounter::kAlterTablespace);
    uint32_t handle = 0;
    if (int32_t rc = AppendDdlObject(p_, kDdlGroupTablespace, kDdlActionCreateTablespace, handle); rc != kOk) return rc;
    if (w_.Count() < kShortestTablespace) return w_.Fail(kExpectedString, w_.Count());
    return kinds_.CreateTablespace(p_, list_, handle);
  }

  int32_t Sequence() {
    uint32_t create = 0;
    uint32_t sequence = 0;
    const uint32_t size = sizeof(SequenceDefinition);
    if (int32_t rc = AppendCreateRecord(p_, kCreateKindSequence, size, create, sequence); rc != kOk) return rc;
    if (w_.Count() == 1) return w_.Fail(kCreateSyntaxError, 0);
    return ParseCreateSequence(p_, list_, create);
  }

  int32_t Database() {
    CountCom(ComCounter::kCreateDb);
    uint32_t create = 0;
    uint32_t database = 0;
    if (int32_t rc = AppendCreateRecord(p_, kCreateKindDatabase, kDatabaseRecordSize, create, database); rc != kOk) {
      return rc;
    }
    return kinds_.CreateDatabase(p_, list_, create);
  }

  int32_t Account(bool role) {
    CountCom(ComCounter::kCreateUser);
    uint32_t create = 0;
    uint32_t account = 0;
    if (int32_t rc = AppendCreateRecord(p_, kCreateKindAccount, kAccountDefinitionSize, create, account); rc != kOk) {
      return rc;
    }
    return role ? kinds_.CreateRole(p_, list_, create) : kinds_.CreateUser(p_, list_, create);
  }

  // CREATE [OR REPLACE] [options] VIEW ...: any other first word.
  int32_t ViewForms() {
    int32_t at = 0;
    bool orReplace = false;
    if (w_.Id(at) == ddl_word::kOr) {
      if (!w_.Is(at + 1, "REPLACE")) return w_.Fail(kCreateSyntaxError, at + 1);
      orReplace = true;
      at += 2;
    }
    if (at >= w_.Count() - 1) return w_.Fail(kCreateSyntaxError, at);
    int32_t view = at;
    while (view < w_.Count() && !w_.Is(view, "VIEW")) ++view;
    if (view == w_.Count()) return w_.Fail(kCreateSyntaxError, at);
    return kinds_.CreateView(p_, list_, at, view, orReplace);
  }

  ServerSqlParser& p_;
  TokenList& list_;
  const DdlWords w_;
  DdlKindParsers& kinds_;
};

}  // namespace

int32_t ParseCreate(ServerSqlParser& parser, const StatementCall& call) {
  return ParseCreateWith(parser, call, BuiltInDdlKindParsers());
}

int32_t ParseCreateWith(ServerSqlParser& parser, const StatementCall& call, DdlKindParsers& kinds) {
  if (parser.arena == nullptr) return kNullArgument;
  TokenList list;
  if (int32_t rc = parser.SplitWords(call.text, call.length, call.sharedText, call.start, list); rc != kOk) return rc;
  CreateDispatch dispatch(parser, list, kinds);
  if (int32_t rc = dispatch.Run(); rc != kOk) return rc;
  if (parser.tableCount > 0) {
    if (int32_t rc = WriteTableSlots(parser); rc != kOk) return rc;
  }
  return parser.FinishStatement();
}

}  // namespace trelun
