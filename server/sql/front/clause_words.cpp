// The alias tests of the select-list parser, and literal conversion.
#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/literal_charset.h"
#include "core/session/service_bson.h"
#include "server/sql/front/clause_helpers.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

// Keyword ids from here on are words after the table's first keywords.
constexpr KeywordID kFirstLateKeyword = 146;
constexpr KeywordID kCaseKeyword = 450;
constexpr KeywordID kEndKeyword = 511;

}  // namespace

int32_t EndsWithIntervalUnit(ServerSqlParser& parser, TokenList& tokens, int32_t end) {
  if (end <= 0 || end > tokens.count) return 0;
  if (parser.GetTokenID(tokens, end - 1) < kFirstLateKeyword) return 0;
  int32_t depth = 0;
  for (int32_t i = end - 2; i >= 0; --i) {
    const KeywordID id = parser.GetTokenID(tokens, i);
    if (id == token::kCloseParen) ++depth;
    if (id == token::kOpenParen) --depth;
    if (depth != 0) continue;
    if (id == keyword::kInterval) return 1;
    // NULL, TRUE and FALSE are values an interval may hold (INTERVAL NULL DAY).
    const bool value = id == keyword::kNull || id == keyword::kTrue || id == keyword::kFalse;
    if (id >= kFirstLateKeyword && !value) return 0;
  }
  return 0;
}

int32_t EndsWithCaseEnd(ServerSqlParser& parser, TokenList& tokens, int32_t end) {
  if (end <= 0 || end > tokens.count || parser.GetTokenID(tokens, end - 1) != kEndKeyword) return 0;
  int32_t depth = 0;
  // ENDs met walking back close inner CASEs (CASE WHEN a THEN CASE b END END).
  int32_t inner = 0;
  for (int32_t i = end - 2; i >= 0; --i) {
    const KeywordID id = parser.GetTokenID(tokens, i);
    if (id == token::kCloseParen) ++depth;
    if (id == token::kOpenParen) --depth;
    if (depth != 0) continue;
    if (id == kEndKeyword) ++inner;
    if (id != kCaseKeyword) continue;
    if (inner == 0) return 1;
    --inner;
  }
  return 0;
}

int32_t ConvertLiteralToUtf8(ExprParseState& state, TokenList& tokens, int32_t index) {
  if (state.parser == nullptr || state.arena == nullptr || index < 0 || index >= tokens.count) return kNullArgument;
  LiteralToken token{tokens.words[index], tokens.lengths[index], static_cast<uint8_t>(tokens.kinds[index])};
  if (int32_t code = ConvertLiteralCharset(state.parser->Collation(), &token, &state.arena->ScratchPool());
      code != kOk) {
    return code;
  }
  tokens.words[index] = const_cast<char*>(token.text);
  tokens.lengths[index] = token.length;
  return kOk;
}

}  // namespace trelun
