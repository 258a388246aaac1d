// A SELECT's query expression: operands joined by set operators, each
// operand one query block (parenthesised or not), chained through
// set-operation links. Read as the server reads it: an ORDER BY after the
// last operand (with or without parentheses around it) orders the whole
// result and is kept on the first block; one inside an earlier operand
// needs parentheses, and a parenthesised operand holds no set operation.
#include <vector>

#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "core/parse/nesting_limit.h"
#include "core/session/query_records.h"

namespace trelun::client {
namespace {

class SetOperationParser {
 public:
  SetOperationParser(CParseSql& parser, TokenList& tokens, const QueryRange& range, QueryOutputs& out)
      : p_(parser), t_(tokens), w_(parser, tokens), range_(range), out_(out) {}

  int32_t Run() {
    if (range_.first < 0 || range_.end > t_.count || range_.first >= range_.end) {
      return w_.Fail(kSelectSyntaxError, range_.first < 0 ? 0 : range_.first);
    }
    if (int32_t rc = SplitSetOperands(w_, range_.first, range_.end, operands_); rc != kOk) return rc;
    if (operands_.size() == 1) return Single();
    for (size_t i = 0; i < operands_.size(); ++i) {
      if (int32_t rc = Member(i); rc != kOk) return rc;
    }
    out_.block = first_;
    return kOk;
  }

 private:
  bool Parenthesised(size_t index) const {
    return w_.Id(operands_[index].first) == token::kOpenParen && !(index == 0 && range_.selectConsumed);
  }

  // A whole query of one operand: a block, or a parenthesised query with
  // an ORDER BY behind it for the whole result.
  int32_t Single() {
    const SetOperand& o = operands_[0];
    if (!Parenthesised(0)) return ParseQueryBlock(p_, t_, range_, out_);
    const int32_t close = w_.MatchingClose(o.first, o.end);
    if (close < 0) return w_.Fail(kSelectSyntaxError, o.end - 1);
    QueryRange inner = range_;
    inner.first = o.first + 1;
    inner.end = close;
    inner.selectConsumed = false;
    // A parenthesised query is a level of nesting.
    if (p_.NestingDepth() >= kMaxNestingDepth) return w_.Fail(kExpectedExpression, o.first);
    ++p_.NestingDepth();
    const int32_t rc = ParseSetOperations(p_, t_, inner, out_);
    --p_.NestingDepth();
    if (rc != kOk) return rc;
    first_ = out_.block;
    return Trailing(close + 1, o.end);
  }

  int32_t Member(size_t index) {
    const SetOperand& o = operands_[index];
    const bool last = index + 1 == operands_.size();
    QueryRange block = range_;
    block.first = o.first;
    block.end = o.end;
    block.selectConsumed = index == 0 && range_.selectConsumed;
    // The caller's paging is a lone block's.
    block.pageNumber = 0;
    block.pageSize = 0;
    int32_t tail = o.end;
    if (Parenthesised(index)) {
      const int32_t close = w_.MatchingClose(o.first, o.end);
      if (close < 0) return w_.Fail(kSelectSyntaxError, o.end - 1);
      block.first = o.first + 1;
      block.end = close;
      while (w_.Id(block.first) == token::kOpenParen && w_.MatchingClose(block.first, block.end) == block.end - 1) {
        ++block.first;
        --block.end;
      }
      if (int32_t at = SetOperatorIn(w_, block.first, block.end); at != kClauseAbsent) {
        return w_.Fail(kSelectSyntaxError, at);
      }
      tail = close + 1;
      block.selectConsumed = false;
      if (!last && tail < o.end) return w_.Fail(kSelectSyntaxError, tail);
    } else if (int32_t at = OrderOrLimitIn(w_, o.first, o.end); at != kClauseAbsent) {
      if (!last) return w_.Fail(kSelectSyntaxError, at);
      block.end = at;
      tail = at;
    }
    QueryOutputs one;
    if (int32_t rc = ParseQueryBlock(p_, t_, block, one); rc != kOk) return rc;
    if (Parenthesised(index)) KeepOwnOrderAndPaging(one.block);
    if (int32_t rc = Link(o.op, one.block); rc != kOk) return rc;
    if (one.lock_mode != 0) out_.lock_mode = one.lock_mode;
    if (one.as_of != 0) out_.as_of = one.as_of;
    out_.sequence = out_.sequence || one.sequence;
    return last ? Trailing(tail, o.end) : kOk;
  }

  // A parenthesised operand's ORDER BY and PAGING choose its own rows;
  // an ORDER BY without paging chooses nothing (the whole result's order
  // is the trailing ORDER BY's alone), so it is dropped.
  void KeepOwnOrderAndPaging(uint32_t block) {
    EditRecordAt<QueryBlock>(p_, block, [](QueryBlock& b) {
      if (b.limit_form == kLimitFormNone) {
        b.order_by = 0;
      } else {
        b.own_order_limit = 1;
      }
    });
  }

  int32_t Link(uint8_t op, uint32_t block) {
    if (first_ == 0) {
      first_ = previous_ = block;
      return kOk;
    }
    uint32_t link = 0;
    if (int32_t rc = NewRecord<SetOperationLink>(p_, link); rc != kOk) return rc;
    EditRecordAt<SetOperationLink>(p_, link, [&](SetOperationLink& l) {
      l.op = op;
      l.right = block;
    });
    EditRecordAt<QueryBlock>(p_, previous_, [&](QueryBlock& b) { b.set_link = link; });
    previous_ = block;
    return kOk;
  }

  // ORDER BY and PAGING behind the last operand, for the whole result.
  int32_t Trailing(int32_t first, int32_t end) {
    out_.block = first_;
    if (first >= end) return kOk;
    int32_t paging = kClauseAbsent;
    for (int32_t i = first, depth = 0; i < end; ++i) {
      if (w_.Opens(i)) ++depth;
      if (w_.Closes(i)) --depth;
      // LIMIT is the server dialect's; the client sends PAGING.
      if (depth == 0 && w_.Is(i, "LIMIT")) return w_.Fail(kUnderDevelopment, i);
      if (depth == 0 && w_.Is(i, "PAGING")) paging = i;
    }
    const auto block = LoadRecordAt<QueryBlock>(p_, first_);
    // The first block's paging is its own: the whole result's ORDER BY and
    // paging would need a place of their own in the document.
    if (block.own_order_limit != 0) return w_.Fail(kUnderDevelopment, first);
    if (w_.Is(first, "ORDER")) {
      if (!w_.Is(first + 1, "BY")) return w_.Fail(kSelectSyntaxError, first + 1);
      if (block.order_by != 0) return w_.Fail(kSelectSyntaxError, first);
      const int32_t orderEnd = paging != kClauseAbsent ? paging : end;
      if (int32_t rc = ParseOrderBy(p_, t_, first + 2, orderEnd, first_); rc != kOk) return rc;
    } else if (first != paging) {
      return w_.Fail(kSelectSyntaxError, first);
    }
    if (paging == kClauseAbsent) return kOk;
    if (block.limit_form != kLimitFormNone) return w_.Fail(kSelectSyntaxError, paging);
    return ParsePaging(p_, t_, paging + 1, end, first_);
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  const QueryRange& range_;
  QueryOutputs& out_;
  std::vector<SetOperand> operands_;
  uint32_t first_ = 0;
  uint32_t previous_ = 0;
};

}  // namespace

int32_t ParseSetOperations(CParseSql& parser, TokenList& tokens, const QueryRange& range, QueryOutputs& out) {
  out = QueryOutputs{};
  return SetOperationParser(parser, tokens, range, out).Run();
}

}  // namespace trelun::client
