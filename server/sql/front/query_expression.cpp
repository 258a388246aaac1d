// Query expressions: operands joined by set operators, each operand one
// query block (parenthesised or not), chained through set-operation links.
// As MySQL 5.7 reads them, an ORDER BY or LIMIT after the last operand
// (with or without parentheses around it) orders and limits the whole
// result, and is kept on the first block; one inside an earlier operand
// needs parentheses, and a parenthesised operand holds no set operation.
// The LIMIT inside an operand's parentheses (with its ORDER BY) is the
// operand's own, and marked so on its block.
#include <vector>

#include "core/session/query_records.h"
#include "server/sql/front/nesting_depth.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"

namespace trelun {
namespace {

constexpr int32_t kNone = -1;

struct Operand {
  int32_t first;
  int32_t end;
  uint8_t op;  // the operator before it; 0 for the first
};

class ExpressionParser {
 public:
  ExpressionParser(CParseSql& parser, TokenList& tokens, const TokenRange& range, bool selectConsumed,
                   QueryOutputs& out)
      : p_(parser), t_(tokens), w_(parser, tokens), range_(range), consumed_(selectConsumed), out_(out) {}

  int32_t Run() {
    if (range_.first < 0 || range_.end > t_.count || range_.first >= range_.end) {
      return w_.Fail(kSelectSyntaxError, range_.first < 0 ? 0 : range_.first);
    }
    if (int32_t code = Split(); code != kOk) return code;
    if (operands_.size() == 1) return Single();
    for (size_t i = 0; i < operands_.size(); ++i) {
      if (int32_t code = Member(i); code != kOk) return code;
    }
    out_.block = first_;
    return kOk;
  }

 private:
  // The set operator at token i (and the words it takes), 0 for none.
  uint8_t OperatorAt(int32_t i, int32_t& words) const {
    words = 1;
    if (w_.Is(i, "UNION")) {
      if (w_.Is(i + 1, "ALL")) {
        words = 2;
        return kSetOpUnionAll;
      }
      if (w_.Is(i + 1, "DISTINCT")) words = 2;
      return kSetOpUnion;
    }
    if (w_.Is(i, "INTERSECT")) return kSetOpIntersect;
    if (w_.Is(i, "MINUS") || w_.Is(i, "EXCEPT")) return kSetOpExcept;
    return 0;
  }

  int32_t Split() {
    int32_t depth = 0;
    int32_t start = range_.first;
    uint8_t before = 0;
    for (int32_t i = range_.first; i < range_.end; ++i) {
      if (w_.Opens(i)) ++depth;
      if (w_.Closes(i) && --depth < 0) return w_.Fail(kSelectSyntaxError, i);
      int32_t words = 0;
      const uint8_t op = depth == 0 ? OperatorAt(i, words) : 0;
      if (op == 0) continue;
      if (i + words >= range_.end) return w_.Fail(kSelectSyntaxError, w_.Is(i, "UNION") ? i - 1 : i);
      if (i == start) return w_.Fail(kSelectSyntaxError, i);
      operands_.push_back({start, i, before});
      before = op;
      start = i + words;
      i = start - 1;
    }
    if (depth != 0) return w_.Fail(kSelectSyntaxError, range_.end - 1);
    operands_.push_back({start, range_.end, before});
    return kOk;
  }

  bool Parenthesised(size_t index) const {
    return w_.Id(operands_[index].first) == token::kOpenParen && !(index == 0 && consumed_);
  }

  // A whole query of one operand: a block, or a parenthesised query with
  // an ORDER BY or LIMIT behind it for the whole result.
  int32_t Single() {
    const Operand& o = operands_[0];
    if (!Parenthesised(0)) {
      TokenRange range = range_;
      return ParseQueryBlock(p_, t_, range, consumed_, out_);
    }
    const int32_t close = w_.MatchingClose(o.first, o.end);
    if (close < 0) return w_.Fail(kSelectSyntaxError, o.end - 1);
    TokenRange inner = range_;
    inner.first = o.first + 1;
    inner.end = close;
    // A parenthesised query recurses on the stack: it is a level of nesting.
    NestingLevels level(p_);
    if (!level.Open(1)) return w_.Fail(kExpectedExpression, o.first);
    if (int32_t code = ParseQueryExpression(p_, t_, inner, false, out_); code != kOk) return code;
    first_ = out_.block;
    return Trailing(close + 1, o.end);
  }

  int32_t Member(size_t index) {
    const Operand& o = operands_[index];
    const bool last = index + 1 == operands_.size();
    TokenRange block = range_;
    block.first = o.first;
    block.end = o.end;
    int32_t tail = o.end;
    bool consumed = index == 0 && consumed_;
    if (Parenthesised(index)) {
      const int32_t close = w_.MatchingClose(o.first, o.end);
      if (close < 0) return w_.Fail(kSelectSyntaxError, o.end - 1);
      block.first = o.first + 1;
      block.end = close;
      while (w_.Id(block.first) == token::kOpenParen && w_.MatchingClose(block.first, block.end) == block.end - 1) {
        ++block.first;
        --block.end;
      }
      if (int32_t at = SetOperatorIn(block.first, block.end); at != kNone) return w_.Fail(kSelectSyntaxError, at);
      tail = close + 1;
      consumed = false;
      if (!last && tail < o.end) return w_.Fail(kSelectSyntaxError, tail);
    } else if (int32_t at = OrderOrLimitIn(o.first, o.end); at != kNone) {
      if (!last) return w_.Fail(kSelectSyntaxError, at);
      block.end = at;
      tail = at;
    }
    QueryOutputs one;
    if (int32_t code = ParseQueryBlock(p_, t_, block, consumed, one); code != kOk) return code;
    if (Parenthesised(index)) KeepOwnOrderAndLimit(one.block);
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
    EditQueryRecord<QueryBlock>(p_, block, [](QueryBlock& b) {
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
    if (int32_t code = NewQueryRecord<SetOperationLink>(p_, link); code != kOk) return code;
    EditQueryRecord<SetOperationLink>(p_, link, [&](SetOperationLink& l) {
      l.op = op;
      l.right = block;
    });
    EditQueryRecord<QueryBlock>(p_, previous_, [&](QueryBlock& b) { b.set_link = link; });
    previous_ = block;
    return kOk;
  }

  // The first set operator of tokens first to end - 1 at their level.
  int32_t SetOperatorIn(int32_t first, int32_t end) const {
    int32_t depth = 0, words = 0;
    for (int32_t i = first; i < end; ++i) {
      if (w_.Opens(i)) ++depth;
      if (w_.Closes(i)) --depth;
      if (depth == 0 && OperatorAt(i, words) != 0) return i;
    }
    return kNone;
  }

  int32_t OrderOrLimitIn(int32_t first, int32_t end) const {
    int32_t depth = 0;
    for (int32_t i = first; i < end; ++i) {
      if (w_.Opens(i)) ++depth;
      if (w_.Closes(i)) --depth;
      if (depth == 0 && (w_.ClauseAt(i, "ORDER") || w_.Is(i, "LIMIT"))) return i;
    }
    return kNone;
  }

  // ORDER BY and LIMIT behind the last operand, for the whole result.
  int32_t Trailing(int32_t first, int32_t end) {
    out_.block = first_;
    out_.stop = end;
    if (first >= end) return kOk;
    int32_t limit = kNone;
    for (int32_t i = first, depth = 0; i < end; ++i) {
      if (w_.Opens(i)) ++depth;
      if (w_.Closes(i)) --depth;
      if (depth == 0 && w_.Is(i, "LIMIT")) limit = i;
    }
    const auto block = LoadQueryRecord<QueryBlock>(p_, first_);
    // The first block's LIMIT is its own: the whole result's ORDER BY and
    // LIMIT would need a place of their own in the document.
    if (block.own_order_limit != 0) return w_.Fail(kUnderDevelopment, first);
    if (w_.Is(first, "ORDER")) {
      if (!w_.Is(first + 1, "BY")) return w_.Fail(kSelectSyntaxError, first + 1);
      if (block.order_by != 0) return w_.Fail(kSelectSyntaxError, first);
      const int32_t orderEnd = limit != kNone ? limit : end;
      if (int32_t code = ParseOrderBy(p_, t_, first + 2, orderEnd, first_); code != kOk) return code;
    } else if (first != limit) {
      return w_.Fail(kSelectSyntaxError, first);
    }
    if (limit == kNone) return kOk;
    if (block.limit_form != kLimitFormNone) return w_.Fail(kSelectSyntaxError, limit);
    return ParseBlockLimit(p_, t_, limit, end, first_);
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  const TokenRange& range_;
  bool consumed_;
  QueryOutputs& out_;
  std::vector<Operand> operands_;
  uint32_t first_ = 0;
  uint32_t previous_ = 0;
};

}  // namespace

int32_t ParseQueryExpression(CParseSql& parser, TokenList& tokens, const TokenRange& range, bool selectConsumed,
                             QueryOutputs& out) {
  out = QueryOutputs{};
  return ExpressionParser(parser, tokens, range, selectConsumed, out).Run();
}

}  // namespace trelun
