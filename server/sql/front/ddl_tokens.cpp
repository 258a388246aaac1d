/*
 * Classifies single words and pairs parentheses, answering false, 0 or -1 for indexes outside the
 * list.
 */
#include "server/sql/front/ddl_tokens.h"

#include "core/text/text_compare.h"
#include "core/values/cell/number_text.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {

// A quoted word never matches, so a quoted "IF" can still be a name.
bool DdlTokens::Is(int32_t i, std::string_view upper) const {
  if (!Has(i) || tokens_.kinds[i] == TokenKind::kQuoted) return false;
  return EqualsNoCase(Word(i), upper);
}

bool DdlTokens::IsInteger(int32_t i) const {
  return Has(i) && tokens_.kinds[i] != TokenKind::kQuoted && GetNumericKind(Word(i)) == kNumericInteger;
}

// 0 also stands for no integer; ask IsInteger to tell them apart.
int64_t DdlTokens::Integer(int32_t i) const { return IsInteger(i) ? TextToBigint(Word(i)) : 0; }

bool DdlTokens::IsStringLiteral(int32_t i) const {
  // A lone quote must not count as both ends.
  if (!Has(i) || tokens_.lengths[i] < 2) return false;
  const char q = tokens_.words[i][0];
  if (q != '\'' && !(q == '"' && !parser_.AnsiQuotes())) return false;
  return tokens_.words[i][tokens_.lengths[i] - 1] == q;
}

int32_t DdlTokens::MatchingParenthesis(int32_t open, int32_t end) const {
  // In "( a ( b ) )" from 0, depth returns to 0 at word 5.
  int32_t depth = 0;
  const int32_t stop = end < tokens_.count ? end : tokens_.count;
  for (int32_t i = open; i < stop; ++i) {
    if (IsChar(i, '(')) {
      ++depth;
    } else if (IsChar(i, ')')) {
      if (--depth == 0) return i;
    }
  }
  return -1;
}

}  // namespace trelun
