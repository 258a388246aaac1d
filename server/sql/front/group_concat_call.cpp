#include "server/sql/front/group_concat_call.h"

#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/front/call_steps.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_sql.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

// The expressions a call takes: its argument count (n + 4) fits the byte
// of the argument list with room to spare.
constexpr int32_t kMostExpressions = 200;
// Room for the separator text and its zero byte.
constexpr int32_t kSeparatorRoom = 1024;

enum Direction : int32_t { kNoDirection = 0, kAscending = 1, kDescending = 2 };

// Where the parts of one call are.
struct Layout {
  int32_t distinct = 0;
  int32_t starts[kMostExpressions + 1] = {};  // expression k: starts[k] .. ends[k] - 1
  int32_t ends[kMostExpressions] = {};
  int32_t count = 0;
  int32_t key = 0;  // first token of the key, 0 without ORDER BY
  int32_t key_end = 0;
  int32_t direction = kNoDirection;
  int32_t separator = 0;  // the quoted text, 0 for the default
  int32_t close = 0;
};

KeywordID IdAt(ExprParseState& state, int32_t i, int32_t end) { return i < end ? TokenId(state, i) : token::kEnd; }

// Ends the expression that runs up to `at`; 515 when it is empty, 532 past
// the most the call takes.
int32_t EndExpression(ExprParseState& state, Layout& layout, int32_t at) {
  if (at == layout.starts[layout.count]) return FailAt(state, kExpectedExpression, at);
  if (layout.count == kMostExpressions) return FailAt(state, kFunctionArgumentCount, at);
  layout.ends[layout.count++] = at;
  layout.starts[layout.count] = at + 1;
  return kOk;
}

// The index of the first token from `first` at depth 0 that is ORDER,
// SEPARATOR, "," or the call's ")" (for the key also ASC and DESC); `end`
// when there is none.
int32_t NextStop(ExprParseState& state, int32_t first, int32_t end, bool key) {
  int32_t depth = 0;
  for (int32_t i = first; i < end; ++i) {
    const KeywordID id = TokenId(state, i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen && depth-- == 0) return i;
    if (depth != 0) continue;
    if (id == token::kComma || TokenIs(state, i, "ORDER") || TokenIs(state, i, "SEPARATOR")) return i;
    if (key && (TokenIs(state, i, "ASC") || TokenIs(state, i, "DESC"))) return i;
  }
  return end;
}

// ORDER BY key [ASC | DESC] at `order`; `at` receives the token after it.
int32_t ReadOrder(ExprParseState& state, int32_t order, int32_t end, Layout& layout, int32_t& at) {
  if (!TokenIs(state, order + 1, "BY")) return FailAt(state, kFunctionError, order + 1);
  layout.key = order + 2;
  layout.key_end = NextStop(state, layout.key, end, true);
  if (layout.key_end == layout.key) return FailAt(state, kExpectedExpression, layout.key);
  at = layout.key_end;
  layout.direction = kAscending;
  if (TokenIs(state, at, "ASC") || TokenIs(state, at, "DESC")) {
    layout.direction = TokenIs(state, at, "ASC") ? kAscending : kDescending;
    ++at;
  }
  // A second key, or anything but the separator or ")" after the first.
  const KeywordID next = IdAt(state, at, end);
  if (next != token::kCloseParen && !TokenIs(state, at, "SEPARATOR")) return FailAt(state, kFunctionError, at);
  return kOk;
}

// [SEPARATOR 'text'] ")" from `at`.
int32_t ReadSeparator(ExprParseState& state, int32_t at, int32_t end, Layout& layout) {
  if (TokenIs(state, at, "SEPARATOR")) {
    const KeywordID text = IdAt(state, ++at, end);
    if (text != token::kString && text != token::kEmpty) return FailAt(state, kFunctionError, at);
    layout.separator = at++;
  }
  if (IdAt(state, at, end) != token::kCloseParen) return FailAt(state, kFunctionError, at);
  layout.close = at;
  return kOk;
}

int32_t ReadLayout(ExprParseState& state, const TokenRange& range, Layout& layout) {
  const int32_t word = range.first;
  if (IdAt(state, word + 1, range.end) != token::kOpenParen) return FailAt(state, kFunctionError, word + 1);
  int32_t at = word + 2;
  if (TokenIs(state, at, "DISTINCT")) {
    layout.distinct = 1;
    ++at;
  }
  layout.starts[0] = at;
  for (;;) {
    const int32_t stop = NextStop(state, layout.starts[layout.count], range.end, false);
    if (stop >= range.end) return FailAt(state, kFunctionError, word);
    if (int32_t rc = EndExpression(state, layout, stop); rc != kOk) return rc;
    at = stop;
    if (TokenId(state, stop) != token::kComma) break;
  }
  if (TokenIs(state, at, "ORDER")) {
    if (int32_t rc = ReadOrder(state, at, range.end, layout, at); rc != kOk) return rc;
  }
  return ReadSeparator(state, at, range.end, layout);
}

int32_t PushSeparator(ExprParseState& state, const Layout& layout) {
  if (layout.separator == 0) return PushText(state, ",");
  char text[kSeparatorRoom] = {};
  if (TokenId(state, layout.separator) == token::kString &&
      state.parser->CopyStringLiteral(TokenWord(state, layout.separator), TokenLength(state, layout.separator), text,
                                      kSeparatorRoom) != 1) {
    return FailAt(state, kFunctionError, layout.separator);
  }
  return PushText(state, std::string_view(text, std::strlen(text)));
}

}  // namespace

int32_t ParseGroupConcat(ExprParseState& state, TokenRange& range, uint8_t& resultKind) {
  const int32_t word = range.first;
  Layout layout;
  if (int32_t rc = ReadLayout(state, range, layout); rc != kOk) return rc;
  AppendTokenRun(state, word, layout.close);
  const auto count = static_cast<uint8_t>(layout.count + 4);
  if (int32_t rc = OpenCall(state, function_code::kGroupConcat, word, count); rc != kOk) return rc;
  if (int32_t rc = PushInt(state, layout.distinct); rc != kOk) return rc;
  if (int32_t rc = PushInt(state, layout.direction); rc != kOk) return rc;
  uint8_t binary = 0;
  if (layout.key != 0) {
    if (int32_t rc = ParseNestedArgument(state, layout.key, layout.key_end, binary); rc != kOk) return rc;
  } else if (int32_t rc = PushEmptyConstant(state, ValueType::Varchar, 25, 1); rc != kOk) {
    return rc;
  }
  if (int32_t rc = PushSeparator(state, layout); rc != kOk) return rc;
  for (int32_t k = 0; k < layout.count; ++k) {
    if (int32_t rc = ParseNestedArgument(state, layout.starts[k], layout.ends[k], binary); rc != kOk) return rc;
  }
  return CloseCall(state, range, layout.close, resultKind);
}

}  // namespace trelun
