// One query block: the clause scan that finds where every clause begins,
// then each clause handed to its parser in the order the records need
// (GROUP BY before the select list, so its hidden items come first).
#include <algorithm>

#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/clause_helpers.h"
#include "server/sql/front/as_of_timestamp.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/from_list.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/table_slots.h"

namespace trelun {
namespace {

constexpr int32_t kAbsent = -1;
constexpr uint16_t kLongestWait = 65535;
constexpr int32_t kMostHavingOperands = 255;

// Clauses in the order a block writes them; WHERE and START WITH share a
// rank and come in either order.
enum Clause : int32_t {
  kSelectList,
  kIntoBeforeFrom,
  kFrom,
  kMatch,
  kWhere,
  kStart,
  kGroup,
  kHaving,
  kOrder,
  kLimit,
  kIntoAfterLimit,
  kFor,
  kIntoAfterFor,
  kClauseCount,
};

int32_t Rank(int32_t clause) { return clause >= kStart ? clause - 1 : clause; }

// Where each clause starts (its keyword), kAbsent when the block has none.
struct ClausePositions {
  int32_t at[kClauseCount];
  bool paging = false;
  uint8_t lock_mode = 0;
  uint16_t wait_seconds = 0;
  int32_t as_of_literal = kAbsent;
  int32_t end = 0;  // the block's end: its range end, or AS of AS OF TIMESTAMP

  ClausePositions() { std::fill(std::begin(at), std::end(at), kAbsent); }

  // Where the clause that starts at `clause` ends: at the next clause found.
  int32_t EndOf(int32_t clause) const {
    int32_t end_at = end;
    for (int32_t c = 0; c < kClauseCount; ++c) {
      if (at[c] > at[clause] && at[c] < end_at) end_at = at[c];
    }
    return end_at;
  }
};

class BlockScan {
 public:
  BlockScan(QueryWords& w, int32_t first, int32_t end, ClausePositions& positions)
      : w_(w), first_(first), end_(end), c_(positions) {}

  int32_t Run() {
    c_.end = end_;
    for (i_ = first_; i_ < end_; ++i_) {
      if (w_.Opens(i_)) ++depth_;
      if (w_.Closes(i_)) --depth_;
      if (depth_ < 0) return w_.Fail(kSelectSyntaxError, i_);
      if (depth_ != 0) continue;
      if (int32_t code = Word(); code != kOk) return code;
    }
    if (depth_ != 0) return w_.Fail(kSelectSyntaxError, c_.at[kFrom] != kAbsent ? c_.at[kFrom] : end_ - 1);
    return CheckOrder();
  }

 private:
  int32_t Word() {
    if (w_.Is(i_, "SELECT")) return w_.Fail(kSelectSyntaxError, i_);
    if (w_.Is(i_, "INTO")) return Into();
    if (w_.Is(i_, "FROM")) return Remember(kFrom, i_);
    if (w_.ClauseAt(i_, "ORDER")) return Remember(kOrder, i_++);
    if (w_.Is(i_, "LIMIT") || w_.Is(i_, "PAGING")) return Limit();
    if (c_.at[kFrom] == kAbsent) return kOk;
    if (w_.Is(i_, "WHERE")) return Remember(kWhere, i_);
    if (w_.Is(i_, "START")) return Remember(kStart, i_);
    if (w_.Is(i_, "MATCH")) return Remember(kMatch, i_);
    if (w_.Is(i_, "HAVING")) return Remember(kHaving, i_);
    if (w_.ClauseAt(i_, "GROUP")) return Remember(kGroup, i_++);
    if (w_.Is(i_, "FOR") && (w_.Is(i_ + 1, "UPDATE") || w_.Is(i_ + 1, "SHARE"))) return For();
    if (w_.Is(i_, "LOCK") && w_.Is(i_ + 1, "IN") && w_.Is(i_ + 2, "SHARE") && w_.Is(i_ + 3, "MODE")) {
      // The older spelling of FOR SHARE.
      i_ += 3;
      c_.lock_mode = kRowLockShared | kRowLockWaits;
      return Remember(kFor, i_ - 3);
    }
    if (w_.Is(i_, "AS") && w_.Is(i_ + 1, "OF") && w_.Is(i_ + 2, "TIMESTAMP")) return AsOf();
    return kOk;
  }

  int32_t Remember(int32_t clause, int32_t at) {
    if (c_.at[clause] != kAbsent) return w_.Fail(kSelectSyntaxError, at + (clause == kOrder || clause == kGroup));
    c_.at[clause] = at;
    return kOk;
  }

  int32_t Into() {
    if (c_.at[kFor] != kAbsent) return Remember(kIntoAfterFor, i_);
    if (c_.at[kFrom] != kAbsent || c_.at[kLimit] != kAbsent) return Remember(kIntoAfterLimit, i_);
    return Remember(kIntoBeforeFrom, i_);
  }

  int32_t Limit() {
    c_.paging = w_.Is(i_, "PAGING");
    return Remember(kLimit, i_);
  }

  // FOR UPDATE | FOR SHARE [OF names] [NOWAIT | SKIP LOCKED | WAIT n].
  int32_t For() {
    if (int32_t code = Remember(kFor, i_); code != kOk) return code;
    const bool update = w_.Is(++i_, "UPDATE");
    if (w_.Is(i_ + 1, "OF")) {
      i_ += 2;
      if (i_ >= end_) return w_.Fail(kSelectSyntaxError, end_ - 1);
      while (i_ + 1 < end_ && w_.Id(i_ + 1) == token::kComma) {
        i_ += 2;
        if (i_ >= end_) return w_.Fail(kSelectSyntaxError, end_ - 1);
      }
    }
    const uint8_t shared = update ? 0 : kRowLockShared;
    c_.lock_mode = shared | kRowLockWaits;
    if (w_.Is(i_ + 1, "NOWAIT")) {
      c_.lock_mode = shared | kRowLockNoWait;
      ++i_;
    } else if (w_.Is(i_ + 1, "SKIP")) {
      if (!w_.Is(i_ + 2, "LOCKED")) return w_.Fail(kSelectSyntaxError, i_ + 2);
      c_.lock_mode = shared | kRowLockSkipLocked;
      i_ += 2;
    } else if (w_.Is(i_ + 1, "WAIT")) {
      return Wait(shared);
    }
    return kOk;
  }

  int32_t Wait(uint8_t shared) {
    const int32_t n = i_ + 2;
    if (n >= end_ || w_.Id(n) != token::kInteger) return w_.Fail(kSelectSyntaxError, n);
    const int64_t seconds = TokenDigits(w_.Tokens(), n, kLongestWait);
    c_.lock_mode = shared | kRowLockWaitSeconds;
    c_.wait_seconds = static_cast<uint16_t>(seconds);
    i_ = n;
    return kOk;
  }

  // AS OF TIMESTAMP 'literal' ends the block; nothing may follow it.
  int32_t AsOf() {
    const int32_t literal = i_ + 3;
    if (literal >= end_) return w_.Fail(kSelectSyntaxError, i_ + 2);
    if (literal + 1 < end_) return w_.Fail(kSelectSyntaxError, literal + 1);
    c_.end = i_;
    c_.as_of_literal = literal;
    i_ = end_;
    return kOk;
  }

  // Clauses come in their order; a FOR clause holds only its own words.
  int32_t CheckOrder() const {
    int32_t lastRank = -1;
    for (int32_t at = first_; at < c_.end; ++at) {
      for (int32_t c = kIntoBeforeFrom; c < kClauseCount; ++c) {
        if (c_.at[c] != at) continue;
        if (Rank(c) < lastRank) return w_.Fail(kSelectSyntaxError, at);
        lastRank = Rank(c);
      }
    }
    return kOk;
  }

  QueryWords& w_;
  int32_t first_;
  int32_t end_;
  ClausePositions& c_;
  int32_t i_ = 0;
  int32_t depth_ = 0;
};

class BlockParser {
 public:
  BlockParser(CParseSql& parser, TokenList& tokens, const TokenRange& range, bool selectConsumed, QueryOutputs& out)
      : p_(parser), t_(tokens), w_(parser, tokens), range_(range), consumed_(selectConsumed), out_(out) {}

  int32_t Run() {
    if (range_.first < 0 || range_.end > t_.count || range_.first >= range_.end) {
      return w_.Fail(kSelectSyntaxError, std::max(range_.first, 0));
    }
    int32_t listStart = range_.first;
    if (!consumed_) {
      if (!w_.Is(listStart, "SELECT")) return w_.Fail(kSelectSyntaxError, listStart);
      ++listStart;
    }
    uint8_t number = 0;
    if (int32_t code = p_.EnterQueryBlock(number); code != kOk) return w_.Fail(code, range_.first);
    BlockScan scan(w_, listStart, range_.end, c_);
    if (int32_t code = scan.Run(); code != kOk) return code;
    c_.at[kSelectList] = listStart;
    if (int32_t code = MakeRecords(number); code != kOk) return code;
    if (int32_t code = Clauses(); code != kOk) return code;
    p_.LeaveQueryBlock();
    out_.stop = c_.at[kLimit] != kAbsent ? c_.EndOf(kLimit) : Tail();
    return kOk;
  }

 private:
  int32_t Tail() const {
    int32_t tail = c_.end;
    for (int32_t c : {kLimit, kIntoAfterLimit, kFor, kIntoAfterFor}) {
      if (c_.at[c] != kAbsent) tail = std::min(tail, c_.at[c]);
    }
    return tail;
  }
  bool Has(int32_t clause) const { return c_.at[clause] != kAbsent; }
  int32_t After(int32_t clause, int32_t words) const { return c_.at[clause] + words; }

  int32_t MakeRecords(uint8_t number) {
    if (int32_t code = NewQueryRecord<QueryBlock>(p_, block_); code != kOk) return code;
    if (int32_t code = NewQueryRecord<BlockClauses>(p_, clauses_); code != kOk) return code;
    EditQueryRecord<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      b.clauses = clauses_;
      b.subquery_kind = range_.subquery_kind;
      b.block_number = number;
      b.wait_seconds = c_.wait_seconds;
    });
    out_.block = block_;
    out_.lock_mode = c_.lock_mode;
    if (c_.as_of_literal != kAbsent) {
      if (int32_t code = ReadAsOfTimestamp(p_, t_, c_.as_of_literal, out_.as_of); code != kOk) return code;
    }
    return kOk;
  }

  int32_t Clauses() {
    FromListResult from;
    if (int32_t code = From(from); code != kOk) return code;
    if (Has(kGroup)) {
      if (int32_t code = ParseGroupBy(p_, t_, After(kGroup, 2), c_.EndOf(kGroup), block_); code != kOk) return code;
    }
    if (int32_t code = ParseSelectList(p_, t_, c_.at[kSelectList], c_.EndOf(kSelectList), block_, out_.sequence);
        code != kOk) {
      return code;
    }
    if (int32_t code = IntoAt(kIntoBeforeFrom); code != kOk) return code;
    if (int32_t code = Match(); code != kOk) return code;
    if (Has(kStart)) {
      uint32_t record = 0;
      if (int32_t code = ParseConnectBy(p_, t_, After(kStart, 1), c_.EndOf(kStart), record); code != kOk) return code;
      EditQueryRecord<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.connect_by = record; });
    }
    if (int32_t code = Where(from); code != kOk) return code;
    if (int32_t code = Having(); code != kOk) return code;
    if (Has(kOrder)) {
      if (int32_t code = ParseOrderBy(p_, t_, After(kOrder, 2), c_.EndOf(kOrder), block_); code != kOk) return code;
      if (RollsUp()) return w_.Fail(kRollupWithOrderBy, c_.at[kOrder]);
    }
    if (int32_t code = Limit(); code != kOk) return code;
    if (int32_t code = IntoAt(kIntoAfterLimit); code != kOk) return code;
    return IntoAt(kIntoAfterFor);
  }

  // GROUP BY ... WITH ROLLUP: its super-aggregate rows come in the
  // grouping order, which an ORDER BY would undo.
  bool RollsUp() const {
    const uint32_t list = LoadQueryRecord<QueryBlock>(p_, block_).group_by;
    return list != 0 && LoadQueryRecord<OrderList>(p_, list).rollup != 0;
  }

  // FROM, or the one table SYS.DUAL of a block without one (FROM DUAL too).
  int32_t From(FromListResult& from) {
    const int32_t first = Has(kFrom) ? After(kFrom, 1) : 0;
    const int32_t end = Has(kFrom) ? c_.EndOf(kFrom) : 0;
    if (Has(kFrom) && !(end == first + 1 && w_.Is(first, "DUAL"))) {
      TokenRange range{};
      range.first = first;
      range.end = end;
      if (int32_t code = ParseFromList(p_, t_, range, 0, from); code != kOk) return code;
      return AttachFromList(p_, from, block_);
    }
    return Dual();
  }

  int32_t Dual() {
    uint8_t number = 0;
    if (int32_t code = p_.CheckTableSlotRoom(); code != kOk) return code;
    if (int32_t code = p_.AddTableSlot("SYS", "DUAL", kTableRefTable, number); code != kOk) return code;
    uint32_t ref = 0, name = 0, schema = 0;
    if (int32_t code = NewQueryRecord<TableRef>(p_, ref); code != kOk) return code;
    if (int32_t code = StoreQueryText(p_, "DUAL", 4, name); code != kOk) return code;
    if (int32_t code = StoreQueryText(p_, "SYS", 3, schema); code != kOk) return code;
    EditQueryRecord<TableRef>(p_, ref, [&](TableRef& r) {
      r.kind = kTableRefTable;
      r.table_number = number;
      r.name_size = 5;
      r.name = name;
      r.schema = schema;
    });
    EditQueryRecord<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      b.from_count = 1;
      b.first_table_ref = ref;
    });
    return kOk;
  }

  int32_t IntoAt(int32_t clause) {
    if (!Has(clause)) return kOk;
    const int32_t first = After(clause, 1);
    const int32_t end = c_.EndOf(clause);
    if (first >= end) return w_.Fail(kExpectedExpression, c_.at[clause]);
    return ParseInto(p_, t_, first, end, block_);
  }

  int32_t Match() {
    if (!Has(kMatch)) return kOk;
    const int32_t name = After(kMatch, 1);
    char graph[CParseSql::kNameBufferSize] = {};
    if (name >= c_.EndOf(kMatch) || p_.GetNameToken(t_.words[name], t_.lengths[name], graph) == 0) {
      return w_.Fail(kSelectSyntaxError, name);
    }
    const uint8_t table = FindQueryTable(p_, graph, 0);
    if (table == 0) return w_.Fail(kSelectSyntaxError, name);
    EditQueryRecord<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.match_table = table; });
    return ParseGraphMatch(p_, t_, name, c_.EndOf(kMatch), clauses_);
  }

  // WHERE, with the join conditions of the FROM list.
  int32_t Where(const FromListResult& from) {
    uint32_t root = 0;
    if (Has(kWhere)) {
      int32_t operands = 0;
      if (int32_t code = ParseQueryCondition(p_, t_, After(kWhere, 1), c_.EndOf(kWhere), false, root, operands); code != kOk) {
        return code;
      }
    }
    return AttachWhere(p_, from, root, clauses_);
  }

  // HAVING, with or without GROUP BY: without it an aggregating block is
  // one group, and a block without aggregates filters each row.
  int32_t Having() {
    if (!Has(kHaving)) return kOk;
    uint32_t node = 0;
    if (int32_t code = NewQueryRecord<HavingNode>(p_, node); code != kOk) return code;
    EditQueryRecord<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.having = node; });
    const int32_t first = After(kHaving, 1);
    if (first >= c_.EndOf(kHaving)) return w_.Fail(kSelectConditionError, first);
    uint32_t root = 0;
    int32_t operands = 0;
    if (int32_t code = ParseQueryCondition(p_, t_, first, c_.EndOf(kHaving), true, root, operands); code != kOk) return code;
    if (operands > kMostHavingOperands) return w_.Fail(kSelectSyntaxError, first);
    EditQueryRecord<HavingNode>(p_, node, [&](HavingNode& h) { h.condition = root; });
    return kOk;
  }

  int32_t Limit() {
    if (!Has(kLimit)) return kOk;
    if (c_.paging) return ParsePaging(p_, t_, After(kLimit, 1), c_.EndOf(kLimit), block_);
    return ParseBlockLimit(p_, t_, c_.at[kLimit], c_.EndOf(kLimit), block_);
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  const TokenRange& range_;
  bool consumed_;
  QueryOutputs& out_;
  ClausePositions c_;
  uint32_t block_ = 0;
  uint32_t clauses_ = 0;
};

// `left` AND `right` as a new node (either may be 0: the other stands).
int32_t AndNode(CParseSql& parser, uint32_t left, uint32_t right, uint32_t& root) {
  if (left == 0 || right == 0) {
    root = left != 0 ? left : right;
    return kOk;
  }
  uint32_t node = 0;
  if (int32_t code = NewQueryRecord<CondNodeRecord>(parser, node); code != kOk) return code;
  EditQueryRecord<CondNodeRecord>(parser, node, [&](CondNodeRecord& n) {
    n = CondNodeRecord{kOperandIsNode, kOperandIsNode, 0, kConnectiveAnd, left, right};
  });
  root = node;
  return kOk;
}

}  // namespace

int32_t AttachFromList(CParseSql& parser, const FromListResult& from, uint32_t block) {
  EditQueryRecord<QueryBlock>(parser, block, [&](QueryBlock& b) {
    b.from_count = from.count;
    b.first_table_ref = from.first_ref;
  });
  if (from.merged_columns != 0) {
    const uint32_t clauses = LoadQueryRecord<QueryBlock>(parser, block).clauses;
    if (clauses == 0) return kNullArgument;
    EditQueryRecord<BlockClauses>(parser, clauses, [&](BlockClauses& b) { b.merged_columns = from.merged_columns; });
  }
  if (from.join_root == 0) return kOk;
  uint32_t root = from.join_root;
  if (int32_t code = BuildJoinTree(parser, from.first_ref, root); code != kOk) return code;
  EditQueryRecord<QueryBlock>(parser, block, [&](QueryBlock& b) { b.join_root = root; });
  return kOk;
}

// Inner join conditions go behind the WHERE condition, outer ones in front.
int32_t AttachWhere(CParseSql& parser, const FromListResult& from, uint32_t where, uint32_t clauses) {
  uint32_t root = where;
  if (int32_t code = AndNode(parser, root, from.inner_conds, root); code != kOk) return code;
  uint8_t merge = kOuterMergeNone;
  if (from.outer_conds != 0) {
    merge = root == 0 ? kOuterMergeWholeWhere : (from.join_root != 0 ? kOuterMergeAndedWithTree : kOuterMergeNone);
    if (int32_t code = AndNode(parser, from.outer_conds, root, root); code != kOk) return code;
  }
  EditQueryRecord<BlockClauses>(parser, clauses, [&](BlockClauses& b) {
    b.where = root;
    b.outer_merge = merge;
  });
  return kOk;
}

int32_t ParseQueryCondition(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, bool aggregates,
                            uint32_t& root, int32_t& operands) {
  ExprParseContext context;
  InitExpressionParser(&context);
  StartExpressionState(context.state, *parser.arena, parser, tokens);
  TokenRange range{};
  range.first = first;
  range.end = end;
  range.aggregates_allowed = aggregates ? 1 : 0;
  const int32_t code = ParseCondition(context, range);
  if (code != kOk) parser.errorWord = context.state.error_position;
  root = context.root;
  operands = context.variable_operands;
  FreeExpressionParser(&context);
  return code;
}

int32_t ParseBlockLimit(CParseSql& parser, TokenList& tokens, int32_t limitWord, int32_t end, uint32_t block) {
  LimitClause limit;
  if (int32_t code = ParseLimit(parser, tokens, limitWord + 1, end, limit); code != kOk) {
    if (parser.errorWord == 0) parser.errorWord = limitWord;
    return code;
  }
  EditQueryRecord<QueryBlock>(parser, block, [&](QueryBlock& b) {
    b.limit_form = limit.form;
    b.limit_count = limit.count;
    b.limit_offset = limit.offset;
  });
  return kOk;
}

int32_t ParseQueryBlock(CParseSql& parser, TokenList& tokens, const TokenRange& range, bool selectConsumed,
                        QueryOutputs& out) {
  out = QueryOutputs{};
  return BlockParser(parser, tokens, range, selectConsumed, out).Run();
}

}  // namespace trelun
