#include "server/sql/front/help_statement.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/sql_mode.h"
#include "core/text/utf8_cut.h"
#include "server/sql/front/generated_select.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/show_text.h"
#include "server/sql/front/token_list.h"

namespace trelun {

namespace {

// The topic shown back: the name as asked, cut to whole characters.
constexpr size_t kLongestTopic = 64;

std::string_view TopicOf(const TokenList& rest) {
  std::string_view word(rest.words[0], static_cast<size_t>(rest.lengths[0]));
  if (rest.kinds[0] == TokenKind::kQuoted && word.size() >= 2 && (word[0] == '\'' || word[0] == '"')) {
    word = word.substr(1, word.size() - 2);
  }
  return word.substr(0, WholeCharacterPrefix(word, kLongestTopic));
}

}  // namespace

int32_t ParseHelpStatement(ServerSqlParser& parser, const TokenList& rest, KeywordID* firstWord) {
  if (rest.count != 1) {
    parser.errorWord = rest.count == 0 ? 0 : 1;
    return kSelectSyntaxError;
  }
  const bool no_backslash_escapes =
      parser.session != nullptr && (parser.session->SqlMode() & sql_mode::kNoBackslashEscapes) != 0;
  ShowText text;
  const bool fits = text.Append("SELECT ") && text.AppendLiteral(TopicOf(rest), no_backslash_escapes) &&
                    text.Append(" AS name, 'Help is not available on this server.' AS description, '' AS example");
  if (!fits) return kSelectSyntaxError;
  return ParseGeneratedSelect(parser, text.view(), firstWord);
}

}  // namespace trelun
