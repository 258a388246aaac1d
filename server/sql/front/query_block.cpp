// One query block: the clause scan that finds where every clause begins,
// then each clause handed to its parser in the order the records need
// (GROUP BY before the select list, so its hidden items come first).
#include <algorithm>

#include "core/session/from_records.h"
#include "core/session/into_list_reader.h"
#include "core/session/join_tree.h"
#include "core/session/query_clause_scan.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "server/sql/front/as_of_timestamp.h"
#include "server/sql/front/clause_helpers.h"
#include "server/sql/front/clause_host.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/from_list.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/table_slots.h"

namespace trelun {
namespace {

// ParseQueryCondition's operand count, which leaves constants out, is held to this: 255 operands
// pass, 256 fail the block.
constexpr int32_t kMostHavingOperands = 255;

// Run scans, makes the records, then walks the clauses; the first step whose code is not kOk ends
// the parse. block_ and clauses_ are handles that stay 0 until MakeRecords, so no clause may be
// parsed before it. range_ and out_ are references and must outlive the object.
class BlockParser {
 public:
  BlockParser(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range, bool selectConsumed,
              QueryOutputs& out)
      : p_(parser), t_(tokens), w_(parser, tokens), range_(range), consumed_(selectConsumed), out_(out) {}

  int32_t Run() {
    // An empty range fails as well, so the first token can be read below. A negative start is
    // reported at token 0.
    if (range_.first < 0 || range_.end > t_.count || range_.first >= range_.end) {
      return w_.Fail(kSelectSyntaxError, std::max(range_.first, 0));
    }
    int32_t listStart = range_.first;
    // When the caller took SELECT, range_.first is already the first token of the list.
    if (!consumed_) {
      if (!w_.Is(listStart, "SELECT")) return w_.Fail(kSelectSyntaxError, listStart);
      ++listStart;
    }
    uint8_t number = 0;
    if (int32_t code = p_.EnterQueryBlock(number); code != kOk) return w_.Fail(code, range_.first);
    if (int32_t code = ScanBlockClauses(w_, listStart, range_.end, c_); code != kOk) return code;
    // A clause where the select list should be: the list is missing.
    for (const int32_t at : c_.at) {
      if (at == listStart) return w_.Fail(kSelectSyntaxError, listStart);
    }
    // Set only after the loop above, which would otherwise find the select list itself at
    // listStart and fail every block.
    c_.at[kClauseSelectList] = listStart;
    if (int32_t code = MakeRecords(number); code != kOk) return code;
    if (int32_t code = Clauses(); code != kOk) return code;
    p_.LeaveQueryBlock();
    out_.stop = c_.at[kClauseLimit] != kClauseAbsent ? c_.EndOf(kClauseLimit) : c_.Tail();
    return kOk;
  }

 private:
  bool Has(int32_t clause) const { return c_.at[clause] != kClauseAbsent; }
  // Steps over a clause's `words` keywords: GROUP at token 7 with 2 words gives 9, the first token
  // after BY.
  int32_t After(int32_t clause, int32_t words) const { return c_.at[clause] + words; }

  // Both records must exist before the first clause, because the clause parsers are handed one
  // handle or the other and write their results through it.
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
    // Without an AS OF literal out_.as_of keeps the 0 that ParseQueryBlock gave it.
    if (c_.as_of_literal != kClauseAbsent) {
      if (int32_t code = ReadAsOfTimestamp(p_, t_, c_.as_of_literal, out_.as_of); code != kOk) return code;
    }
    return kOk;
  }

  // FROM comes first because later clauses depend on its tables: Match looks its graph up among
  // them, and Where needs the join conditions gathered in `from`.
  int32_t Clauses() {
    FromListResult from;
    if (int32_t code = From(from); code != kOk) return code;
    if (Has(kClauseGroup)) {
      if (int32_t code = ParseGroupBy(p_, t_, After(kClauseGroup, 2), c_.EndOf(kClauseGroup), block_); code != kOk) return code;
    }
    if (int32_t code = ParseSelectList(p_, t_, c_.at[kClauseSelectList], c_.EndOf(kClauseSelectList), block_, out_.sequence);
        code != kOk) {
      return code;
    }
    if (int32_t code = IntoAt(kClauseIntoBeforeFrom); code != kOk) return code;
    if (int32_t code = Match(); code != kOk) return code;
    if (Has(kClauseStart)) {
      uint32_t record = 0;
      if (int32_t code = ParseConnectBy(p_, t_, After(kClauseStart, 1), c_.EndOf(kClauseStart), record); code != kOk) return code;
      // The new handle is linked in an edit of its own. An edit changes a copy and stores it
      // whole, so a parser called inside one would have its own writes to the same record
      // overwritten.
      EditQueryRecord<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.connect_by = record; });
    }
    if (int32_t code = Where(from); code != kOk) return code;
    if (int32_t code = Having(); code != kOk) return code;
    if (Has(kClauseOrder)) {
      if (int32_t code = ParseOrderBy(p_, t_, After(kClauseOrder, 2), c_.EndOf(kClauseOrder), block_); code != kOk) return code;
      // This needs the GROUP BY record parsed above. Since ORDER BY is parsed before the test, a
      // mistake inside it is reported ahead of the conflict with ROLLUP.
      if (RollsUp()) return w_.Fail(kRollupWithOrderBy, c_.at[kClauseOrder]);
    }
    if (int32_t code = Limit(); code != kOk) return code;
    if (int32_t code = IntoAt(kClauseIntoAfterLimit); code != kOk) return code;
    return IntoAt(kClauseIntoAfterFor);
  }

  // GROUP BY ... WITH ROLLUP: its super-aggregate rows come in the
  // grouping order, which an ORDER BY would undo.
  bool RollsUp() const {
    // The handle is 0 in a block without GROUP BY, which therefore never counts as rolling up.
    const uint32_t list = LoadQueryRecord<QueryBlock>(p_, block_).group_by;
    return list != 0 && LoadQueryRecord<OrderList>(p_, list).rollup != 0;
  }

  // FROM, or the one table SYS.DUAL of a block without one (FROM DUAL too).
  int32_t From(FromListResult& from) {
    const int32_t first = Has(kClauseFrom) ? After(kClauseFrom, 1) : 0;
    const int32_t end = Has(kClauseFrom) ? c_.EndOf(kClauseFrom) : 0;
    // Only a lone DUAL takes the short way: with FROM at token 3 and the clause ending at 5, first
    // is 4 and end is first + 1. FROM DUAL d and FROM DUAL, t go through ParseFromList.
    if (Has(kClauseFrom) && !(end == first + 1 && w_.Is(first, "DUAL"))) {
      TokenRange range{};
      range.first = first;
      range.end = end;
      if (int32_t code = ParseFromList(p_, t_, range, 0, from); code != kOk) return code;
      return AttachFromList(p_, from, block_);
    }
    return Dual();
  }

  // The one row of SYS.DUAL. The operands of one set operation read it
  // one after another, never one inside another: they share its slot.
  int32_t Dual() {
    uint8_t number = 0;
    ServerSqlParser::SharedDual* shared = p_.operandDual;
    // The set operation stores the depth its operands will have, one more than its own. An operand
    // of an expression at depth 1 matches at 2; a subquery inside that operand runs at 3 and must
    // take a slot of its own.
    if (shared != nullptr && shared->depth != p_.queryDepth) shared = nullptr;  // a block inside an operand
    // Number 0 means no operand has needed the slot yet. In SELECT 1 UNION SELECT 2 the first
    // block adds it and records its number, and the second reuses that number.
    if (shared != nullptr && shared->number != 0) {
      number = shared->number;
    } else {
      // Room is checked only when a slot is really added; a reused one takes none.
      if (int32_t code = p_.CheckTableSlotRoom(); code != kOk) return code;
      if (int32_t code = p_.AddTableSlot("SYS", "DUAL", kTableRefTable, number); code != kOk) return code;
      if (shared != nullptr) shared->number = number;
    }
    // The slot may be shared, but each block gets its own TableRef, since the block's FROM list
    // hangs on it.
    uint32_t ref = 0, name = 0, schema = 0;
    if (int32_t code = NewQueryRecord<TableRef>(p_, ref); code != kOk) return code;
    if (int32_t code = StoreQueryText(p_, "DUAL", 4, name); code != kOk) return code;
    if (int32_t code = StoreQueryText(p_, "SYS", 3, schema); code != kOk) return code;
    EditQueryRecord<TableRef>(p_, ref, [&](TableRef& r) {
      r.kind = kTableRefTable;
      r.table_number = number;
      // The 4 letters of DUAL and the NUL after them.
      r.name_size = 5;
      r.name = name;
      r.schema = schema;
    });
    // Fills the same two fields as AttachFromList; a single table needs no join tree.
    EditQueryRecord<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      b.from_count = 1;
      b.first_table_ref = ref;
    });
    return kOk;
  }

  // INTO @a, ...: where the row goes.
  int32_t IntoAt(int32_t clause) {
    // Clauses calls this for each of the three INTO places without asking Has, so ReadIntoClause
    // must take an absent clause as success.
    ServerClauseHost host(p_, t_);
    return ReadIntoClause(host, c_, clause, block_);
  }

  int32_t Match() {
    if (!Has(kClauseMatch)) return kOk;
    const int32_t name = After(kClauseMatch, 1);
    char graph[ServerSqlParser::kNameBufferSize] = {};
    // A MATCH with nothing after it fails at the same place as one whose name is refused.
    if (name >= c_.EndOf(kClauseMatch) || p_.GetNameToken(t_.words[name], t_.lengths[name], graph) == 0) {
      return w_.Fail(kSelectSyntaxError, name);
    }
    // Kind 0 accepts a table of any kind; the name must already belong to a table of a block being
    // parsed.
    const uint8_t table = FindQueryTable(p_, graph, 0);
    if (table == 0) return w_.Fail(kSelectSyntaxError, name);
    EditQueryRecord<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.match_table = table; });
    return ParseGraphMatch(p_, t_, name, c_.EndOf(kClauseMatch), clauses_);
  }

  // WHERE, with the join conditions of the FROM list.
  int32_t Where(const FromListResult& from) {
    // Stays 0 without a WHERE. AttachWhere is called even then, or the join conditions of the FROM
    // list would be lost.
    uint32_t root = 0;
    if (Has(kClauseWhere)) {
      int32_t operands = 0;
      if (int32_t code = ParseQueryCondition(p_, t_, After(kClauseWhere, 1), c_.EndOf(kClauseWhere), false, root, operands); code != kOk) {
        return code;
      }
    }
    return AttachWhere(p_, from, root, clauses_);
  }

  // HAVING, with or without GROUP BY: without it an aggregating block is
  // one group, and a block without aggregates filters each row.
  int32_t Having() {
    // The node is linked before its condition is parsed, and receives the condition's root only
    // when everything has passed.
    if (!Has(kClauseHaving)) return kOk;
    uint32_t node = 0;
    if (int32_t code = NewQueryRecord<HavingNode>(p_, node); code != kOk) return code;
    EditQueryRecord<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.having = node; });
    const int32_t first = After(kClauseHaving, 1);
    // HAVING with no condition gets the condition error, not the general syntax error.
    if (first >= c_.EndOf(kClauseHaving)) return w_.Fail(kSelectConditionError, first);
    uint32_t root = 0;
    int32_t operands = 0;
    if (int32_t code = ParseQueryCondition(p_, t_, first, c_.EndOf(kClauseHaving), true, root, operands); code != kOk) return code;
    // The count is known only after the whole condition is parsed, so the limit is tested here.
    if (operands > kMostHavingOperands) return w_.Fail(kSelectSyntaxError, first);
    EditQueryRecord<HavingNode>(p_, node, [&](HavingNode& h) { h.condition = root; });
    return kOk;
  }

  // PAGING and LIMIT share one clause position. ParsePaging starts after the keyword, while
  // ParseBlockLimit takes the keyword's own index, steps past it and may mark it on an error.
  int32_t Limit() {
    if (!Has(kClauseLimit)) return kOk;
    if (c_.paging) return ParsePaging(p_, t_, After(kClauseLimit, 1), c_.EndOf(kClauseLimit), block_);
    return ParseBlockLimit(p_, t_, c_.at[kClauseLimit], c_.EndOf(kClauseLimit), block_);
  }

  ServerSqlParser& p_;
  TokenList& t_;
  QueryWords w_;
  const TokenRange& range_;
  bool consumed_;
  QueryOutputs& out_;
  // Token positions from ScanBlockClauses, with the start of the select list added by Run.
  ClausePositions c_;
  uint32_t block_ = 0;
  uint32_t clauses_ = 0;
};

}  // namespace

int32_t AttachFromList(ServerSqlParser& parser, const FromListResult& from, uint32_t block) {
  EditQueryRecord<QueryBlock>(parser, block, [&](QueryBlock& b) {
    b.from_count = from.count;
    b.first_table_ref = from.first_ref;
  });
  // Merged columns are kept in the clauses record, so the block must already be linked to one, as
  // MakeRecords does.
  if (from.merged_columns != 0) {
    const uint32_t clauses = LoadQueryRecord<QueryBlock>(parser, block).clauses;
    if (clauses == 0) return kNullArgument;
    EditQueryRecord<BlockClauses>(parser, clauses, [&](BlockClauses& b) { b.merged_columns = from.merged_columns; });
  }
  if (from.join_root == 0) return kOk;
  // BuildJoinTree may change the root, so it works on a copy, and the block gets the result only
  // on success.
  uint32_t root = from.join_root;
  if (int32_t code = BuildJoinTree(parser, from.first_ref, root); code != kOk) return code;
  EditQueryRecord<QueryBlock>(parser, block, [&](QueryBlock& b) { b.join_root = root; });
  return kOk;
}

// Inner join conditions go behind the WHERE condition, outer ones in front.
int32_t AttachWhere(ServerSqlParser& parser, const FromListResult& from, uint32_t where, uint32_t clauses) {
  return MergeJoinConditions(*parser.arena, where, from.inner_conds, from.outer_conds, from.join_root != 0, clauses);
}

// The context lives for this call alone and is freed on success and failure alike. The outputs are
// written in both cases, so a caller must look at the code before using them.
int32_t ParseQueryCondition(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, bool aggregates,
                            uint32_t& root, int32_t& operands) {
  ExprParseContext context;
  InitExpressionParser(&context);
  StartExpressionState(context.state, *parser.arena, parser, tokens);
  TokenRange range{};
  range.first = first;
  range.end = end;
  range.aggregates_allowed = aggregates ? 1 : 0;
  const int32_t code = ParseCondition(context, range);
  // Has to come before the context is freed, since both the position and the token list are read
  // from it.
  if (code != kOk) parser.MarkErrorWord(*context.state.tokens, context.state.error_position);
  root = context.root;
  operands = context.variable_operands;
  FreeExpressionParser(&context);
  return code;
}

int32_t ParseBlockLimit(ServerSqlParser& parser, TokenList& tokens, int32_t limitWord, int32_t end, uint32_t block) {
  LimitClause limit;
  if (int32_t code = ParseLimit(parser, tokens, limitWord + 1, end, limit); code != kOk) {
    // A word ParseLimit has already marked is kept, being closer to the mistake; LIMIT itself is
    // marked only when there is none.
    if (parser.errorWord == 0) parser.MarkErrorWord(tokens, limitWord);
    return code;
  }
  EditQueryRecord<QueryBlock>(parser, block, [&](QueryBlock& b) {
    b.limit_form = limit.form;
    b.limit_count = limit.count;
    b.limit_offset = limit.offset;
  });
  return kOk;
}

int32_t ParseQueryBlock(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range, bool selectConsumed,
                        QueryOutputs& out) {
  // Run sets some outputs only when their clause is present, so values from an earlier use must be
  // cleared.
  out = QueryOutputs{};
  return BlockParser(parser, tokens, range, selectConsumed, out).Run();
}

}  // namespace trelun
