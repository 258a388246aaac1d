#pragma once
// DROP: the DropRecords of every object a DROP names (DROP PREPARE and
// DEALLOCATE PREPARE included), the DdlObjectRecord of DROP INDEX and DROP
// TABLESPACE, and the column-name list of ALTER OBJECT ... DROP NODE (...).
#include <cstdint>

#include "server/sql/front/statement_parsers.h"
#include "server/sql/front/token_list.h"

namespace trelun {

class ServerSqlParser;
class ParseSessionView;
class CBaseBson;

// The statement entry's DROP parser.
[[nodiscard]] int32_t ParseDrop(ServerSqlParser& parser, const StatementCall& call);

// The statement entry's TRUNCATE [TABLE] [db .] name parser: one DropRecord
// of the truncate kind.
[[nodiscard]] int32_t ParseTruncate(ServerSqlParser& parser, const StatementCall& call);

// DEALLOCATE PREPARE name, the words after DEALLOCATE: recorded as DROP
// PREPARE is.
[[nodiscard]] int32_t ParseDeallocatePrepare(ServerSqlParser& parser, TokenList& words);

// The names in words [first, end), separated by ",", as ObjectColumnName
// entries of the ALTER OBJECT record `owner`.
[[nodiscard]] int32_t ParseDropColumnList(ServerSqlParser& parser, TokenList& words, uint32_t owner, int32_t first,
                                          int32_t end);

// The run step of a parsed DROP PREPARE or DEALLOCATE PREPARE: removes the
// prepared statement its first record names from the session. `head` is
// the statement's head in `arena`; kOk also when the statement is of
// another kind or the name is unknown.
[[nodiscard]] int32_t RunDropPrepared(const CBaseBson& arena, const uint8_t* head, ParseSessionView& session);

}  // namespace trelun
