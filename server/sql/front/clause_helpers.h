#pragma once
// Small clause readers the statement parsers share: LIMIT, the JSON path
// written after a column, the completion of a join tree with the tables of
// a FROM list, the two tests that tell the select-list parser the last word
// of an item is no alias, and the conversion of a quoted literal to UTF-8.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "core/session/ddl_records.h"
#include "core/session/limit_reader.h"

namespace trelun {

class ServerSqlParser;
struct TokenList;

// ---- LIMIT ----
// kLimitConstants, kLimitExpressions and LimitClause: core/session/limit_reader.h.

// Reads the tokens after LIMIT: "n", "o, n", "n OFFSET o" or expressions in
// those shapes. Constants above 2147483647 are held there. 0, 563 for an
// empty or doubly separated clause, or the expression parser's code. The
// result is written only on success.
[[nodiscard]] int32_t ParseLimit(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                 LimitClause& limit);

// ---- JSON paths ----
// The path record is an IndexPathHead and IndexPathSteps (ddl_records.h).
// Reads ."key"[n] steps into a new path record (`path` receives its offset;
// 0 first). With `quotesRequired` a key must be a double-quoted text. 0,
// 8502 for a malformed key, 515 for anything else out of place (with
// parser.errorWord at the token), or 3.
[[nodiscard]] int32_t ParseJsonPath(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                    uint32_t& path, bool quotesRequired);

// ---- Parentheses ----
// StripParentheses is in clause_parentheses.h.

// ---- Join trees ----
// Joins every table of the FROM list starting at `firstRef` that the tree
// at `root` does not hold yet, as inner joins in list order, each new
// join becoming the root. 0, 3, or 655 for a table number beyond 64.
[[nodiscard]] int32_t BuildJoinTree(ServerSqlParser& parser, uint32_t firstRef, uint32_t& root);

// ---- Select-list aliases ----
// 1 when the tokens before `end` close with INTERVAL n unit.
int32_t EndsWithIntervalUnit(ServerSqlParser& parser, TokenList& tokens, int32_t end);
// 1 when they close with CASE ... END.
int32_t EndsWithCaseEnd(ServerSqlParser& parser, TokenList& tokens, int32_t end);

// ---- Literals ----
// Converts quoted literal `index` from the session's connection character
// set to UTF-8 (UTF-8 collations pass untouched); the token then points at
// the converted text. 0, 86 or 3.
[[nodiscard]] int32_t ConvertLiteralToUtf8(ExprParseState& state, TokenList& tokens, int32_t index);

}  // namespace trelun
