#include "server/sql/front/cast_call.h"

#include <charconv>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/session/cast_target.h"
#include "core/values/cell/fresh_cells.h"
#include "platform/charset.h"
#include "server/sql/front/call_steps.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/function_calls.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {


struct TypeWord {
  const char* word;
  uint8_t type;
};

constexpr TypeWord kPlainTypes[] = {
    {"DATE", static_cast<uint8_t>(ValueType::Date)},
    {"TIME", static_cast<uint8_t>(ValueType::Time)},
    {"DATETIME", static_cast<uint8_t>(ValueType::DateTime)},
    {"JSON", static_cast<uint8_t>(ValueType::Json)},
};

std::string_view Word(const ExprParseState& state, int32_t i) {
  return {TokenWord(state, i), static_cast<size_t>(TokenLength(state, i))};
}

bool ReadCount(const ExprParseState& state, int32_t i, uint32_t& value) {
  const std::string_view w = Word(state, i);
  const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
  return error == std::errc() && end == w.data() + w.size();
}


// Reads the type clause from `at`; `last` receives its last token.
class TypeClauseReader {
 public:
  TypeClauseReader(ExprParseState& state, int32_t end) : state_(state), end_(end) {}

  int32_t Read(int32_t at, bool using_set, CastTarget& target, int32_t& last) {
    if (at >= end_) return FailAt(state_, kFunctionError, at);
    last = at;
    if (using_set) return SetOnly(at, target);
    for (const TypeWord& w : kPlainTypes) {
      if (TokenIs(state_, at, w.word)) {
        target.type = w.type;
        return w.type == static_cast<uint8_t>(ValueType::DateTime) ? FractionDigits(at, target, last) : kOk;
      }
    }
    if (TokenIs(state_, at, "SIGNED") || TokenIs(state_, at, "UNSIGNED")) {
      target.type = TokenIs(state_, at, "SIGNED") ? kCastSigned : kCastUnsigned;
      if (at + 1 < end_ && (TokenIs(state_, at + 1, "INT") || TokenIs(state_, at + 1, "INTEGER"))) last = at + 1;
      return kOk;
    }
    if (TokenIs(state_, at, "CHAR") || TokenIs(state_, at, "VARCHAR") || TokenIs(state_, at, "NCHAR")) {
      target.type = static_cast<uint8_t>(ValueType::Varchar);
      int32_t code = Length(at, target, last);
      return code != kOk ? code : CharsetClause(last, target, last);
    }
    if (TokenIs(state_, at, "BINARY")) {
      target.type = static_cast<uint8_t>(ValueType::Blob);
      return Length(at, target, last);
    }
    if (TokenIs(state_, at, "DECIMAL") || TokenIs(state_, at, "DEC") || TokenIs(state_, at, "NUMERIC")) {
      target.type = static_cast<uint8_t>(ValueType::Decimal);
      return Figures(at, target, last);
    }
    return FailAt(state_, kFunctionError, at);
  }

 private:
  bool Is(int32_t i, KeywordID id) const { return i < end_ && TokenId(state_, i) == id; }

  // CONVERT(e USING set): a text in the set, or bytes for BINARY.
  int32_t SetOnly(int32_t at, CastTarget& target) {
    uint8_t byte = 0;
    if (!CastCharsetByte(Word(state_, at), true, byte)) return FailAt(state_, kUnknownCharacterSet, at);
    target.type = static_cast<uint8_t>(byte == kCastCharsetBinary ? ValueType::Blob : ValueType::Varchar);
    target.detail = byte == kCastCharsetBinary ? kCastCharsetNone : byte;
    return kOk;
  }

  // An optional "(" n ")" after the word at `at`.
  int32_t Length(int32_t at, CastTarget& target, int32_t& last) {
    if (!Is(at + 1, token::kOpenParen)) return kOk;
    uint32_t n = 0;
    if (at + 3 >= end_ || !ReadCount(state_, at + 2, n) || !Is(at + 3, token::kCloseParen)) {
      return FailAt(state_, kFunctionError, at + 1);
    }
    target.extent = static_cast<uint16_t>(n > kCastLongestCut ? 0 : n + 1);
    last = at + 3;
    return kOk;
  }

  // DATETIME(n): the fraction digits the value keeps, at most 6.
  int32_t FractionDigits(int32_t at, CastTarget& target, int32_t& last) {
    if (!Is(at + 1, token::kOpenParen)) return kOk;
    uint32_t n = 0;
    if (at + 3 >= end_ || !ReadCount(state_, at + 2, n) || !Is(at + 3, token::kCloseParen)) {
      return FailAt(state_, kFunctionError, at + 1);
    }
    if (n > kCastMostFractionDigits) return FailAt(state_, kTooBigPrecision, at + 2);
    target.detail = static_cast<uint8_t>(n);
    last = at + 3;
    return kOk;
  }

  // An optional CHARACTER SET set or CHARSET set after `after`.
  int32_t CharsetClause(int32_t after, CastTarget& target, int32_t& last) {
    int32_t name = 0;
    if (after + 1 < end_ && TokenIs(state_, after + 1, "CHARSET")) {
      name = after + 2;
    } else if (after + 1 < end_ && TokenIs(state_, after + 1, "CHARACTER")) {
      if (after + 2 >= end_ || !TokenIs(state_, after + 2, "SET")) return FailAt(state_, kFunctionError, after + 2);
      name = after + 3;
    } else {
      return kOk;
    }
    if (name >= end_) return FailAt(state_, kFunctionError, name);
    uint8_t byte = 0;
    if (!CastCharsetByte(Word(state_, name), false, byte)) return FailAt(state_, kUnknownCharacterSet, name);
    target.detail = byte;
    if (byte == kCastCharsetBinary) {
      target.type = static_cast<uint8_t>(ValueType::Blob);
      target.detail = kCastCharsetNone;
    }
    last = name;
    return kOk;
  }

  // DECIMAL alone is (10, 0); (p) is (p, 0); (p, s).
  int32_t Figures(int32_t at, CastTarget& target, int32_t& last) {
    target.detail = kCastDefaultPrecision;
    target.extent = 0;
    if (!Is(at + 1, token::kOpenParen)) return kOk;
    uint32_t figures[2] = {0, 0};
    int32_t count = 0;
    int32_t i = at + 2;
    for (;; ++i) {
      if (i >= end_) return FailAt(state_, kExpectedExpression, i);
      if (Is(i, token::kCloseParen)) break;
      if (count == 2) return FailAt(state_, kExpectedExpression, i);
      if (count == 1 && !Is(i++, token::kComma)) return FailAt(state_, kExpectedNumber, i - 1);
      if (i >= end_ || !ReadCount(state_, i, figures[count])) return FailAt(state_, kExpectedNumber, i);
      ++count;
    }
    if (count == 0) return FailAt(state_, kExpectedNumber, i);
    // The scale is checked first, as MySQL does: DECIMAL(40,31) is a scale error.
    if (figures[1] > kCastMostScale) return FailAt(state_, kTooBigScale, at + 4);
    if (figures[0] > kCastMostPrecision || figures[0] == 0) return FailAt(state_, kTooBigDecimalPrecision, at + 2);
    if (figures[1] > figures[0]) return FailAt(state_, kScaleAbovePrecision, at + 4);
    target.detail = static_cast<uint8_t>(figures[0]);
    target.extent = static_cast<uint16_t>(figures[1]);
    last = i;
    return kOk;
  }

  ExprParseState& state_;
  int32_t end_;
};

// The token that ends e: AS for CAST, "," or USING for CONVERT, outside
// parentheses; 0 when there is none.
int32_t FindSplit(ExprParseState& state, int32_t first, int32_t close, bool cast) {
  int32_t depth = 0;
  for (int32_t i = first; i < close; ++i) {
    const KeywordID id = TokenId(state, i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen) --depth;
    if (depth != 0) continue;
    if (cast ? TokenIs(state, i, "AS") : (id == token::kComma || TokenIs(state, i, "USING"))) return i;
  }
  return 0;
}

}  // namespace

int32_t ParseCastCall(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind) {
  const int32_t word = range.first;
  const bool cast = code == function_code::kCast;
  if (word + 1 >= range.end || TokenId(state, word + 1) != token::kOpenParen) {
    return FailAt(state, kFunctionError, word + 1);
  }
  const int32_t close = FindClosingParen(state, word + 2);
  if (close == 0 || close >= range.end) return FailAt(state, kFunctionError, word);
  const int32_t split = FindSplit(state, word + 2, close, cast);
  if (split == 0 || split == word + 2) return FailAt(state, split == 0 ? kFunctionError : kExpectedExpression, word);
  CastTarget target{};
  int32_t last = 0;
  TypeClauseReader reader(state, close);
  if (int32_t rc = reader.Read(split + 1, TokenIs(state, split, "USING"), target, last); rc != kOk) return rc;
  if (last + 1 != close) return FailAt(state, kFunctionError, last + 1);

  AppendTokenRun(state, word, close);
  OperatorStep function = FunctionStep(state, code, word);
  function.count = 2;
  function.sub_code = target.type;  // the declared type follows the target
  if (int32_t rc = PushOperator(state, function); rc != kOk) return rc;
  if (int32_t rc = PushOperator(state, MakeOperatorStep(kLeftParenthesisCode)); rc != kOk) return rc;
  uint8_t binary = 0;
  if (int32_t rc = ParseNestedArgument(state, word + 2, split, binary); rc != kOk) return rc;
  uint32_t constant = 0;
  if (int32_t rc = StoreConstant(state, IntCell(PackCastTarget(target)), constant); rc != kOk) return rc;
  if (int32_t rc = QueueStep(state, kStepOperand, constant); rc != kOk) return rc;
  if (int32_t rc = Unwind(state); rc != kOk) return rc;
  resultKind = kCallResultValue;
  range.end = close;
  return kOk;
}

bool CastCharsetByte(std::string_view name, bool alone, uint8_t& byte) {
  platform::Charset charset{};
  if (!platform::CharsetFromName(name, &charset)) return false;
  switch (charset) {
    case platform::Charset::kUtf8: byte = kCastCharsetNone; break;
    case platform::Charset::kBinary: byte = kCastCharsetBinary; break;
    case platform::Charset::kGbk: byte = kCastCharsetGbk; break;
    case platform::Charset::kGb2312: byte = alone ? kCastCharsetGb2312 : kCastCharsetGbk; break;
    case platform::Charset::kGb18030: byte = alone ? kCastCharsetGb18030 : kCastCharsetGbk; break;
    case platform::Charset::kLatin1: byte = kCastCharsetLatin1; break;
  }
  return true;
}

}  // namespace trelun
