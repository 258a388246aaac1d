#pragma once
// A query expression, read by the server's parser and the client's alike:
// operands joined by set operators, each operand one query block
// (parenthesised or not), chained through set-operation links. As MySQL
// 5.7 reads them, an ORDER BY or LIMIT (or PAGING) after the last operand
// (with or without parentheses around it) orders and limits the whole
// result, and is kept on the first block; one inside an earlier operand
// needs parentheses. A parenthesised operand may be a query expression of
// its own (with its own ORDER BY and LIMIT): the host reads it as one
// block. The ORDER BY and LIMIT inside an operand's parentheses are the
// operand's own, and marked so on its block.
//
// `Host` is the parser's side (besides W(), New, Load and Edit as in
// hierarchy_clauses.h):
//   using Outputs = ...;   block, lock_mode, as_of, sequence and stop (query_parsers.h)
//   int32_t Block(int32_t first, int32_t end, bool consumed, bool whole, Outputs& out);
//                          one block; `whole`: the only block of the expression
//   int32_t Nested(int32_t first, int32_t end, Outputs& out);  a parenthesised query
//   int32_t NestedChain(int32_t open, int32_t end, int32_t op, Outputs& out);
//                          an operand that is a query expression of its own, from its
//                          "(" at `open` to past its ")" (its first operator at `op`),
//                          read as one block whose rows are that expression's
//   int32_t OrderBy(int32_t first, int32_t end, uint32_t block);
//   int32_t Limit(int32_t limitWord, int32_t end, uint32_t block);
//   int32_t Paging(int32_t first, int32_t end, uint32_t block);  from the word after PAGING
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/query_clause_scan.h"
#include "core/session/query_records.h"

namespace trelun {

template <typename Host>
class SetOperationReader {
 public:
  using Outputs = typename Host::Outputs;

  SetOperationReader(Host& host, int32_t first, int32_t end, bool consumed, Outputs& out)
      : h_(host), w_(host.W()), first_(first), end_(end), consumed_(consumed), out_(out) {}

  int32_t Run() {
    if (int32_t code = SplitSetOperands(w_, first_, end_, operands_); code != kOk) return code;
    if (operands_.size() == 1) return Single();
    for (size_t i = 0; i < operands_.size(); ++i) {
      if (int32_t code = Member(i); code != kOk) return code;
    }
    out_.block = firstBlock_;
    return kOk;
  }

 private:
  bool Parenthesised(size_t index) const {
    return w_.Id(operands_[index].first) == token::kOpenParen && !(index == 0 && consumed_);
  }

  // A whole query of one operand: a block, or a parenthesised query with
  // an ORDER BY or LIMIT behind it for the whole result.
  int32_t Single() {
    const SetOperand& o = operands_[0];
    if (!Parenthesised(0)) return h_.Block(first_, end_, consumed_, true, out_);
    const int32_t close = w_.MatchingClose(o.first, o.end);
    if (close < 0) return w_.Fail(kSelectSyntaxError, o.end);
    if (int32_t code = h_.Nested(o.first + 1, close, out_); code != kOk) return code;
    firstBlock_ = out_.block;
    return Trailing(close + 1, o.end);
  }

  int32_t Member(size_t index) {
    const SetOperand& o = operands_[index];
    const bool last = index + 1 == operands_.size();
    int32_t first = o.first;
    int32_t end = o.end;
    int32_t tail = o.end;
    int32_t nested = kClauseAbsent;
    bool consumed = index == 0 && consumed_;
    if (Parenthesised(index)) {
      const int32_t close = w_.MatchingClose(o.first, o.end);
      if (close < 0) return w_.Fail(kSelectSyntaxError, o.end);
      first = o.first + 1;
      end = close;
      while (w_.Id(first) == token::kOpenParen && w_.MatchingClose(first, end) == end - 1) {
        ++first;
        --end;
      }
      nested = SetOperatorIn(w_, first, end);
      tail = close + 1;
      consumed = false;
      if (!last && tail < o.end) return w_.Fail(kSelectSyntaxError, tail);
    } else if (int32_t at = OrderOrLimitIn(w_, o.first, o.end); at != kClauseAbsent) {
      if (!last) return w_.Fail(w_.Is(at, "ORDER") ? kUnionWithOrderBy : kUnionWithLimit, at);
      end = at;
      tail = at;
    }
    Outputs one;
    // Inside the innermost parentheses kept, tokens first - 1 and end.
    const int32_t code = nested != kClauseAbsent ? h_.NestedChain(first - 1, end + 1, nested, one)
                                                 : h_.Block(first, end, consumed, false, one);
    if (code != kOk) return code;
    if (Parenthesised(index) && nested == kClauseAbsent) KeepOwnOrderAndLimit(one.block);
    if (int32_t code = Link(o.op, one.block); code != kOk) return code;
    if (one.lock_mode != 0) out_.lock_mode = one.lock_mode;
    if (one.as_of != 0) out_.as_of = one.as_of;
    out_.sequence = out_.sequence || one.sequence;
    out_.stop = one.stop;
    return last ? Trailing(tail, o.end) : kOk;
  }

  // A parenthesised operand's ORDER BY and LIMIT choose its own rows; an
  // ORDER BY without LIMIT chooses nothing (the whole result's order is
  // the trailing ORDER BY's alone), so it is dropped.
  void KeepOwnOrderAndLimit(uint32_t block) {
    h_.template Edit<QueryBlock>(block, [](QueryBlock& b) {
      if (b.limit_form == kLimitFormNone) {
        b.order_by = 0;
      } else {
        b.own_order_limit = 1;
      }
    });
  }

  int32_t Link(uint8_t op, uint32_t block) {
    if (firstBlock_ == 0) {
      firstBlock_ = previous_ = block;
      return kOk;
    }
    uint32_t link = 0;
    if (int32_t code = h_.template New<SetOperationLink>(link); code != kOk) return code;
    h_.template Edit<SetOperationLink>(link, [&](SetOperationLink& l) {
      l.op = op;
      l.right = block;
    });
    h_.template Edit<QueryBlock>(previous_, [&](QueryBlock& b) { b.set_link = link; });
    previous_ = block;
    return kOk;
  }

  // ORDER BY and LIMIT (or PAGING) behind the last operand, for the whole
  // result.
  int32_t Trailing(int32_t first, int32_t end) {
    out_.block = firstBlock_;
    out_.stop = end;
    if (first >= end) return kOk;
    int32_t limit = kClauseAbsent;
    for (int32_t i = first, depth = 0; i < end; ++i) {
      if (w_.Opens(i)) ++depth;
      if (w_.Closes(i)) --depth;
      if (depth == 0 && (w_.Is(i, "LIMIT") || w_.Is(i, "PAGING"))) limit = i;
    }
    const auto block = h_.template Load<QueryBlock>(firstBlock_);
    // The first block's LIMIT is its own: the whole result's ORDER BY and
    // LIMIT would need a place of their own in the document.
    if (block.own_order_limit != 0) return w_.Fail(kUnderDevelopment, first);
    if (w_.Is(first, "ORDER")) {
      if (!w_.Is(first + 1, "BY")) return w_.Fail(kSelectSyntaxError, first + 1);
      if (block.order_by != 0) return w_.Fail(kSelectSyntaxError, first);
      const int32_t orderEnd = limit != kClauseAbsent ? limit : end;
      if (int32_t code = h_.OrderBy(first + 2, orderEnd, firstBlock_); code != kOk) return code;
    } else if (first != limit) {
      return w_.Fail(kSelectSyntaxError, first);
    }
    if (limit == kClauseAbsent) return kOk;
    if (block.limit_form != kLimitFormNone) return w_.Fail(kSelectSyntaxError, limit);
    if (w_.Is(limit, "PAGING")) return h_.Paging(limit + 1, end, firstBlock_);
    return h_.Limit(limit, end, firstBlock_);
  }

  Host& h_;
  const std::remove_cvref_t<decltype(std::declval<Host&>().W())>& w_;
  int32_t first_;
  int32_t end_;
  bool consumed_;
  Outputs& out_;
  std::vector<SetOperand> operands_;
  uint32_t firstBlock_ = 0;
  uint32_t previous_ = 0;
};

}  // namespace trelun
