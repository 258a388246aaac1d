#pragma once
// What planning reads of a bound query block's conditions: the plain
// column of an expression, the tables an expression or predicate reads, and
// the predicates at the AND level of a condition tree with the place (node
// and side) that holds each. Every handle goes through the document view,
// so a damaged tree reads as reading nothing rather than out of bounds.
#include <cstdint>
#include <vector>

#include "core/session/condition_codes.h"
#include "core/session/statement_records.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/records/column_reference.h"

namespace trelun {

// Column numbers from here up are pseudo-columns (row id, row number ...).
inline constexpr uint8_t kFirstPseudoColumn = 250;
// A query block joins at most this many tables: one bit each of a mask.
inline constexpr uint32_t kMaxPlanTables = 64;

inline uint64_t TableBit(uint8_t table_number) {
  return table_number == 0 || table_number > kMaxPlanTables ? 0 : uint64_t{1} << (table_number - 1);
}

// The tables an expression reads.
struct ExpressionReach {
  uint64_t tables = 0;        // this level's tables, bit n-1 for table n
  bool other_levels = false;  // a column of another query level
  bool subquery = false;      // a sub-query (not looked into unless asked)
  bool unknown = false;       // a node that leads nowhere or nests too deep
};

// A predicate at the AND level and the link that holds it.
struct AndPredicate {
  uint32_t node;       // the CondNodeRecord
  uint8_t side;        // 1 its left link, 0 its right link
  uint32_t predicate;
};

class PlanDocument {
 public:
  PlanDocument(DocumentView& view, uint8_t level) : view_(view), level_(level) {}

  const DocumentView& view() const { return view_; }
  uint8_t level() const { return level_; }
  template <typename Record>
  bool Load(uint32_t handle, Record& out) const {
    return view_.Load(handle, out);
  }
  template <typename Record>
  bool Store(uint32_t handle, const Record& record) const {
    return view_.Store(handle, record);
  }

  // `size` zeroed bytes appended to the document (4-byte aligned).
  [[nodiscard]] int32_t Append(uint32_t size, uint32_t& handle) const { return view_.Append(size, true, handle); }
  // `size` bytes at `handle` inside the document, or null.
  uint8_t* At(uint32_t handle, uint32_t size) const { return view_.At(handle, size); }

  // An expression that is one column reference, of any level.
  bool PlainColumn(uint32_t expression, ColumnReference& column) const;
  // The tables of the expression at `expression`. With `into_subqueries`
  // the WHERE trees of its sub-queries are searched for this level's
  // columns too (correlated references).
  void Reach(uint32_t expression, bool into_subqueries, ExpressionReach& reach) const;
  // The same over a predicate's operands (an IN list's elements included).
  void PredicateReach(uint32_t predicate, bool into_subqueries, ExpressionReach& reach) const;
  // The predicates reached from `root` through AND nodes that are not
  // negated, left before right. False when the tree leads nowhere.
  bool AndLevelPredicates(uint32_t root, std::vector<AndPredicate>& out) const;

 private:
  void ReachOperand(uint8_t kind, uint32_t handle, bool into_subqueries, uint32_t depth,
                    ExpressionReach& reach) const;
  void ReachNode(uint32_t node, bool into_subqueries, uint32_t depth, ExpressionReach& reach) const;
  void ReachCondition(uint32_t node, uint32_t depth, ExpressionReach& reach) const;
  void ReachPredicate(uint32_t predicate, bool into_subqueries, uint32_t depth, ExpressionReach& reach) const;
  void ReachSubquery(uint32_t block, uint32_t depth, ExpressionReach& reach) const;
  bool CollectAnd(uint32_t node, uint32_t depth, std::vector<AndPredicate>& out) const;

  DocumentView& view_;
  uint8_t level_;
};

}  // namespace trelun
