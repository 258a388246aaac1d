#pragma once
// The client's query parsers: a SELECT's set operations and query blocks
// with their clauses, written as the records the server's parser writes
// (core/session/query_records.h, from_records.h), in the same order, so
// that the two documents of one text agree byte for byte.
#include <cstdint>
#include <string_view>

#include "client/parser/token_list.h"
#include "core/session/from_list_reader.h"

namespace trelun::client {

class ClientSqlParser;

// What a block or a chain of blocks gives back besides its first block.
struct QueryOutputs {
  uint32_t block = 0;     // the first QueryBlock
  uint8_t lock_mode = 0;  // kRowLock* (statement_records.h), 0 none
  uint64_t as_of = 0;     // AS OF TIMESTAMP, 0 none
  bool sequence = false;  // a select item reads a sequence value
  int32_t stop = 0;       // the word where the last block's own clauses ended
};

// Words first to end - 1 of a query block or a chain of them.
struct QueryRange {
  int32_t first = 0;
  int32_t end = 0;
  uint8_t subqueryKind = 0;  // copied into each block: 0 a statement's own, 1 plain, 2 ALL, 3 ANY
  bool selectConsumed = false;  // the caller took the SELECT word
  // The caller's paging for a lone block without its own (page number,
  // page size); 0, 0 none.
  int32_t pageNumber = 0;
  int32_t pageSize = 0;
};

// Blocks joined by UNION [ALL | DISTINCT], INTERSECT, MINUS and EXCEPT,
// chained through their set-operation links; an ORDER BY after the last
// operand orders the whole result and is kept on the first block.
[[nodiscard]] int32_t ParseSetOperations(ClientSqlParser& parser, TokenList& tokens, const QueryRange& range,
                                         QueryOutputs& out);

// A query that may begin with its own WITH clause: a derived table's or
// a sub-query's.
[[nodiscard]] int32_t ParseNestedQuery(ClientSqlParser& parser, TokenList& tokens, const QueryRange& range,
                                       QueryOutputs& out);

// The head of a query statement (its first block, lock mode, AS OF
// timestamp and change mark) and its table-slot array; then the closing
// step.
[[nodiscard]] int32_t FinishQueryStatement(ClientSqlParser& parser, const QueryOutputs& out);

// One query block (no set operator at its level).
[[nodiscard]] int32_t ParseQueryBlock(ClientSqlParser& parser, TokenList& tokens, const QueryRange& range,
                                      QueryOutputs& out);

// ---- Clauses of a block (`block` is its QueryBlock) ----

// The FROM list of a block.
[[nodiscard]] int32_t ParseFromClause(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                      FromListResult& result);
[[nodiscard]] int32_t ParseSelectList(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                      uint32_t block, bool& sequence);
[[nodiscard]] int32_t ParseOrderBy(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                   uint32_t block);
[[nodiscard]] int32_t ParseGroupBy(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                   uint32_t block);
// From the word after PAGING.
[[nodiscard]] int32_t ParsePaging(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                  uint32_t block);
// From the LIMIT word at `limitWord`.
[[nodiscard]] int32_t ParseLimit(ClientSqlParser& parser, TokenList& tokens, int32_t limitWord, int32_t end,
                                 uint32_t block);

// ---- Select items ----

// One expression of a select list, GROUP BY or ORDER BY.
struct ItemExpression {
  uint32_t root = 0;
  uint8_t expression_class = 0;
  bool aggregate = false;
  bool sequence = false;
};

// Words first to end - 1 as an item's expression.
[[nodiscard]] int32_t ParseItemExpression(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                          ItemExpression& out);
// The text of words first to end - 1 as written, from the first word's
// first byte to the last word's last.
std::string_view WrittenText(const ClientSqlParser& parser, const TokenList& tokens, int32_t first, int32_t end);

}  // namespace trelun::client
