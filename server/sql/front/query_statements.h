#pragma once
// The statement parsers of SELECT and WITH, and the query block of CREATE
// TABLE ... AS SELECT.
#include <cstdint>

namespace trelun {

class ServerSqlParser;
struct StatementCall;
struct TokenList;

[[nodiscard]] int32_t ParseSelectStatement(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseWithStatement(ServerSqlParser& parser, const StatementCall& call);
// DO: a SELECT's select list whose rows the statement drops (its head's
// class is SELECT; the first word tells the two apart).
[[nodiscard]] int32_t ParseDoStatement(ServerSqlParser& parser, const StatementCall& call);

// Tokens [start, end) as a query (SELECT, WITH or a parenthesised query);
// `block` receives its first block. A query that locks rows is refused.
[[nodiscard]] int32_t ParseQueryBlockClause(ServerSqlParser& parser, TokenList& tokens, int32_t start, int32_t end,
                                            uint32_t& block);

}  // namespace trelun
