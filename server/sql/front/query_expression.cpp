// Query expressions: the reader the server's parser shares with the
// client's (core/session/set_operation_reader.h), over the server's blocks.
#include <string>
#include <vector>

#include "core/session/set_operation_reader.h"
#include "server/sql/front/clause_host.h"
#include "server/sql/front/nesting_depth.h"

namespace trelun {
namespace {

// The tokens of SELECT * FROM (...) AS nested_set_operand around the
// tokens of an operand in parentheses, which keep their places in the
// statement's text; the words added stand at its "(".
class DerivedOperandTokens {
 public:
  DerivedOperandTokens(const TokenList& t, int32_t open, int32_t end) {
    const int32_t at = t.offsets[open];
    Add(added_[0], TokenKind::kWord, at);
    Add(added_[1], TokenKind::kOperator, at);
    Add(added_[2], TokenKind::kWord, at);
    for (int32_t i = open; i < end; ++i) {
      words_.push_back(t.words[i]);
      offsets_.push_back(t.offsets[i]);
      lengths_.push_back(t.lengths[i]);
      ids_.push_back(t.ids[i]);
      kinds_.push_back(t.kinds[i]);
    }
    Add(added_[3], TokenKind::kWord, at);
    Add(added_[4], TokenKind::kWord, at);
    list_.words = words_.data();
    list_.offsets = offsets_.data();
    list_.lengths = lengths_.data();
    list_.ids = ids_.data();
    list_.kinds = kinds_.data();
    list_.count = list_.capacity = static_cast<int32_t>(words_.size());
    list_.text = t.text;
    list_.end = end < t.count ? t.offsets[end] : t.end;
  }
  TokenList& List() { return list_; }

 private:
  void Add(std::string& word, TokenKind kind, int32_t offset) {
    words_.push_back(word.data());
    offsets_.push_back(offset);
    lengths_.push_back(static_cast<int32_t>(word.size()));
    ids_.push_back(0);
    kinds_.push_back(kind);
  }

  std::string added_[5] = {"SELECT", "*", "FROM", "AS", "nested_set_operand"};
  std::vector<char*> words_;
  std::vector<int32_t> offsets_;
  std::vector<int32_t> lengths_;
  std::vector<KeywordID> ids_;
  std::vector<TokenKind> kinds_;
  TokenList list_;
};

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
  // An operand that is a query expression of its own is the block
  // SELECT * FROM (operand) AS nested_set_operand: a derived table holds
  // the expression's rows, its ORDER BY and LIMIT its own.
  [[nodiscard]] int32_t NestedChain(int32_t open, int32_t end, int32_t, QueryOutputs& out) {
    NestingLevels level(p_);
    if (!level.Open(1)) return w_.Fail(kExpectedExpression, open);
    DerivedOperandTokens tokens(t_, open, end);
    TokenRange block = range_;
    block.first = 0;
    block.end = tokens.List().count;
    dual_.depth = static_cast<uint8_t>(p_.queryDepth + 1);
    ServerSqlParser::SharedDual* const outer = p_.operandDual;
    p_.operandDual = &dual_;
    const int32_t code = ParseQueryBlock(p_, tokens.List(), block, false, out);
    p_.operandDual = outer;
    return code;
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
