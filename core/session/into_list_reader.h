#pragma once
// SELECT ... INTO @a, @b: the variables a query block's row goes into,
// read by the server's parser and the client's alike. Each target is one
// expression that must be a lone user or routine variable; the list is
// the block's newest INTO list. INTO OUTFILE and DUMPFILE name a file
// instead (export_target_reader.h); a block has a file or variables.
//
// `Host` is the parser's side (W(), New, Load and Edit as in
// hierarchy_clauses.h, ParseItem and Expression as in order_list_reader.h).
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/export_target_reader.h"
#include "core/session/query_clause_scan.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"

namespace trelun {

template <typename Host>
class IntoListReader {
 public:
  // Words `first` (after INTO) to `end` - 1 of the block `block`.
  IntoListReader(Host& host, int32_t first, int32_t end, uint32_t block)
      : h_(host), first_(first), end_(end), block_(block) {}

  int32_t Run() {
    if (W().Is(first_, "OUTFILE") || W().Is(first_, "DUMPFILE")) {
      return ExportTargetReader<Host>(h_, first_, end_, block_).Run();
    }
    // INSERT scripts as targets are not written yet.
    if (W().Is(first_, "SQLFILE")) return W().Fail(kUnderDevelopment, first_);
    if (h_.template Load<QueryBlock>(block_).outfile_name != 0) return W().Fail(kSelectSyntaxError, first_ - 1);
    uint32_t list = 0;
    if (int32_t code = h_.template New<IntoTargetList>(list); code != kOk) return code;
    const uint32_t previous = h_.template Load<QueryBlock>(block_).into_chain;
    h_.template Edit<IntoTargetList>(list, [&](IntoTargetList& l) {
      l.kind = kIntoVariables;
      l.previous = previous;
    });
    h_.template Edit<QueryBlock>(block_, [&](QueryBlock& b) { b.into_chain = list; });
    uint32_t last = 0;
    for (int32_t start = first_; start <= end_;) {
      int32_t stop = start;
      while (stop < end_ && W().Id(stop) != token::kComma) ++stop;
      if (stop == start) return W().Fail(kExpectedExpression, start);
      typename Host::Expression target;
      if (int32_t code = h_.ParseItem(start, stop, false, target); code != kOk) return code;
      if (!IsVariable(target.root)) return W().Fail(kExpectedExpression, start);
      uint32_t cell = 0;
      if (int32_t code = h_.template New<IntoTargetCell>(cell); code != kOk) return code;
      h_.template Edit<IntoTargetCell>(cell, [&](IntoTargetCell& c) { c.expression = target.root; });
      if (last == 0) {
        h_.template Edit<IntoTargetList>(list, [&](IntoTargetList& l) { l.first = cell; });
      } else {
        h_.template Edit<IntoTargetCell>(last, [&](IntoTargetCell& c) { c.next = cell; });
      }
      last = cell;
      start = stop + 1;
    }
    return kOk;
  }

 private:
  const auto& W() const { return h_.W(); }

  // One target: a lone user or routine variable.
  bool IsVariable(uint32_t root) const {
    const auto node = h_.template Load<ExprNodeRecord>(root);
    if (node.left_kind != kOperandIsValue || node.op != 0 || node.right_kind != kNoRightOperand || node.right != 0) {
      return false;
    }
    const auto kind = static_cast<OperandKind>(h_.template Load<OperandRecord>(node.left).kind);
    return kind == OperandKind::kRoutineVariable || kind == OperandKind::kUserVariable;
  }

  Host& h_;
  int32_t first_;
  int32_t end_;
  uint32_t block_;
};

// The INTO list the block's clause scan found at `clause`
// (kClauseInto*), if any.
template <typename Host>
[[nodiscard]] int32_t ReadIntoClause(Host& host, const ClausePositions& clauses, int32_t clause, uint32_t block) {
  if (!clauses.Has(clause)) return kOk;
  const int32_t first = clauses.at[clause] + 1;
  const int32_t end = clauses.EndOf(clause);
  if (first >= end) return host.W().Fail(kExpectedExpression, clauses.at[clause]);
  return IntoListReader<Host>(host, first, end, block).Run();
}

}  // namespace trelun
