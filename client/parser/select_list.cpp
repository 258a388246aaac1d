// The select list of a client query block: the reader the client shares
// with the server's parser (core/session/select_list_reader.h).
#include "client/parser/expression_state.h"
#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "client/parser/select_items.h"
#include "core/session/select_list_reader.h"

namespace trelun::client {
namespace {

class SelectListHost : public ClauseHost {
 public:
  SelectListHost(ClientSqlParser& parser, TokenList& tokens)
      : ClauseHost(parser, tokens), parser_(parser), operators_(parser, tokens) {}

  bool IsOperatorWord(int32_t i) { return operators_.IsOperator(i); }
  // INTERVAL and CASE are not read by the client: their items are refused.
  bool EndsWithOwnSyntax(int32_t) const { return false; }
  [[nodiscard]] int32_t NoteAlias(const char* alias) {
    parser_.NoteSelectAlias(alias);
    return kOk;
  }
  bool OwnHeading(int32_t, int32_t, const Expression&, std::string_view&) const { return false; }
  [[nodiscard]] int32_t AppendItem(uint32_t block, const Expression& e, std::string_view text, std::string_view alias,
                                   uint32_t& last) {
    const NewSelectItem item{&e, false, text, alias};
    return AppendSelectItem(parser_, block, item, last);
  }

 private:
  ClientSqlParser& parser_;
  ExpressionState operators_;
};

}  // namespace

int32_t ParseSelectList(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block,
                        bool& sequence) {
  SelectListHost host(parser, tokens);
  return SelectListReader<SelectListHost>(host, first, end, block).Run(sequence);
}

}  // namespace trelun::client
