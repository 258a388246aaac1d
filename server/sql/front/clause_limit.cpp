#include <algorithm>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/limit_reader.h"
#include "server/sql/front/clause_helpers.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_support.h"

namespace trelun {
namespace {

bool IsDigits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The server's side of the shared LIMIT reader: its words and expressions.
class LimitHost {
 public:
  LimitHost(ServerSqlParser& parser, TokenList& tokens) : p_(parser), t_(tokens), w_(parser, tokens) {}

  const QueryWords& W() const { return w_; }
  // A row count or offset is a whole number as written, a '?' marker or a
  // routine's variable, as MySQL takes it: no sign, fraction, text or
  // computation.
  [[nodiscard]] int32_t LimitPart(int32_t first, int32_t end, uint32_t& root) {
    const KeywordID id = w_.Id(first);
    const bool number = IsDigits(w_.Text(first)) || id == token::kQuestion || id == token::kName;
    if (!number || end - first != 1) return w_.Fail(kSelectSyntaxError, number ? first + 1 : first);
    return ParseExpressionWords(p_, t_, first, end, root);
  }

 private:
  ServerSqlParser& p_;
  TokenList& t_;
  QueryWords w_;
};

}  // namespace

int32_t ParseLimit(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, LimitClause& limit) {
  LimitHost host(parser, tokens);
  return LimitReader<LimitHost>(host, first, end).Run(limit);
}

}  // namespace trelun
