#include "server/sql/ddl_parser/create_statement.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/sql/ddl_parser/ddl_arena.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

std::atomic<const DatabaseNames*> g_databases{nullptr};

}  // namespace

bool DictionaryDatabaseNames::FindDatabase(const char* name, uint8_t& number) const {
  if (name == nullptr || name[0] == '\0') return false;
  const DatabaseInfo* database = dictionary_.FindDatabase(name);
  if (database == nullptr) return false;
  number = database->m_nDatabaseNo;
  return true;
}

bool DictionaryDatabaseNames::DatabaseName(uint8_t number, char* out) const {
  const DatabaseInfo* database = dictionary_.GetDatabase(number);
  if (database == nullptr) return false;
  std::memcpy(out, database->m_sDatabaseName, kDatabaseNameSize);
  out[kDatabaseNameSize - 1] = '\0';
  return true;
}

void SetCreateTableDatabases(const DatabaseNames* databases) { g_databases.store(databases, std::memory_order_release); }

int32_t ParseCreateStatement(CParseSql& parser, const StatementCall& call) {
  return ParseCreateStatementWith(parser, call, BuiltInDdlClauses(), g_databases.load(std::memory_order_acquire));
}

int32_t ParseCreateStatementWith(CParseSql& parser, const StatementCall& call, const DdlClauses& clauses,
                                 const DatabaseNames* databases) {
  TokenList list;
  if (int32_t rc = parser.SplitWords(call.text, call.length, call.sharedText, call.start, list); rc != kOk) return rc;
  const DdlTokens tokens(parser, list);
  int32_t i = 0;
  if (tokens.Is(i, "TEMPORARY")) ++i;
  if (!tokens.Is(i, "TABLE")) return kUnderDevelopment;
  CBaseBson& arena = *parser.arena;
  uint32_t create = 0;
  uint32_t table = 0;
  if (int32_t rc = AppendRecord<CreateRecord>(arena, create); rc != kOk) return rc;
  if (int32_t rc = AppendRecord<CreateTableRecord>(arena, table); rc != kOk) return rc;
  CreateRecord head{};
  head.kind = kCreateKindTable;
  head.definition = table;
  WriteRecord(arena, create, head);
  CreateTableRecord record{};
  record.object_kind = kTableObjectKind;
  record.storage = kTableStorage;
  WriteRecord(arena, table, record);
  if (uint8_t* statement = parser.Head(); statement != nullptr) {
    StoreRecord(statement + offsetof(StatementHeadRecord, first_record), create);
  }
  CreateTableParser createTable(tokens, clauses, CreateTableCall{create, table, databases});
  if (int32_t rc = createTable.ParseCreateTable(i + 1); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace trelun
