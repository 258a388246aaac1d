#pragma once
// The part of a foreign key after FOREIGN KEY, shared by CREATE TABLE and
// ALTER TABLE ... ADD FOREIGN KEY: [index name] ( columns ) REFERENCES
// [db.]table [( columns )] and any number of ON DELETE / ON UPDATE actions
// and MATCH clauses, into a ForeignKeyRecord and its ReferencedTableRecord.
// The referenced table is not looked up here: its id and column numbers
// are settled by the statement's binding and DDL, where the catalogue is.
#include <cstdint>

#include "core/document/base_bson.h"
#include "server/sql/front/ddl_tokens.h"

namespace trelun {

class DatabaseNames;

// The columns of the table a key belongs to, by name as written.
class ForeignKeyColumns {
 public:
  virtual ~ForeignKeyColumns() = default;
  // The column's number and ColumnDefinition record (0 when none); false
  // when the table has no such column.
  [[nodiscard]] virtual bool Find(const char* name, uint8_t& number, uint32_t& definition) const = 0;
};

struct ForeignKeyClauseCall {
  const char* constraint_name = "";          // a 64-byte field; may be empty
  const ForeignKeyColumns* columns = nullptr;  // null: the numbers stay 0
  const DatabaseNames* databases = nullptr;  // null: a database stays unchecked
  int32_t unknown_column = 0;                // the answer to a column `columns` lacks
  bool index_from_constraint = false;        // no index name written: the constraint's
};

// From `start` (the word after KEY) up to `end` (exclusive): `record`
// receives the ForeignKeyRecord, `next` the first word after the clauses.
[[nodiscard]] int32_t ParseForeignKeyClause(const DdlTokens& t, CBaseBson& arena, const ForeignKeyClauseCall& call,
                                            int32_t start, int32_t end, uint32_t& record, int32_t& next);

// What follows REFERENCES, from `start` (the word after it) up to `end`
// (exclusive): `record` receives the ReferencedTableRecord, `next` the
// first word after the clauses.
[[nodiscard]] int32_t ParseReferenceClause(const DdlTokens& t, CBaseBson& arena, const ForeignKeyClauseCall& call,
                                           int32_t start, int32_t end, uint32_t& record, int32_t& next);

}  // namespace trelun
