#pragma once
// The CREATE statement parser that the statement entry dispatches to:
// CREATE [TEMPORARY] TABLE is parsed here; the other CREATE statements
// answer 99 (kUnderDevelopment) until their parsers are built.
#include <cstdint>

#include "server/sql/ddl_parser/create_table.h"
#include "server/sql/ddl_parser/ddl_clauses.h"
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

// The built-in CREATE parser: the built-in clauses and the registered
// databases.
[[nodiscard]] int32_t ParseCreateStatement(CParseSql& parser, const StatementCall& call);
// The same with the clauses and databases given.
[[nodiscard]] int32_t ParseCreateStatementWith(CParseSql& parser, const StatementCall& call, const DdlClauses& clauses,
                                               const DatabaseNames* databases);

}  // namespace trelun
