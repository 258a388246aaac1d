// A SELECT's query expression: the reader the client shares with the
// server's parser (core/session/set_operation_reader.h), over the client's
// blocks. The caller's paging is a lone block's.
#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "core/parse/nesting_limit.h"
#include "core/session/set_operation_reader.h"

namespace trelun::client {
namespace {

class QueryHost : public ClauseHost {
 public:
  using Outputs = QueryOutputs;

  QueryHost(ClientSqlParser& parser, TokenList& tokens, const QueryRange& range)
      : ClauseHost(parser, tokens), parser_(parser), tokens_(tokens), range_(range) {}

  [[nodiscard]] int32_t Block(int32_t first, int32_t end, bool consumed, bool whole, QueryOutputs& out) {
    QueryRange block = range_;
    block.first = first;
    block.end = end;
    block.selectConsumed = consumed;
    if (!whole) {
      block.pageNumber = 0;
      block.pageSize = 0;
    }
    // The operands are blocks one level deeper than the expression.
    dual_.level = static_cast<uint8_t>(parser_.QueryLevel() + 1);
    ClientSqlParser::SharedDual* const outer = parser_.operandDual;
    parser_.operandDual = whole ? nullptr : &dual_;
    const int32_t rc = ParseQueryBlock(parser_, tokens_, block, out);
    parser_.operandDual = outer;
    return rc;
  }
  // A parenthesised query is a level of nesting.
  [[nodiscard]] int32_t Nested(int32_t first, int32_t end, QueryOutputs& out) {
    if (parser_.NestingDepth() >= kMaxNestingDepth) return parser_.Fail(kExpectedExpression, first - 1);
    QueryRange inner = range_;
    inner.first = first;
    inner.end = end;
    inner.selectConsumed = false;
    ++parser_.NestingDepth();
    const int32_t rc = ParseSetOperations(parser_, tokens_, inner, out);
    --parser_.NestingDepth();
    return rc;
  }
  // An operand that is a query expression of its own: not read here, as
  // before.
  [[nodiscard]] int32_t NestedChain(int32_t, int32_t, int32_t op, QueryOutputs&) {
    return parser_.Fail(kSelectSyntaxError, op);
  }
  [[nodiscard]] int32_t OrderBy(int32_t first, int32_t end, uint32_t block) {
    return ParseOrderBy(parser_, tokens_, first, end, block);
  }
  [[nodiscard]] int32_t Limit(int32_t limitWord, int32_t end, uint32_t block) {
    return ParseLimit(parser_, tokens_, limitWord, end, block);
  }
  [[nodiscard]] int32_t Paging(int32_t first, int32_t end, uint32_t block) {
    return ParsePaging(parser_, tokens_, first, end, block);
  }

 private:
  ClientSqlParser& parser_;
  TokenList& tokens_;
  const QueryRange& range_;
  ClientSqlParser::SharedDual dual_;
};

}  // namespace

int32_t ParseSetOperations(ClientSqlParser& parser, TokenList& tokens, const QueryRange& range, QueryOutputs& out) {
  out = QueryOutputs{};
  if (range.first < 0 || range.end > tokens.count || range.first >= range.end) {
    return parser.Fail(kSelectSyntaxError, range.first < 0 ? 0 : range.first);
  }
  QueryHost host(parser, tokens, range);
  return SetOperationReader<QueryHost>(host, range.first, range.end, range.selectConsumed, out).Run();
}

}  // namespace trelun::client
