#include "core/common/result_codes.h"
#include "core/session/limit_reader.h"
#include "server/sql/ddl_parser/clause_helpers.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_support.h"

namespace trelun {
namespace {

// The server's side of the shared LIMIT reader: its words and expressions.
class LimitHost {
 public:
  LimitHost(CParseSql& parser, TokenList& tokens) : p_(parser), t_(tokens), w_(parser, tokens) {}

  const QueryWords& W() const { return w_; }
  [[nodiscard]] int32_t LimitPart(int32_t first, int32_t end, uint32_t& root) {
    return ParseExpressionWords(p_, t_, first, end, root);
  }

 private:
  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
};

}  // namespace

int32_t ParseLimit(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, LimitClause& limit) {
  LimitHost host(parser, tokens);
  return LimitReader<LimitHost>(host, first, end).Run(limit);
}

}  // namespace trelun
