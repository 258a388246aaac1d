// Which tokens are operators, of which kind, and their operator codes.
#include "core/parse/keyword_ids.h"
#include "core/text/sql_mode.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "core/parse/function_codes.h"

namespace trelun {

uint8_t GetOperatorCode(ExprParseState& state, KeywordID id) {
  switch (id) {
    case token::kComma: return 15;
    case token::kConcatPipes: {
      const ParseSessionView* session = state.parser->session;
      const bool pipes = session != nullptr && (session->SqlMode() & sql_mode::kPipesAsConcat) != 0;
      return pipes ? 6 : 41;
    }
    case token::kPlus: return 1;
    case token::kMinus: return 2;
    case token::kStar: return 3;
    case token::kSlash: return 4;
    case token::kPercent:
    case keyword::kMod: return 5;
    case token::kEquals: return 20;
    case token::kArrow: return 107;
    case token::kBang: return 39;
    case token::kNotEquals: return 21;
    case token::kGreater: return 22;
    case token::kLess: return 24;
    case token::kGreaterEqual: return 23;
    case token::kLessEqual: return 25;
    case token::kAssign: return 12;
    case token::kAndAnd:
    case keyword::kAnd: return 40;
    case token::kAmpersand: return 45;
    case token::kCaret: return 46;
    case token::kPipe: return 47;
    case token::kShiftLeft: return 48;
    case token::kShiftRight: return 49;
    case token::kTilde: return 38;
    case token::kUnquoteArrow: return 108;
    case token::kNullSafeEquals: return 19;
    case keyword::kNot: return 42;
    case keyword::kExists: return 10;
    case keyword::kLike: return 7;
    case keyword::kRegexp:
    case keyword::kRlike: return function_code::kRegexp;
    case keyword::kOr: return 41;
    case keyword::kBetween: return 27;
    case keyword::kIs: return 34;
    case keyword::kIn: return 8;
    case keyword::kDiv: return 17;
    case keyword::kXor: return 44;
    default: return 0;
  }
}

int32_t GetOperatorKind(ExprParseState& state, int32_t index) {
  if (index < 0 || index >= TokenCount(state)) return kNoOperator;
  const KeywordID id = TokenId(state, index);
  const bool afterNot = TokenIs(state, index - 1, "not");
  switch (id) {
    case token::kPlus: return kPlusOperator;
    case token::kMinus: return kMinusOperator;
    case token::kBang:
    case token::kTilde:
    case keyword::kExists: return kPrefixOperator;
    case keyword::kNot:
      if (index + 1 >= TokenCount(state)) return kNoOperator;
      return TokenIs(state, index + 1, "in") || TokenIs(state, index + 1, "like") || IsRegexpWord(state, index + 1)
                 ? kBinaryOperator
                 : kPrefixOperator;
    case keyword::kLike:
    case keyword::kRegexp:
    case keyword::kRlike:
    case keyword::kIn: return afterNot ? kNoOperator : kBinaryOperator;
    case keyword::kBetween: return afterNot ? kNotBetweenOperator : kBinaryOperator;
    case keyword::kMod:
      if (index + 1 >= TokenCount(state) || TokenId(state, index + 1) == token::kOpenParen) return kNoOperator;
      return kBinaryOperator;
    case keyword::kPrior: return kPriorOperator;
    default: return IsBinaryOperatorWord(id) ? kBinaryOperator : kNoOperator;
  }
}

bool IsBinaryOperatorWord(KeywordID id) {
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
    case keyword::kAnd:
    case keyword::kOr:
    case keyword::kIs:
    case keyword::kDiv:
    case keyword::kXor: return true;
    default: return false;
  }
}

bool IsRegexpWord(ExprParseState& state, int32_t index) {
  return TokenIs(state, index, "regexp") || TokenIs(state, index, "rlike");
}

OperatorStep MakeMatchStep(bool negated) {
  OperatorStep step = MakeOperatorStep(function_code::kRegexp);
  step.count = 2;  // the text and the pattern, as the call's arguments
  step.sub_code = negated ? 1 : 0;
  return step;
}

bool IsOuterJoinMarker(const ExprParseState& state, int32_t index) {
  if (index < 0 || index + 2 >= TokenCount(state)) return false;
  return TokenWord(state, index)[0] == '(' && TokenWord(state, index + 1)[0] == '+' &&
         TokenWord(state, index + 2)[0] == ')';
}

}  // namespace trelun
