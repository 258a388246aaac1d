// CAST(e AS type) and CONVERT(e, type) of the client: the target type is
// one word (SIGNED and UNSIGNED may name INT after them), written as the
// server's cast reader writes it: the call's sub-code is the target type
// and its second argument the packed target, an INT constant. Lengths,
// precisions, character sets and CONVERT ... USING are not read by the
// client (517 and 99).
#include "client/parser/expression_state.h"
#include "client/parser/parse_sql.h"
#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/session/cast_target.h"
#include "core/session/constant_record.h"
#include "core/values/cell/fresh_cells.h"

namespace trelun::client {
namespace {

constexpr uint8_t kConvertCode = 173;
constexpr uint8_t kCastCode = 174;

struct TypeWord {
  const char* word;
  uint8_t type;
};
constexpr TypeWord kTypeWords[] = {
    {"DATE", static_cast<uint8_t>(ValueType::Date)},
    {"TIME", static_cast<uint8_t>(ValueType::Time)},
    {"DATETIME", static_cast<uint8_t>(ValueType::DateTime)},
    {"JSON", static_cast<uint8_t>(ValueType::Json)},
    {"SIGNED", kCastSigned},
    {"UNSIGNED", kCastUnsigned},
    {"CHAR", static_cast<uint8_t>(ValueType::Varchar)},
    {"VARCHAR", static_cast<uint8_t>(ValueType::Varchar)},
    {"NCHAR", static_cast<uint8_t>(ValueType::Varchar)},
    {"BINARY", static_cast<uint8_t>(ValueType::Blob)},
    {"DECIMAL", static_cast<uint8_t>(ValueType::Decimal)},
    {"DEC", static_cast<uint8_t>(ValueType::Decimal)},
    {"NUMERIC", static_cast<uint8_t>(ValueType::Decimal)},
};

// The word that ends e: AS for CAST, "," or USING for CONVERT, outside
// parentheses; 0 when there is none.
int32_t FindSplit(ExpressionState& s, int32_t first, int32_t close, bool cast) {
  int32_t depth = 0;
  for (int32_t i = first; i < close; ++i) {
    const KeywordID id = s.Id(i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen) --depth;
    if (depth != 0) continue;
    if (cast ? s.WordIs(i, "AS") : (id == token::kComma || s.WordIs(i, "USING"))) return i;
  }
  return 0;
}

// The type at `at`; `last` receives its last word.
int32_t ReadTarget(ExpressionState& s, int32_t at, int32_t close, CastTarget& target, int32_t& last) {
  if (at >= close) return s.Fail(kFunctionError, at);
  last = at;
  for (const TypeWord& w : kTypeWords) {
    if (!s.WordIs(at, w.word)) continue;
    target.type = w.type;
    if (w.type == static_cast<uint8_t>(ValueType::Decimal)) target.detail = kCastDefaultPrecision;
    const bool integer = w.type == kCastSigned || w.type == kCastUnsigned;
    if (integer && at + 1 < close && (s.WordIs(at + 1, "INT") || s.WordIs(at + 1, "INTEGER"))) last = at + 1;
    return kOk;
  }
  return s.Fail(kFunctionError, at);
}

}  // namespace

bool IsCastCode(uint8_t code) { return code == kConvertCode || code == kCastCode; }

int32_t ParseClientCast(ExpressionState& s, int32_t word, int32_t end, uint8_t code, int32_t& last) {
  const bool cast = code == kCastCode;
  if (word + 1 >= end || s.Id(word + 1) != token::kOpenParen) return s.Fail(kFunctionError, word + 1);
  const int32_t close = ClosingParenOf(s, word + 2);
  if (close == 0 || close >= end) return s.Fail(kFunctionError, word);
  const int32_t split = FindSplit(s, word + 2, close, cast);
  if (split == 0 || split == word + 2) return s.Fail(split == 0 ? kFunctionError : kExpectedExpression, word);
  if (s.WordIs(split, "USING")) return s.Fail(kUnderDevelopment, split);
  CastTarget target{};
  int32_t typeLast = 0;
  if (int32_t rc = ReadTarget(s, split + 1, close, target, typeLast); rc != kOk) return rc;
  // A length, precision or character set after the type.
  if (typeLast + 1 != close) return s.Fail(kFunctionError, typeLast + 1);
  if (int32_t rc = OpenClientCall(s, code, 2, target.type); rc != kOk) return rc;
  if (int32_t rc = ParseClientArgument(s, word + 2, split); rc != kOk) return rc;
  uint32_t constant = 0;
  if (int32_t rc = WriteConstantRecord(s.Parser().Document(), IntCell(PackCastTarget(target)), constant); rc != kOk) {
    return rc;
  }
  s.Queue(kItemOperand, constant);
  CloseClientCall(s, close, last);
  return kOk;
}

}  // namespace trelun::client
