#pragma once
// The clauses of DDL statements that other parsers read: expressions,
// conditions, the options after a key and the query block of AS SELECT. The DDL parsers reach them only through this table, so a
// build or a test chooses them; the built-in set reads expressions and
// query blocks with the statement's own parsers and answers kUnderDevelopment
// (kUnderDevelopment) for a clause whose parser is not part of the build.
#include <cstdint>

#include "server/sql/front/token_list.h"

namespace trelun {

class ServerSqlParser;

struct DdlClauses {
  // Tokens [first, end) as one expression, appended to the arena (handles
  // relative to the arena's base at the time); `root` receives its root
  // node, 0 for an empty range.
  int32_t (*expression)(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& root);
  // The class of an expression: 4 constant, 2 constant-like calls, 1 a lone
  // column, 5 an expression over columns; 0 for none.
  uint8_t (*expression_class)(ServerSqlParser& parser, uint32_t root);
  // Tokens [first, end) as a condition; `root` receives its root.
  int32_t (*condition)(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& root);
  // The options after a key's column list, from `start`: checked and
  // skipped; `next` receives the first token that is none.
  int32_t (*index_options)(ServerSqlParser& parser, TokenList& tokens, int32_t start, int32_t& next);
  // The SELECT in tokens [start, end) as one query block; `block` receives
  // it and parser.tableCount the number of tables it reads.
  int32_t (*query_block)(ServerSqlParser& parser, TokenList& tokens, int32_t start, int32_t end, uint32_t& block);
};

// The clauses of this build.
const DdlClauses& BuiltInDdlClauses();

}  // namespace trelun
