// Query expressions: the reader the server's parser shares with the
// client's (core/session/set_operation_reader.h), over the server's blocks.
#include "core/session/set_operation_reader.h"
#include "server/sql/front/clause_host.h"
#include "server/sql/front/nesting_depth.h"

namespace trelun {
namespace {

class ServerQueryHost : public ServerClauseHost {
 public:
  using Outputs = QueryOutputs;

  ServerQueryHost(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range)
      : ServerClauseHost(parser, tokens), range_(range) {}

  [[nodiscard]] int32_t Block(int32_t first, int32_t end, bool consumed, bool whole, QueryOutputs& out) {
    TokenRange block = range_;
    block.first = first;
    block.end = end;
    // The operands are blocks one level deeper than the expression.
    dual_.depth = static_cast<uint8_t>(p_.queryDepth + 1);
    ServerSqlParser::SharedDual* const outer = p_.operandDual;
    p_.operandDual = whole ? nullptr : &dual_;
    const int32_t code = ParseQueryBlock(p_, t_, block, consumed, out);
    p_.operandDual = outer;
    return code;
  }
  // A parenthesised query recurses on the stack: it is a level of nesting.
  [[nodiscard]] int32_t Nested(int32_t first, int32_t end, QueryOutputs& out) {
    NestingLevels level(p_);
    if (!level.Open(1)) return w_.Fail(kExpectedExpression, first - 1);
    TokenRange inner = range_;
    inner.first = first;
    inner.end = end;
    return ParseQueryExpression(p_, t_, inner, false, out);
  }
  [[nodiscard]] int32_t OrderBy(int32_t first, int32_t end, uint32_t block) {
    return ParseOrderBy(p_, t_, first, end, block);
  }
  [[nodiscard]] int32_t Limit(int32_t limitWord, int32_t end, uint32_t block) {
    return ParseBlockLimit(p_, t_, limitWord, end, block);
  }
  [[nodiscard]] int32_t Paging(int32_t first, int32_t end, uint32_t block) {
    return ParsePaging(p_, t_, first, end, block);
  }

 private:
  const TokenRange& range_;
  ServerSqlParser::SharedDual dual_;
};

}  // namespace

int32_t ParseQueryExpression(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range, bool selectConsumed,
                             QueryOutputs& out) {
  out = QueryOutputs{};
  if (range.first < 0 || range.end > tokens.count || range.first >= range.end) {
    parser.MarkErrorWord(tokens, range.first < 0 ? 0 : range.first);
    return kSelectSyntaxError;
  }
  ServerQueryHost host(parser, tokens, range);
  return SetOperationReader<ServerQueryHost>(host, range.first, range.end, selectConsumed, out).Run();
}

}  // namespace trelun
