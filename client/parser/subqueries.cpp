// Sub-queries in the client's expressions and conditions: the words
// between "(" SELECT (or WITH) and its ")" parsed as a nested query, as
// the server's parser reads them, its blocks numbered after the
// enclosing block's and seeing its tables.
#include "client/parser/expression_state.h"
#include "client/parser/parse_sql.h"
#include "client/parser/query_parsers.h"
#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"

namespace trelun::client {

int32_t ParseClientSubquery(ExpressionState& state, int32_t select, int32_t first, int32_t end, uint8_t quantifier,
                            uint32_t& block, int32_t& close) {
  block = 0;
  close = -1;
  if (select <= first || state.Id(select - 1) != token::kOpenParen) return state.Fail(kSelectSyntaxError, select);
  const int32_t start = select + 1;
  if (start >= end || state.Id(start) == token::kCloseParen) return state.Fail(kSelectSyntaxError, start);
  int32_t depth = 1;
  for (int32_t i = start; i < end && close < 0; ++i) {
    if (state.Id(i) == token::kOpenParen) ++depth;
    if (state.Id(i) == token::kCloseParen && --depth == 0) close = i;
  }
  if (close < 0) return state.Fail(kSelectSyntaxError, end - 1);
  QueryRange range;
  range.first = start;
  range.end = close;
  range.subqueryKind = quantifier;
  if (state.Id(select) == keyword::kWith) {
    // The query's own WITH clause comes first.
    range.first = select;
  } else {
    // The SELECT word is taken as read, unless another SELECT or a "("
    // follows it.
    range.selectConsumed = state.Id(start) != keyword::kSelect && state.Id(start) != token::kOpenParen;
  }
  QueryOutputs out;
  ClientSqlParser& parser = state.Parser();
  if (int32_t rc = ParseNestedQuery(parser, state.Tokens(), range, out); rc != kOk) {
    return state.Fail(rc, parser.ErrorWord());
  }
  if (out.lock_mode != 0) return state.Fail(kInvalidForUpdate, select);
  block = out.block;
  return kOk;
}

}  // namespace trelun::client
