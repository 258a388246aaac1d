#include "server/sql/front/date_calls.h"

#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/front/call_steps.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/function_calls.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {


constexpr const char* kUnitWords[] = {
    nullptr,       "MICROSECOND",     "FRAC_SECOND",        "SECOND",          "MINUTE",
    "HOUR",        "DAY",             "WEEK",               "MONTH",           "QUARTER",
    "YEAR",        "SECOND_MICROSECOND", "MINUTE_MICROSECOND", "MINUTE_SECOND", "HOUR_MICROSECOND",
    "HOUR_SECOND", "HOUR_MINUTE",     "DAY_MICROSECOND",    "DAY_SECOND",      "DAY_MINUTE",
    "DAY_HOUR",    "YEAR_MONTH",
};
constexpr uint8_t kLastSimpleUnit = kUnitYear;
// Room for the text of a typed literal: no date or time text is longer.
constexpr size_t kLongestTemporalText = 64;

bool Is(ExprParseState& state, int32_t i, KeywordID id) {
  return i >= 0 && i < TokenCount(state) && TokenId(state, i) == id;
}

// The ")" of a call whose "(" follows `word`; 0 when the call has none
// inside the range.
int32_t CallClose(ExprParseState& state, const TokenRange& range, int32_t word) {
  if (!Is(state, word + 1, token::kOpenParen)) return 0;
  const int32_t close = FindClosingParen(state, word + 2);
  return close != 0 && close < range.end ? close : 0;
}

// Whether an INTERVAL operand stands where date arithmetic takes it: next
// to a + or -, or as the second argument of DATE_ADD, DATE_SUB, ADDDATE or
// SUBDATE.
bool IntervalIsPlaced(ExprParseState& state, int32_t word, int32_t unit) {
  const auto sign = [&](int32_t i) { return Is(state, i, token::kPlus) || Is(state, i, token::kMinus); };
  if (sign(unit + 1) || sign(word - 1)) return true;
  if (!Is(state, word - 1, token::kComma)) return false;
  int32_t depth = 0;
  for (int32_t i = word - 2; i >= 0; --i) {
    if (Is(state, i, token::kCloseParen)) ++depth;
    if (!Is(state, i, token::kOpenParen)) continue;
    if (depth-- != 0) continue;
    return i > 0 && (TokenIs(state, i - 1, "DATE_ADD") || TokenIs(state, i - 1, "DATE_SUB") ||
                     TokenIs(state, i - 1, "ADDDATE") || TokenIs(state, i - 1, "SUBDATE"));
  }
  return false;
}

int32_t ParseIntervalOperand(ExprParseState& state, TokenRange& range, uint8_t& resultKind) {
  const int32_t word = range.first;
  int32_t depth = 0;
  int32_t unit_at = 0;
  for (int32_t i = word + 1; i < range.end && unit_at == 0; ++i) {
    if (Is(state, i, token::kOpenParen)) ++depth;
    if (Is(state, i, token::kCloseParen) && --depth < 0) return FailAt(state, kFunctionError, i);
    if (depth == 0 && i > word + 1 && IntervalUnitOf(state, i) != 0) unit_at = i;
  }
  if (unit_at == 0) return FailAt(state, kFunctionError, word);
  if (!IntervalIsPlaced(state, word, unit_at)) return FailAt(state, kTypeConversionRefused, word);
  AppendTokenRun(state, word, unit_at);
  // The unit goes into the sub-code too: the binder types `d + INTERVAL`
  // by it before any row.
  const uint8_t unit = IntervalUnitOf(state, unit_at);
  if (int32_t rc = OpenCall(state, function_code::kInterval, word, 2, unit); rc != kOk) return rc;
  uint8_t binary = 0;
  if (int32_t rc = ParseNestedArgument(state, word + 1, unit_at, binary); rc != kOk) return rc;
  if (int32_t rc = PushInt(state, unit); rc != kOk) return rc;
  return CloseCall(state, range, unit_at, resultKind);
}

int32_t ParseExtract(ExprParseState& state, TokenRange& range, uint8_t& resultKind) {
  const int32_t word = range.first;
  const int32_t close = CallClose(state, range, word);
  if (close == 0) return FailAt(state, kFunctionError, word);
  const int32_t unit = word + 2;
  const uint8_t number = unit < close ? IntervalUnitOf(state, unit) : 0;
  if (number == 0 || number == kUnitFracSecond) return FailAt(state, kExpectedString, unit);
  if (unit + 1 >= close || !TokenIs(state, unit + 1, "FROM")) return FailAt(state, kExpectedString, unit + 1);
  AppendTokenRun(state, word, close);
  if (int32_t rc = OpenCall(state, function_code::kExtract, word, 2); rc != kOk) return rc;
  if (int32_t rc = PushText(state, kUnitWords[number]); rc != kOk) return rc;
  uint8_t binary = 0;
  if (int32_t rc = ParseNestedArgument(state, unit + 2, close, binary); rc != kOk) return rc;
  return CloseCall(state, range, close, resultKind);
}

// The ","s that split the arguments between first and close, outside
// parentheses.
int32_t SplitArguments(ExprParseState& state, int32_t first, int32_t close, int32_t* commas, int32_t most) {
  int32_t count = 0;
  int32_t depth = 0;
  for (int32_t i = first; i < close; ++i) {
    if (Is(state, i, token::kOpenParen)) ++depth;
    if (Is(state, i, token::kCloseParen)) --depth;
    if (depth != 0 || !Is(state, i, token::kComma)) continue;
    if (count == most) return most + 1;
    commas[count++] = i;
  }
  return count;
}

int32_t ParseTimestampCall(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind) {
  const int32_t word = range.first;
  const int32_t close = CallClose(state, range, word);
  if (close == 0) return FailAt(state, kFunctionError, word);
  const uint8_t unit = IntervalUnitOf(state, word + 2);
  if (unit == 0 || unit > kLastSimpleUnit) return FailAt(state, kExpectedString, word + 2);
  int32_t commas[3];
  if (!Is(state, word + 3, token::kComma)) return FailAt(state, kFunctionError, word + 3);
  if (SplitArguments(state, word + 4, close, commas, 2) != 1) return FailAt(state, kFunctionArgumentCount, word);
  AppendTokenRun(state, word, close);
  const uint8_t sub_code = code == function_code::kTimestampAdd ? unit : 0;
  if (int32_t rc = OpenCall(state, code, word, 3, sub_code); rc != kOk) return rc;
  if (int32_t rc = PushInt(state, unit); rc != kOk) return rc;
  uint8_t binary = 0;
  if (int32_t rc = ParseNestedArgument(state, word + 4, commas[0], binary); rc != kOk) return rc;
  if (int32_t rc = ParseNestedArgument(state, commas[0] + 1, close, binary); rc != kOk) return rc;
  return CloseCall(state, range, close, resultKind);
}

int32_t ParseGetFormat(ExprParseState& state, TokenRange& range, uint8_t& resultKind) {
  const int32_t word = range.first;
  const int32_t close = CallClose(state, range, word);
  if (close == 0) return FailAt(state, kFunctionError, word);
  const int32_t kind = word + 2;
  ValueType type = ValueType::None;
  if (TokenIs(state, kind, "DATE")) type = ValueType::Date;
  if (TokenIs(state, kind, "TIME")) type = ValueType::Time;
  if (TokenIs(state, kind, "DATETIME") || TokenIs(state, kind, "TIMESTAMP")) type = ValueType::DateTime;
  if (type == ValueType::None) return FailAt(state, kTypeConversionRefused, kind);
  if (!Is(state, kind + 1, token::kComma)) return FailAt(state, kExpectedString, kind + 1);
  if (kind + 2 >= close) return FailAt(state, kExpectedExpression, kind + 2);
  AppendTokenRun(state, word, close);
  if (int32_t rc = OpenCall(state, function_code::kGetFormat, word, 2); rc != kOk) return rc;
  if (int32_t rc = PushInt(state, static_cast<int32_t>(type)); rc != kOk) return rc;
  uint8_t binary = 0;
  if (int32_t rc = ParseNestedArgument(state, kind + 2, close, binary); rc != kOk) return rc;
  return CloseCall(state, range, close, resultKind);
}

// DATE 'text', TIME 'text', TIMESTAMP 'text': the one-argument call, tried
// here first so that a text that is no value fails the statement.
int32_t ParseTypedLiteral(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind) {
  const int32_t word = range.first;
  const int32_t text = word + 1;
  if (text >= range.end || TokenId(state, text) != token::kString) return FailAt(state, kTypeConversionRefused, text);
  char value[kLongestTemporalText];
  if (state.parser->CopyStringLiteral(TokenWord(state, text), TokenLength(state, text), value, sizeof value) != 1) {
    return FailAt(state, kIncorrectTemporalLiteral, text);
  }
  const auto length = static_cast<int32_t>(std::strlen(value));
  ValueCell argument{};
  argument.type = ValueType::Varchar;
  argument.StoreText(value);
  argument.length = static_cast<uint32_t>(length) + 1;
  ValueCell tried{};
  const FunctionArgList one{1, 0, 0, 0};
  if (CallFunction(state.arena->ScratchPool(), nullptr, code, one, &argument, tried) != kOk ||
      tried.type == ValueType::Null) {
    return FailAt(state, kIncorrectTemporalLiteral, text);
  }
  AppendTokenRun(state, word, text);
  if (int32_t rc = OpenCall(state, code, word, 1); rc != kOk) return rc;
  if (int32_t rc = PushText(state, std::string_view(value, static_cast<size_t>(length))); rc != kOk) return rc;
  return CloseCall(state, range, text, resultKind);
}

}  // namespace

uint8_t IntervalUnitOf(const ExprParseState& state, int32_t index) {
  for (uint8_t unit = 1; unit < std::size(kUnitWords); ++unit) {
    if (TokenIs(state, index, kUnitWords[unit])) return unit;
  }
  return 0;
}

uint8_t MovedUnitOfCall(ExprParseState& state, int32_t first, int32_t close) {
  int32_t comma[1];
  if (SplitArguments(state, first, close, comma, 1) != 1) return 0;
  // ADDDATE(d, n), and INTERVAL(...) the function: a day count.
  const uint8_t unit = TokenIs(state, comma[0] + 1, "INTERVAL") ? IntervalUnitOf(state, close - 1) : 0;
  return unit != 0 ? unit : kUnitDay;
}

bool IsDateCall(uint8_t code) {
  namespace fc = function_code;
  return code == fc::kInterval || code == fc::kExtract || code == fc::kTimestampAdd || code == fc::kTimestampDiff ||
         code == fc::kGetFormat || code == fc::kDate || code == fc::kTime || code == fc::kTimestamp;
}

int32_t ParseDateCall(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind) {
  switch (code) {
    case function_code::kInterval: return ParseIntervalOperand(state, range, resultKind);
    case function_code::kExtract: return ParseExtract(state, range, resultKind);
    case function_code::kTimestampAdd:
    case function_code::kTimestampDiff: return ParseTimestampCall(state, range, code, resultKind);
    case function_code::kGetFormat: return ParseGetFormat(state, range, resultKind);
    default: return ParseTypedLiteral(state, range, code, resultKind);
  }
}

}  // namespace trelun
