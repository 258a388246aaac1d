#include "server/sql/ddl_parser/clause_parentheses.h"

#include "core/parse/keyword_ids.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {

int32_t StripParentheses(CParseSql& parser, TokenList& tokens, int32_t& first, int32_t& end) {
  while (first < end && parser.GetTokenID(tokens, first) == token::kOpenParen) {
    int32_t depth = 0;
    int32_t close = -1;
    for (int32_t i = first; i < end; ++i) {
      const KeywordID id = parser.GetTokenID(tokens, i);
      if (id == token::kOpenParen) ++depth;
      if (id == token::kCloseParen && --depth == 0) {
        close = i;
        break;
      }
    }
    if (close < 0) return 1;
    for (int32_t i = close + 1; i < end; ++i) {
      if (parser.GetTokenID(tokens, i) != token::kCloseParen) return 0;
    }
    ++first;
    end = close;
  }
  return 0;
}

}  // namespace trelun
