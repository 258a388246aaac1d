// Which tokens are operators, of which kind, and their operator codes.
#include "core/parse/keyword_ids.h"
#include "core/parse/operator_words.h"
#include "core/text/sql_mode.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "core/parse/function_codes.h"

namespace trelun {

uint8_t GetOperatorCode(ExprParseState& state, KeywordID id) {
  const ParseSessionView* session = state.parser->session;
  return OperatorCodeOfWord(id, session != nullptr && (session->SqlMode() & sql_mode::kPipesAsConcat) != 0);
}

int32_t GetOperatorKind(ExprParseState& state, int32_t index) {
  if (index < 0 || index >= TokenCount(state)) return kNoOperator;
  OperatorNeighbours around;
  around.afterNot = TokenIs(state, index - 1, "not");
  around.hasNext = index + 1 < TokenCount(state);
  around.negatableNext = TokenIs(state, index + 1, "in") || TokenIs(state, index + 1, "like") ||
                         IsRegexpWord(state, index + 1);
  around.openParenNext = around.hasNext && TokenId(state, index + 1) == token::kOpenParen;
  return OperatorKindOfWord(TokenId(state, index), around);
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
