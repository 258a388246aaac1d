#include "server/sql/front/name_const_call.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "server/sql/front/call_steps.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/function_calls.h"
#include "server/sql/front/parse_sql.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {


KeywordID IdAt(ExprParseState& state, int32_t i) { return i < TokenCount(state) ? TokenId(state, i) : token::kEnd; }

bool IsNumber(KeywordID id) { return id == token::kInteger || id == token::kDecimal; }

bool IsLiteral(KeywordID id) {
  return id == token::kString || IsNumber(id) || id == token::kHexNumber || id == token::kHexString ||
         id == token::kEmpty || id == keyword::kTrue || id == keyword::kFalse;
}

bool IsValue(KeywordID id) { return IsLiteral(id) || id == keyword::kNull || id == keyword::kUnknown; }

// The tokens of the value starting at `first`: one, or a minus and a
// number; 0 when they are no value.
int32_t ValueLength(ExprParseState& state, int32_t first) {
  if (IsValue(IdAt(state, first))) return 1;
  return IdAt(state, first) == token::kMinus && IsNumber(IdAt(state, first + 1)) ? 2 : 0;
}

// Where the parts of the call at `word` are: its name and its ")".
struct Shape {
  int32_t name = 0;
  int32_t close = 0;
};

// 0 with `shape` set, or the code of the first part out of place (with
// `at` the token).
int32_t ReadShape(ExprParseState& state, int32_t word, int32_t end, Shape& shape, int32_t& at) {
  at = word + 1;
  if (IdAt(state, at) != token::kOpenParen) return kFunctionError;
  shape.name = at = word + 2;
  if (!IsLiteral(IdAt(state, at))) return kTypeConversionRefused;
  if (IdAt(state, ++at) != token::kComma) return kExpectedString;
  const int32_t value_length = ValueLength(state, ++at);
  if (value_length == 0) return kTypeConversionRefused;
  shape.close = at += value_length;
  return at < end && IdAt(state, at) == token::kCloseParen ? kOk : kFunctionError;
}

// Writes the name as its value reads: a text without quotes, TRUE 1 and
// FALSE 0.
void WriteHeading(ExprParseState& state, int32_t name) {
  const KeywordID id = TokenId(state, name);
  if (id == keyword::kTrue || id == keyword::kFalse) {
    AppendText(state, id == keyword::kTrue ? "1" : "0", 1);
    return;
  }
  if (id != token::kString) {
    if (id != token::kEmpty) AppendToken(state, name);
    return;
  }
  char text[kExpressionTextSize];
  if (state.parser->CopyStringLiteral(TokenWord(state, name), TokenLength(state, name), text, sizeof text) != 1) {
    return;
  }
  AppendText(state, text, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace

int32_t ParseNameConst(ExprParseState& state, TokenRange& range, uint8_t& resultKind) {
  const int32_t word = range.first;
  Shape shape;
  int32_t at = 0;
  if (int32_t rc = ReadShape(state, word, range.end, shape, at); rc != kOk) return FailAt(state, rc, at);
  AppendTokenRun(state, word, shape.close);
  if (int32_t rc = OpenCall(state, function_code::kNameConst, word, 2); rc != kOk) return rc;
  uint8_t binary = 0;
  if (int32_t rc = ParseNestedArgument(state, shape.name, shape.name + 1, binary); rc != kOk) return rc;
  if (int32_t rc = ParseNestedArgument(state, shape.name + 2, shape.close, binary); rc != kOk) return rc;
  return CloseCall(state, range, shape.close, resultKind);
}

bool SetNameConstHeading(ExprParseState& state, const TokenRange& range, int32_t keptLength) {
  const int32_t word = range.first;
  if (word >= range.end || !TokenIs(state, word, "NAME_CONST")) return false;
  Shape shape;
  int32_t at = 0;
  if (ReadShape(state, word, range.end, shape, at) != kOk || shape.close != range.end - 1) return false;
  state.text_length = keptLength;
  state.text[keptLength < kExpressionTextSize ? keptLength : kExpressionTextSize - 1] = '\0';
  WriteHeading(state, shape.name);
  return true;
}

}  // namespace trelun
