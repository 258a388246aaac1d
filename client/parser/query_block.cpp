// One query block of the client: the shared clause scan finds where every
// clause begins, then each clause goes to its reader in the order the
// server's parser writes its records (GROUP BY before the select list, so
// its hidden items come first).
#include "client/parser/condition_parser.h"
#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "core/dates/as_of_instant.h"
#include "core/session/condition_codes.h"
#include "core/session/from_records.h"
#include "core/session/hierarchy_clauses.h"
#include "core/session/join_tree.h"
#include "core/session/into_list_reader.h"
#include "core/session/query_records.h"

namespace trelun::client {
namespace {

class BlockParser {
 public:
  BlockParser(ClientSqlParser& parser, TokenList& tokens, const QueryRange& range, QueryOutputs& out)
      : p_(parser), t_(tokens), w_(parser, tokens), range_(range), out_(out) {}

  int32_t Run() {
    if (range_.first < 0 || range_.end > t_.count || range_.first >= range_.end) {
      return w_.Fail(kSelectSyntaxError, range_.first < 0 ? 0 : range_.first);
    }
    int32_t listStart = range_.first;
    if (!range_.selectConsumed) {
      if (!w_.Is(listStart, "SELECT")) return w_.Fail(kSelectSyntaxError, listStart);
      ++listStart;
    }
    if (int32_t rc = p_.EnterQueryBlock(); rc != kOk) return w_.Fail(rc, range_.first);
    if (int32_t rc = ScanBlockClauses(w_, listStart, range_.end, c_); rc != kOk) return rc;
    c_.at[kClauseSelectList] = listStart;
    if (int32_t rc = MakeRecords(); rc != kOk) return rc;
    if (int32_t rc = Clauses(); rc != kOk) return rc;
    p_.LeaveQueryBlock();
    return kOk;
  }

 private:
  bool Has(int32_t clause) const { return c_.Has(clause); }
  int32_t After(int32_t clause, int32_t words) const { return c_.at[clause] + words; }

  int32_t MakeRecords() {
    if (int32_t rc = NewRecord<QueryBlock>(p_, block_); rc != kOk) return rc;
    if (int32_t rc = NewRecord<BlockClauses>(p_, clauses_); rc != kOk) return rc;
    EditRecordAt<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      b.clauses = clauses_;
      b.subquery_kind = range_.subqueryKind;
      b.block_number = p_.CurrentBlock();
      b.wait_seconds = c_.wait_seconds;
    });
    out_.block = block_;
    out_.lock_mode = c_.lock_mode;
    return AsOf();
  }

  // AS OF TIMESTAMP: a quoted date and time gives the instant; an unquoted
  // word leaves none.
  int32_t AsOf() {
    if (c_.as_of_literal == kClauseAbsent) return kOk;
    const int32_t at = c_.as_of_literal;
    const char* word = t_.words[at];
    const auto length = static_cast<int32_t>(t_.lengths[at]);
    if (!IsAsOfLiteral(word, length)) return kOk;
    if (!AsOfLiteralTimestamp(word, length, out_.as_of)) return w_.Fail(kSelectSyntaxError, at);
    return kOk;
  }

  int32_t Clauses() {
    FromListResult from;
    if (int32_t rc = From(from); rc != kOk) return rc;
    if (Has(kClauseGroup)) {
      if (int32_t rc = ParseGroupBy(p_, t_, After(kClauseGroup, 2), c_.EndOf(kClauseGroup), block_); rc != kOk) {
        return rc;
      }
    }
    if (int32_t rc = ParseSelectList(p_, t_, c_.at[kClauseSelectList], c_.EndOf(kClauseSelectList), block_,
                                     out_.sequence);
        rc != kOk) {
      return rc;
    }
    if (int32_t rc = IntoAt(kClauseIntoBeforeFrom); rc != kOk) return rc;
    if (int32_t rc = Match(); rc != kOk) return rc;
    if (Has(kClauseStart)) {
      ClauseHost host(p_, t_);
      uint32_t record = 0;
      if (int32_t rc = ConnectByReader<ClauseHost>(host, After(kClauseStart, 1), c_.EndOf(kClauseStart)).Run(record);
          rc != kOk) {
        return rc;
      }
      EditRecordAt<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.connect_by = record; });
    }
    if (int32_t rc = Where(from); rc != kOk) return rc;
    if (int32_t rc = Having(); rc != kOk) return rc;
    if (Has(kClauseOrder)) {
      if (int32_t rc = ParseOrderBy(p_, t_, After(kClauseOrder, 2), c_.EndOf(kClauseOrder), block_); rc != kOk) {
        return rc;
      }
      if (RollsUp()) return w_.Fail(kRollupWithOrderBy, c_.at[kClauseOrder]);
    }
    if (int32_t rc = Paging(); rc != kOk) return rc;
    if (int32_t rc = IntoAt(kClauseIntoAfterLimit); rc != kOk) return rc;
    return IntoAt(kClauseIntoAfterFor);
  }

  // INTO @a, ...: where the row goes.
  int32_t IntoAt(int32_t clause) {
    ClauseHost host(p_, t_);
    return ReadIntoClause(host, c_, clause, block_);
  }

  // MATCH graph path: the graph is a table of the blocks being parsed.
  int32_t Match() {
    if (!Has(kClauseMatch)) return kOk;
    const int32_t name = After(kClauseMatch, 1);
    char graph[kNameRoom] = {};
    if (name >= c_.EndOf(kClauseMatch) || !ReadClientName(t_, name, graph)) return w_.Fail(kSelectSyntaxError, name);
    const uint8_t table = p_.FindTableReference("", graph, 0);
    if (table == 0) return w_.Fail(kSelectSyntaxError, name);
    EditRecordAt<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.match_table = table; });
    ClauseHost host(p_, t_);
    return GraphMatchReader<ClauseHost>(host, name, c_.EndOf(kClauseMatch)).Run(clauses_);
  }

  // GROUP BY ... WITH ROLLUP: its super-aggregate rows come in the
  // grouping order, which an ORDER BY would undo.
  bool RollsUp() const {
    const uint32_t list = LoadRecordAt<QueryBlock>(p_, block_).group_by;
    return list != 0 && LoadRecordAt<OrderList>(p_, list).rollup != 0;
  }

  // FROM, or the one table SYS.DUAL of a block without one (FROM DUAL too).
  int32_t From(FromListResult& from) {
    const int32_t first = Has(kClauseFrom) ? After(kClauseFrom, 1) : 0;
    const int32_t end = Has(kClauseFrom) ? c_.EndOf(kClauseFrom) : 0;
    if (!Has(kClauseFrom) || (end == first + 1 && w_.Is(first, "DUAL"))) return Dual();
    if (int32_t rc = ParseFromClause(p_, t_, first, end, from); rc != kOk) return rc;
    EditRecordAt<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      b.from_count = from.count;
      b.first_table_ref = from.first_ref;
    });
    if (from.merged_columns != 0) {
      EditRecordAt<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.merged_columns = from.merged_columns; });
    }
    if (from.join_root == 0) return kOk;
    uint32_t root = from.join_root;
    if (int32_t rc = CompleteJoinTree(p_.Document(), from.first_ref, root); rc != kOk) return rc;
    EditRecordAt<QueryBlock>(p_, block_, [&](QueryBlock& b) { b.join_root = root; });
    return kOk;
  }

  // The one row of SYS.DUAL. The operands of one set operation read it
  // one after another, never one inside another: they share its number.
  int32_t Dual() {
    uint8_t number = 0;
    ClientSqlParser::SharedDual* shared = p_.operandDual;
    if (shared != nullptr && shared->level != p_.QueryLevel()) shared = nullptr;  // a block inside an operand
    if (shared != nullptr && shared->number != 0) {
      number = shared->number;
    } else {
      if (p_.TableRefCount() >= ClientSqlParser::kMostTableReferences) return kSelectSyntaxError;
      if (int32_t rc = p_.AddTableReference("SYS", "DUAL", kTableRefTable, "", number); rc != kOk) return rc;
      if (shared != nullptr) shared->number = number;
    }
    uint32_t ref = 0, name = 0, schema = 0;
    if (int32_t rc = NewRecord<trelun::TableRef>(p_, ref); rc != kOk) return rc;
    if (int32_t rc = StoreText(p_, "DUAL", 4, name); rc != kOk) return rc;
    if (int32_t rc = StoreText(p_, "SYS", 3, schema); rc != kOk) return rc;
    EditRecordAt<trelun::TableRef>(p_, ref, [&](trelun::TableRef& r) {
      r.kind = kTableRefTable;
      r.table_number = number;
      r.name_size = 5;
      r.name = name;
      r.schema = schema;
    });
    EditRecordAt<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      b.from_count = 1;
      b.first_table_ref = ref;
    });
    return kOk;
  }

  // WHERE, with the join conditions of the FROM list: inner ones behind
  // the WHERE condition, outer ones in front.
  int32_t Where(const FromListResult& from) {
    uint32_t root = 0;
    if (Has(kClauseWhere)) {
      ConditionRange range;
      range.first = After(kClauseWhere, 1);
      range.end = c_.EndOf(kClauseWhere);
      if (int32_t rc = ParseClientCondition(p_, t_, range, root); rc != kOk) return rc;
    }
    return MergeJoinConditions(p_.Document(), root, from.inner_conds, from.outer_conds, from.join_root != 0,
                               clauses_);
  }

  // HAVING, with or without GROUP BY: without it an aggregating block is
  // one group, and a block without aggregates filters each row.
  int32_t Having() {
    if (!Has(kClauseHaving)) return kOk;
    uint32_t node = 0;
    if (int32_t rc = NewRecord<HavingNode>(p_, node); rc != kOk) return rc;
    EditRecordAt<BlockClauses>(p_, clauses_, [&](BlockClauses& b) { b.having = node; });
    ConditionRange range;
    range.first = After(kClauseHaving, 1);
    range.end = c_.EndOf(kClauseHaving);
    range.aggregatesAllowed = true;
    if (range.first >= range.end) return w_.Fail(kSelectConditionError, range.first);
    uint32_t root = 0;
    if (int32_t rc = ParseClientCondition(p_, t_, range, root); rc != kOk) return rc;
    EditRecordAt<HavingNode>(p_, node, [&](HavingNode& h) { h.condition = root; });
    return kOk;
  }

  // PAGING or LIMIT, else the caller's paging for a block that neither
  // orders, groups nor locks its rows.
  int32_t Paging() {
    if (Has(kClauseLimit) && c_.paging) {
      return ParsePaging(p_, t_, After(kClauseLimit, 1), c_.EndOf(kClauseLimit), block_);
    }
    if (Has(kClauseLimit)) return ParseLimit(p_, t_, c_.at[kClauseLimit], c_.EndOf(kClauseLimit), block_);
    if (range_.pageSize == 0 || c_.lock_mode != 0 || Has(kClauseGroup) || Has(kClauseOrder)) return kOk;
    EditRecordAt<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      b.limit_form = kLimitFormPaging;
      b.limit_count = range_.pageSize;
      b.limit_offset = range_.pageNumber;
    });
    return kOk;
  }

  ClientSqlParser& p_;
  TokenList& t_;
  QueryWords w_;
  const QueryRange& range_;
  QueryOutputs& out_;
  ClausePositions c_;
  uint32_t block_ = 0;
  uint32_t clauses_ = 0;
};

}  // namespace

int32_t ParseQueryBlock(ClientSqlParser& parser, TokenList& tokens, const QueryRange& range, QueryOutputs& out) {
  out = QueryOutputs{};
  return BlockParser(parser, tokens, range, out).Run();
}

}  // namespace trelun::client
