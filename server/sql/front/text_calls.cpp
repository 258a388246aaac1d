#include "server/sql/front/text_calls.h"

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/front/call_steps.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/function_calls.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

constexpr int32_t kMostParts = 3;

enum TrimMode : int32_t { kTrimLeading = 1, kTrimTrailing = 2, kTrimBoth = 3 };

// The separators of a call's parts outside parentheses: "," and the words
// given, in order.
struct Parts {
  int32_t at[kMostParts + 1];
  int32_t count = 0;
};

bool IsSeparator(ExprParseState& state, int32_t i, bool substring) {
  if (TokenId(state, i) == token::kComma) return substring;
  return TokenIs(state, i, "FROM") || (substring && TokenIs(state, i, "FOR"));
}

// Finds the separators between first and close; false beyond kMostParts.
bool SplitParts(ExprParseState& state, int32_t first, int32_t close, bool substring, Parts& parts) {
  int32_t depth = 0;
  for (int32_t i = first; i < close; ++i) {
    const KeywordID id = TokenId(state, i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen) --depth;
    if (depth != 0 || !IsSeparator(state, i, substring)) continue;
    if (parts.count == kMostParts) return false;
    parts.at[parts.count++] = i;
  }
  return true;
}

int32_t Part(ExprParseState& state, int32_t first, int32_t end) {
  if (first >= end) return FailAt(state, kExpectedExpression, first);
  uint8_t binary = 0;
  return ParseNestedArgument(state, first, end, binary);
}

int32_t ParseSubstring(ExprParseState& state, int32_t word, int32_t close) {
  Parts parts;
  if (!SplitParts(state, word + 2, close, true, parts) || parts.count == 0) {
    return FailAt(state, kFunctionArgumentCount, word);
  }
  // One "," or FROM; two ","; or FROM then FOR.
  const bool from = TokenIs(state, parts.at[0], "FROM");
  const bool comma = TokenId(state, parts.at[0]) == token::kComma;
  if (!from && !comma) return FailAt(state, kFunctionError, parts.at[0]);
  if (parts.count == 2) {
    const bool second_fits = from ? TokenIs(state, parts.at[1], "FOR") : TokenId(state, parts.at[1]) == token::kComma;
    if (!second_fits) return FailAt(state, kFunctionError, parts.at[1]);
  }
  if (parts.count > 2) return FailAt(state, kFunctionArgumentCount, parts.at[2]);
  if (int32_t rc = OpenCall(state, function_code::kSubstring, word, 3); rc != kOk) return rc;
  if (int32_t rc = Part(state, word + 2, parts.at[0]); rc != kOk) return rc;
  const int32_t position_end = parts.count == 2 ? parts.at[1] : close;
  if (int32_t rc = Part(state, parts.at[0] + 1, position_end); rc != kOk) return rc;
  if (parts.count == 2) return Part(state, parts.at[1] + 1, close);
  return PushOmittedArgument(state);
}

int32_t ParseTrim(ExprParseState& state, uint8_t code, int32_t word, int32_t close) {
  int32_t first = word + 2;
  int32_t mode = kTrimBoth;
  if (first < close && TokenIs(state, first, "LEADING")) mode = kTrimLeading;
  if (first < close && TokenIs(state, first, "TRAILING")) mode = kTrimTrailing;
  if (first < close && (mode != kTrimBoth || TokenIs(state, first, "BOTH"))) ++first;
  Parts parts;
  if (!SplitParts(state, first, close, false, parts) || parts.count > 1) {
    return FailAt(state, kFunctionArgumentCount, word);
  }
  // A word without FROM: TRIM(LEADING s) is no call.
  if (first != word + 2 && parts.count == 0) return FailAt(state, kFunctionError, first);
  if (int32_t rc = OpenCall(state, code, word, 3); rc != kOk) return rc;
  uint32_t constant = 0;
  if (int32_t rc = StoreConstant(state, IntCell(mode), constant); rc != kOk) return rc;
  if (int32_t rc = QueueStep(state, kStepOperand, constant); rc != kOk) return rc;
  const bool removes = parts.count == 1 && parts.at[0] > first;
  if (removes) {
    if (int32_t rc = Part(state, first, parts.at[0]); rc != kOk) return rc;
  } else if (int32_t rc = PushOmittedArgument(state); rc != kOk) {
    return rc;
  }
  return Part(state, parts.count == 1 ? parts.at[0] + 1 : first, close);
}

}  // namespace

int32_t ParseTextCall(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind) {
  const int32_t word = range.first;
  if (word + 1 >= range.end || TokenId(state, word + 1) != token::kOpenParen) {
    return FailAt(state, kFunctionError, word + 1);
  }
  const int32_t close = FindClosingParen(state, word + 2);
  if (close == 0 || close >= range.end) return FailAt(state, kFunctionError, word);
  const int32_t rc =
      code == function_code::kSubstring ? ParseSubstring(state, word, close) : ParseTrim(state, code, word, close);
  if (rc != kOk) return rc;
  AppendTokenRun(state, word, close);
  if (int32_t unwound = Unwind(state); unwound != kOk) return unwound;
  resultKind = kCallResultValue;
  range.end = close;
  return kOk;
}

}  // namespace trelun
