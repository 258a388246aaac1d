#include "server/sql/front/clause_parentheses.h"

#include "core/parse/keyword_ids.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {

// A "(" of the leading run is stripped when only ")" tokens follow its ")",
// that is when its ")" lies in the run of ")" that ends the range. The
// run's k-th "(" (0 the outermost) closes where the depth first falls back
// to k, so the inner ones close first, each before the one enclosing it:
// those stripped are the outermost ones, up to the first whose ")" comes
// before the trailing run. One pass finds them all, so the work is linear
// however deep they nest.
int32_t StripParentheses(ServerSqlParser& parser, TokenList& tokens, int32_t& first, int32_t& end) {
  int32_t leading = 0;  // the "(" tokens that open the range
  while (first + leading < end && parser.GetTokenID(tokens, first + leading) == token::kOpenParen) ++leading;
  if (leading == 0) return 0;
  int32_t trailing = end;  // where the run of ")" ending the range starts
  while (trailing > first + leading && parser.GetTokenID(tokens, trailing - 1) == token::kCloseParen) --trailing;
  int32_t depth = leading;
  int32_t lowest = leading;  // the lowest depth reached so far
  int32_t stripped = 0;
  int32_t innermost = end;  // the ")" of the innermost "(" stripped
  for (int32_t i = first + leading; i < end && depth > 0; ++i) {
    const KeywordID id = parser.GetTokenID(tokens, i);
    if (id == token::kOpenParen) ++depth;
    if (id != token::kCloseParen || --depth >= lowest) continue;
    // The depth falls this low for the first time: this ")" closes the
    // leading "(" number `depth`.
    lowest = depth;
    if (i >= trailing) {
      if (stripped == 0) innermost = i;
      ++stripped;
    }
  }
  if (depth > 0) return 1;  // the first "(" is never closed
  first += stripped;
  end = innermost;
  return 0;
}

}  // namespace trelun
