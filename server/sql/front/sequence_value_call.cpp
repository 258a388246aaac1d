/*
 * Turns a sequence's dotted value into an operand and an operator on the expression state. The
 * name is checked first, then the dot, then the word behind it, and nothing is pushed until all
 * three hold. The name must then be pushed before the operator, which takes it as its one
 * argument.
 */
#include "server/sql/front/sequence_value_call.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/sequence_value_words.h"
#include "server/sql/front/call_steps.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {

int32_t ParseSequenceValue(ExprParseState& state, TokenRange& range, uint8_t& resultKind) {
  const int32_t word = range.first;
  char name[ServerSqlParser::kNameBufferSize];
  if (state.parser->GetNameToken(TokenWord(state, word), TokenLength(state, word), name) == 0 ||
      std::strlen(name) > kLongestSequenceNameText) {
    return FailAt(state, kFunctionError, word);
  }
  if (word + 1 >= TokenCount(state) || TokenId(state, word + 1) != token::kDot) {
    return FailAt(state, kFunctionError, word + 1);
  }
  const int32_t at = word + 2;
  // A name and dot at the end of the tokens give code 0 and so the same error as an unknown word.
  const uint8_t code =
      at < TokenCount(state) ? SequenceValueCode(TokenWord(state, at), TokenLength(state, at)) : 0;
  if (code == 0) return FailAt(state, kSelectSequenceError, at);
  AppendToken(state, word);
  AppendText(state, ".", 1);
  if (int32_t rc = PushText(state, name); rc != kOk) return rc;
  OperatorStep call = MakeOperatorStep(code);
  call.count = 1;
  if (int32_t rc = PushOperator(state, call); rc != kOk) return rc;
  const char* shown = SequenceValueWord(code);
  AppendText(state, shown, static_cast<int32_t>(std::strlen(shown)));
  range.end = at;
  resultKind = kSequenceCallResult;
  return kOk;
}

}  // namespace trelun
