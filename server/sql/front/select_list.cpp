// The select list: options, items split at the commas of their level,
// aliases with and without AS, headings.
#include <algorithm>
#include <string_view>

#include "core/maps/map_results.h"
#include "core/parse/keyword_ids.h"
#include "core/session/expression_class.h"
#include "core/session/query_records.h"
#include "core/session/select_item_text.h"
#include "core/session/select_list_reader.h"
#include "server/sql/front/clause_helpers.h"
#include "server/sql/front/clause_host.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/select_items.h"
#include "server/sql/front/select_list_helpers.h"

namespace trelun {
namespace {

// The server's side of the select-list reader it shares with the client's
// parser (core/session/select_list_reader.h).
class SelectListHost : public ServerClauseHost {
 public:
  using ServerClauseHost::ServerClauseHost;

  bool IsOperatorWord(int32_t i) { return ClassifyOperatorToken(p_, t_, i) != kNotOperator; }
  bool EndsWithOwnSyntax(int32_t end) {
    return EndsWithIntervalUnit(p_, t_, end) != 0 || EndsWithCaseEnd(p_, t_, end) != 0;
  }
  // ORDER BY and HAVING may name the alias where a keyword would stand.
  [[nodiscard]] int32_t NoteAlias(const char* alias) {
    const int32_t code = p_.columnNames.Insert(alias, 1);
    return code == map_result::kKeyPresent ? kOk : code;
  }
  // NAME_CONST names its own column: the parser wrote the name as the
  // expression's text.
  bool OwnHeading(int32_t first, int32_t end, const Expression& e, std::string_view& text) const {
    if (!IsWholeCall(first, end, "NAME_CONST")) return false;
    text = std::string_view(e.text, static_cast<size_t>(e.text_length));
    return true;
  }
  [[nodiscard]] int32_t AppendItem(uint32_t block, const Expression& e, std::string_view text, std::string_view alias,
                                   uint32_t& last) {
    const NewSelectItem item{&e, false, text, alias};
    return AppendSelectItem(p_, block, item, last);
  }

 private:
  // Tokens first to end - 1 are one call of `word`: its "(" closes at the end.
  bool IsWholeCall(int32_t first, int32_t end, const char* word) const {
    if (end - first < 3 || !w_.Is(first, word) || w_.Id(first + 1) != token::kOpenParen) return false;
    int32_t depth = 0;
    for (int32_t i = first + 1; i < end; ++i) {
      if (w_.Id(i) == token::kOpenParen) ++depth;
      if (w_.Id(i) == token::kCloseParen && --depth == 0) return i == end - 1;
    }
    return false;
  }
};

}  // namespace

int32_t ParseSelectList(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block,
                        bool& sequence) {
  SelectListHost host(parser, tokens);
  return SelectListReader<SelectListHost>(host, first, end, block).Run(sequence);
}

}  // namespace trelun
