/*
 * Supplies the built-in table of clause readers through which the DDL parsers reach expressions,
 * key options and query blocks. An expression gets a fresh parse state over the statement's own
 * arena and tokens, and only its root handle is passed back; the other entries delegate or answer
 * with a fixed code.
 */
#include "server/sql/ddl_parser/ddl_clauses.h"

#include "core/common/result_codes.h"
#include "core/session/expression_class.h"
#include "server/sql/front/ddl_tokens.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/index_options.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_statements.h"

namespace trelun {
namespace {

// DEFAULT, ON UPDATE and generated columns: the statement's own expression
// parser, into the statement's arena.
int32_t ParseClauseExpression(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& root) {
  root = 0;
  if (first > end || end > tokens.count || parser.arena == nullptr) return kExpectedExpression;
  // An empty range succeeds with root 0, whereas a reversed range or one past the tokens was
  // refused above.
  if (first == end) return kOk;
  ExprParseState state;
  StartExpressionState(state, *parser.arena, parser, tokens);
  TokenRange range;
  range.first = first;
  range.end = end;
  if (const int32_t rc = ParseSqlExpression(state, range, 0); rc != kOk) return rc;
  root = state.root;
  return kOk;
}

uint8_t ClauseExpressionClass(ServerSqlParser& parser, uint32_t root) {
  return parser.arena == nullptr ? 0 : GetExpressionClass(*parser.arena, root);
}

int32_t ConditionNotBuilt(ServerSqlParser&, TokenList&, int32_t, int32_t, uint32_t&) { return kUnderDevelopment; }
// The options after a key of a table definition: checked, nothing stored.
int32_t ReadKeyOptions(ServerSqlParser& parser, TokenList& tokens, int32_t start, int32_t& next) {
  return ParseIndexOptions(parser, tokens, 0, start, next);
}

// The initialisers are positional, so their order must follow the members of DdlClauses.
constexpr DdlClauses kBuiltIn = {ParseClauseExpression, ClauseExpressionClass, ConditionNotBuilt,
                                 ReadKeyOptions,  ParseQueryBlockClause};

}  // namespace

const DdlClauses& BuiltInDdlClauses() { return kBuiltIn; }

}  // namespace trelun
