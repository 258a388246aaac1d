#pragma once
// CREATE TABLE as a kind parser of the CREATE dispatcher: with the
// built-in clauses and the databases registered at start-up, or with the
// clauses and databases a caller gives.
#include <cstdint>

#include "server/sql/ddl_parser/create_table.h"
#include "server/sql/ddl_parser/database_statements.h"
#include "server/sql/ddl_parser/ddl_clauses.h"
#include "server/sql/front/ddl_kind_parsers.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {

class CDictionaryManage;

// The dictionary's databases, as CREATE TABLE looks them up.
class DictionaryDatabaseNames final : public DatabaseNames {
 public:
  explicit DictionaryDatabaseNames(const CDictionaryManage& dictionary) : dictionary_(dictionary) {}
  bool FindDatabase(const char* name, uint8_t& number) const override;
  bool DatabaseName(uint8_t number, char* out) const override;

 private:
  const CDictionaryManage& dictionary_;
};

// The databases the built-in CREATE parser looks names up in; registered
// at start-up (null: no database is known, so a qualified name gives 1523).
void SetCreateTableDatabases(const DatabaseNames* databases);

// The kind parsers of this build (tables with the built-in clauses and the
// databases above, objects, databases, tablespaces, the system, accounts,
// ALTER TABLE and ALTER INDEX), which RegisterBuiltInParsers hands to the
// CREATE and ALTER dispatchers.
DdlKindParsers& DdlKindParsersOfThisBuild();

// CREATE TABLE from the table name at `position` into the CreateRecord
// `create` and its TableDefinition `table`.
[[nodiscard]] int32_t ParseCreateTableWords(ServerSqlParser& parser, TokenList& words, int32_t position,
                                            uint32_t create, uint32_t table, const DdlClauses& clauses,
                                            const DatabaseNames* databases);

// The kind parsers with CREATE TABLE over the clauses and databases given.
class CreateTableKinds : public SessionKindParsers {
 public:
  CreateTableKinds(const DdlClauses& clauses, const DatabaseNames* databases)
      : clauses_(clauses), databases_(databases) {}
  [[nodiscard]] int32_t CreateTable(ServerSqlParser& parser, TokenList& words, int32_t position, uint32_t create,
                                    uint32_t table) override;

 private:
  const DdlClauses& clauses_;
  const DatabaseNames* databases_;
};

// The CREATE dispatcher with CREATE TABLE over the clauses and databases
// given.
[[nodiscard]] int32_t ParseCreateStatementWith(ServerSqlParser& parser, const StatementCall& call,
                                               const DdlClauses& clauses, const DatabaseNames* databases);

}  // namespace trelun
