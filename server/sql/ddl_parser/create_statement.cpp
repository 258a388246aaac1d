/*
 * Connects the CREATE and ALTER dispatchers to the table and index parsers. CREATE TABLE gets here
 * either through the one shared kinds object, which uses the built-in clauses and the registered
 * databases, or through a kinds object built for one call from what the caller supplies. Both ways
 * meet in ParseCreateTableWords, which sets up a token view and a parser for that statement and
 * leaves the result in the caller's two records.
 */
#include "server/sql/ddl_parser/create_statement.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/sql/ddl_parser/alter_index.h"
#include "server/sql/ddl_parser/alter_table.h"
#include "server/sql/front/create_dispatch.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

// Not owned: the registered object must outlive every parse that may load it. The release store
// and acquire load let a parsing thread see that object fully built.
std::atomic<const DatabaseNames*> g_databases{nullptr};

}  // namespace

bool DictionaryDatabaseNames::FindDatabase(const char* name, uint8_t& number) const {
  if (name == nullptr || name[0] == '\0') return false;
  const DatabaseInfo* database = dictionary_.FindDatabase(name);
  if (database == nullptr) return false;
  number = database->m_nDatabaseNo;
  return true;
}

// `out` needs kDatabaseNameSize + 1 bytes, since the whole field is copied and the NUL goes behind
// it. On false, `out` is left untouched.
bool DictionaryDatabaseNames::DatabaseName(uint8_t number, char* out) const {
  const DatabaseInfo* database = dictionary_.GetDatabase(number);
  if (database == nullptr) return false;
  std::memcpy(out, database->m_sDatabaseName, kDatabaseNameSize);
  out[kDatabaseNameSize] = '\0';
  return true;
}

void SetCreateTableDatabases(const DatabaseNames* databases) { g_databases.store(databases, std::memory_order_release); }

int32_t ParseCreateTableWords(ServerSqlParser& parser, TokenList& words, int32_t position, uint32_t create,
                              uint32_t table, const DdlClauses& clauses, const DatabaseNames* databases) {
  const DdlTokens tokens(parser, words);
  CreateTableParser createTable(tokens, clauses, CreateTableCall{create, table, databases});
  return createTable.ParseCreateTable(position);
}

int32_t CreateTableKinds::CreateTable(ServerSqlParser& parser, TokenList& words, int32_t position, uint32_t create,
                                      uint32_t table) {
  return ParseCreateTableWords(parser, words, position, create, table, clauses_, databases_);
}

namespace {

// The built-in clauses and the databases registered at start-up.
class RegisteredKinds final : public SessionKindParsers {
 public:
  int32_t CreateTable(ServerSqlParser& parser, TokenList& words, int32_t position, uint32_t create,
                      uint32_t table) override {
    // Loaded anew for each statement, so a later registration applies from the next CREATE TABLE
    // on.
    return ParseCreateTableWords(parser, words, position, create, table, BuiltInDdlClauses(),
                                 g_databases.load(std::memory_order_acquire));
  }
  int32_t AlterTable(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) override {
    return ParseAlterTable(parser, words, ddlObject);
  }
  int32_t AlterIndex(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) override {
    return ParseAlterIndex(parser, words, ddlObject);
  }
};

}  // namespace

// Built on the first call and shared afterwards; it can be shared because it holds no state of any
// statement.
DdlKindParsers& DdlKindParsersOfThisBuild() {
  static RegisteredKinds kinds;
  return kinds;
}

int32_t ParseCreateStatementWith(ServerSqlParser& parser, const StatementCall& call, const DdlClauses& clauses,
                                 const DatabaseNames* databases) {
  CreateTableKinds kinds(clauses, databases);
  return ParseCreateWith(parser, call, kinds);
}

}  // namespace trelun
