#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/text/text_compare.h"
#include "core/values/cell/number_text.h"
#include "server/sql/ddl_parser/clause_helpers.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

constexpr int64_t kLimitMax = 2147483647;

bool IsInteger(const TokenList& tokens, int32_t i) {
  return GetNumericKind(std::string_view(tokens.words[i], static_cast<size_t>(tokens.lengths[i]))) ==
         kNumericInteger;
}

// A row count as written, held at the largest count a limit keeps.
int32_t CountValue(const TokenList& tokens, int32_t i) {
  int64_t value = 0;
  for (int32_t k = 0; k < tokens.lengths[i]; ++k) {
    const char c = tokens.words[i][k];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > kLimitMax) return static_cast<int32_t>(kLimitMax);
  }
  return static_cast<int32_t>(value);
}

int32_t ParsePart(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, int32_t& root) {
  root = 0;
  if (first >= end) return kSelectPagingError;
  ExprParseState state;
  StartExpressionState(state, *parser.arena, parser, tokens);
  TokenRange range{};
  range.first = first;
  range.end = end;
  const int32_t code = ParseSqlExpression(state, range, 0);
  if (code != kOk) parser.errorWord = state.error_position;
  root = static_cast<int32_t>(state.root);
  ExprParseState::Free(&state);
  return code;
}

}  // namespace

int32_t ParseLimit(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, LimitClause& limit) {
  if (first < 0 || first >= end || end > tokens.count) return kSelectPagingError;
  auto isOffset = [&](int32_t i) { return StrCompareNoCase(tokens.words[i], "OFFSET") == 0; };
  if (IsInteger(tokens, first)) {
    if (end - first == 1) {
      limit = LimitClause{kLimitConstants, 0, CountValue(tokens, first)};
      return kOk;
    }
    if (end - first == 3 && IsInteger(tokens, first + 2)) {
      if (parser.GetTokenID(tokens, first + 1) == token::kComma) {
        limit = LimitClause{kLimitConstants, CountValue(tokens, first), CountValue(tokens, first + 2)};
        return kOk;
      }
      if (isOffset(first + 1)) {
        limit = LimitClause{kLimitConstants, CountValue(tokens, first + 2), CountValue(tokens, first)};
        return kOk;
      }
    }
  }
  int32_t separator = -1;
  int32_t depth = 0;
  for (int32_t i = first; i < end; ++i) {
    const KeywordID id = parser.GetTokenID(tokens, i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen) --depth;
    if ((id == token::kComma && depth == 0) || isOffset(i)) {
      if (separator >= 0) {
        parser.errorWord = i;
        return kSelectPagingError;
      }
      separator = i;
    }
  }
  LimitClause result{kLimitExpressions, 0, 0};
  int32_t code = kOk;
  if (separator < 0) {
    code = ParsePart(parser, tokens, first, end, result.count);
  } else if (parser.GetTokenID(tokens, separator) == token::kComma) {
    code = ParsePart(parser, tokens, first, separator, result.offset);
    if (code == kOk) code = ParsePart(parser, tokens, separator + 1, end, result.count);
  } else {
    code = ParsePart(parser, tokens, first, separator, result.count);
    if (code == kOk) code = ParsePart(parser, tokens, separator + 1, end, result.offset);
  }
  if (code == kOk) limit = result;
  return code;
}

}  // namespace trelun
