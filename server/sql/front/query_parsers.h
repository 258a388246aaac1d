#pragma once
// The query parsers: a query block with its clauses, the query expression
// that joins blocks with set operators, WITH, ORDER BY and GROUP BY,
// PAGING, CONNECT BY and graph MATCH, and the statement's table-slot array.
// Every record they write is laid out in core/session/query_records.h.
#include <cstdint>

#include "server/sql/records/expression_records.h"

namespace trelun {

class ServerSqlParser;
struct FromListResult;
struct TokenList;

// What a query block or a query expression gives back besides its first
// block.
struct QueryOutputs {
  uint32_t block = 0;     // the first QueryBlock
  uint8_t lock_mode = 0;  // a locking read: kRowLockWaits and the others (statement_records.h)
  uint64_t as_of = 0;     // AS OF TIMESTAMP, 0 none
  bool sequence = false;  // a select item reads a sequence value
  int32_t stop = 0;       // the token where the block's own clauses ended
};

// One query block of tokens range.first to range.end - 1 (no set operator
// at its level). `selectConsumed`: the caller took its SELECT word.
// range.subquery_kind is copied into the block.
[[nodiscard]] int32_t ParseQueryBlock(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range,
                                      bool selectConsumed, QueryOutputs& out);

// Blocks joined by UNION [ALL | DISTINCT], INTERSECT, MINUS and EXCEPT,
// chained through their set-operation links. An ORDER BY or LIMIT after
// the last operand orders and limits the whole result and is kept on the
// first block.
[[nodiscard]] int32_t ParseQueryExpression(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range,
                                           bool selectConsumed, QueryOutputs& out);

// A query inside another statement or expression: [WITH ...] and a query
// expression; its first token may be SELECT, WITH or "(", or the caller
// took the SELECT word.
[[nodiscard]] int32_t ParseNestedQuery(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range,
                                       QueryOutputs& out);

// A condition of tokens first to end - 1 (`aggregates`: as in HAVING);
// `operands` receives the count of operands that are not constants.
[[nodiscard]] int32_t ParseQueryCondition(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                          bool aggregates, uint32_t& root, int32_t& operands);

// ---- Clauses of a block (`block` is its QueryBlock) ----
// The FROM list's tables into the block, its join tree completed with the
// tables it does not hold yet.
[[nodiscard]] int32_t AttachFromList(ServerSqlParser& parser, const FromListResult& from, uint32_t block);
// The WHERE condition `where` (0 none) with the list's join conditions
// ANDed in, into the block's clauses.
[[nodiscard]] int32_t AttachWhere(ServerSqlParser& parser, const FromListResult& from, uint32_t where,
                                  uint32_t clauses);
// The select list of tokens first to end - 1 appended to the block's list.
[[nodiscard]] int32_t ParseSelectList(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                      uint32_t block, bool& sequence);
[[nodiscard]] int32_t ParseOrderBy(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                   uint32_t block);
[[nodiscard]] int32_t ParseGroupBy(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                   uint32_t block);
// LIMIT from the word LIMIT at `limitWord` to end - 1 into the block.
[[nodiscard]] int32_t ParseBlockLimit(ServerSqlParser& parser, TokenList& tokens, int32_t limitWord, int32_t end,
                                      uint32_t block);
[[nodiscard]] int32_t ParsePaging(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                  uint32_t block);
// From the token after START; `record` receives the ConnectByRecord.
[[nodiscard]] int32_t ParseConnectBy(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                     uint32_t& record);
// From the graph name; the path arrays go to the block's clauses.
[[nodiscard]] int32_t ParseGraphMatch(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                      uint32_t clauses);

// The table number of a table of the blocks being parsed, the innermost
// block first, named by its alias (else its name); `kind` 0 takes any
// kind. 0 when none.
uint8_t FindQueryTable(const ServerSqlParser& parser, const char* name, uint8_t kind);

// ---- WITH ----
// The items of a WITH clause from `first` (after WITH); `withList`
// receives the WithList (made when 0) and `next` the token after the
// clause. The names stay visible to FROM lists until HideWithQueries.
[[nodiscard]] int32_t ParseWithClause(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                      uint32_t& withList, int32_t& next);
// True when `name` names a common table expression in scope.
bool NamesWithQuery(const ServerSqlParser& parser, const char* name);
// Ends the scope of the names of the WithList.
void HideWithQueries(ServerSqlParser& parser, uint32_t withList);

// ---- Statement ----
// The statement's StatementTableSlot array, one per table slot in
// table-number order, into the head.
[[nodiscard]] int32_t WriteTableSlots(ServerSqlParser& parser);

}  // namespace trelun
