/*
 * Sorts one token into an operator class by its keyword id. Most ids decide alone; NOT and MOD
 * also depend on the token after them. An index outside the list gives kNotOperator, so callers
 * may probe past either end.
 */
#include "server/sql/ddl_parser/select_list_helpers.h"

#include "core/parse/keyword_ids.h"
#include "core/parse/keyword_table.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

// Words this long are never operators.
constexpr int32_t kLongestOperatorWord = 7;

// The comma counts as binary too. Plus and minus are absent because they have classes of their
// own.
bool IsBinaryToken(KeywordID id) {
  switch (id) {
    case token::kComma:
    case token::kConcatPipes:
    case token::kStar:
    case token::kSlash:
    case token::kPercent:
    case token::kEquals:
    case token::kArrow:
    case token::kNotEquals:
    case token::kGreater:
    case token::kLess:
    case token::kGreaterEqual:
    case token::kLessEqual:
    case token::kAssign:
    case token::kAndAnd:
    case token::kAmpersand:
    case token::kCaret:
    case token::kPipe:
    case token::kShiftLeft:
    case token::kShiftRight:
    case token::kUnquoteArrow:
    case token::kNullSafeEquals:
    case keyword::kLike:
    case keyword::kAnd:
    case keyword::kOr:
    case keyword::kBetween:
    case keyword::kIs:
    case keyword::kIn:
    case keyword::kDiv:
    case keyword::kXor:
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t ClassifyOperatorToken(CParseSql& parser, TokenList& tokens, int32_t index) {
  // BETWEEN, with seven letters, just passes; longer words are turned away without a lookup.
  if (index < 0 || index >= tokens.count || tokens.lengths[index] > kLongestOperatorWord) return kNotOperator;
  const KeywordID id = parser.GetTokenID(tokens, index);
  if (IsBinaryToken(id)) return kBinaryOperatorClass;
  const bool hasNext = index + 1 < tokens.count;
  const KeywordID next = hasNext ? parser.GetTokenID(tokens, index + 1) : 0;
  switch (id) {
    // Either sign may join two operands or precede one; the separate classes leave that choice to
    // the caller, as no earlier token is examined here.
    case token::kPlus: return kPlusOperatorClass;
    case token::kMinus: return kMinusOperatorClass;
    case token::kBang:
    case token::kTilde: return kUnaryOperatorClass;
    case keyword::kPrior: return kPriorOperatorClass;
    case keyword::kNot:
      if (!hasNext) return kNotOperator;
      // NOT IN and NOT LIKE act as one binary operator, while NOT before a name is unary.
      return next == keyword::kIn || next == keyword::kLike ? kBinaryOperatorClass : kUnaryOperatorClass;
    // a MOD b is an operator, MOD(a, b) a function call, and a final MOD neither.
    case keyword::kMod: return hasNext && next != token::kOpenParen ? kBinaryOperatorClass : kNotOperator;
    default: return kNotOperator;
  }
}

}  // namespace trelun
