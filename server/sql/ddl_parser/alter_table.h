#pragma once
// ALTER [IGNORE] TABLE [db.]t clause [, clause ...]: each clause becomes
// one AlterAction in a chain the statement's DdlObjectRecord names. The
// index clauses (ADD INDEX / KEY / UNIQUE / PRIMARY KEY / FULLTEXT, DROP
// INDEX / KEY, DROP PRIMARY KEY, RENAME INDEX / KEY, ALTER INDEX VISIBLE /
// INVISIBLE) are read in full, and so are the column clauses and the table
// options ENGINE, COMMENT and AUTO_INCREMENT; ENABLE and DISABLE KEYS,
// which dumps send around every table's rows, are read as clauses that
// change nothing. RENAME [TO | AS] new alone makes the statement RENAME
// TABLE's. ADD and DROP FOREIGN KEY are read whole (a malformed key is
// refused as such) and then answer kForeignKeyNotSupported; the other
// table clauses (and a rename beside others) answer kUnderDevelopment
// before anything runs.
#include <cstdint>

#include "server/sql/front/token_list.h"

namespace trelun {

class ServerSqlParser;

// Word 0 is TABLE or GRAPHTABLE, or IGNORE / UNDO before it.
[[nodiscard]] int32_t ParseAlterTable(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject);

}  // namespace trelun
