/*
 * Adds equalities implied by two written ones to the condition tree, and takes out those the plan
 * did not use. Written equalities become edges, pairs of edges sharing a column yield derived
 * edges, and each of these becomes a predicate linked under a new AND node. The steps share no
 * state but the document and the vectors passed along. An edge remembers where its predicate was
 * linked, so that link must still lead to the predicate when the derived ones are added.
 */
#include "server/sql/optimizer/derived_equalities.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/plan_records.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

constexpr uint32_t kMostDerived = 255;  // the number is a byte

struct ColumnSide {
  uint8_t table;
  uint8_t column;
  uint32_t operand;
};

// The operand is left out of the comparison, because one column may be written in several
// expressions, each with its own handle.
bool SameColumn(const ColumnSide& x, const ColumnSide& y) { return x.table == y.table && x.column == y.column; }

bool JoinColumn(const PlanDocument& document, uint32_t operand, ColumnSide& side) {
  ColumnReference column{};
  if (!document.PlainColumn(operand, column)) return false;
  // A column of another query level belongs to no table of this block, so it cannot link two of
  // them.
  if (column.query_level != document.level() || column.column == 0 || column.column >= kFirstPseudoColumn) {
    return false;
  }
  // The edge mask could not show a table without a bit, and the pairing of edges relies on that
  // mask. `side` is written only on success.
  if (TableBit(column.table_number) == 0) return false;
  side = {column.table_number, column.column, operand};
  return true;
}

JoinEdge MakeEdge(const ColumnSide& a, const ColumnSide& b, const AndPredicate& place) {
  JoinEdge edge;
  edge.mask = TableBit(a.table) | TableBit(b.table);
  edge.table_a = a.table;
  edge.table_b = b.table;
  edge.column_a = a.column;
  edge.column_b = b.column;
  edge.operand_a = a.operand;
  edge.operand_b = b.operand;
  edge.place = place;
  return edge;
}

// Either order matches, so a = c also finds an edge stored as c = a.
bool Links(const JoinEdge& edge, const ColumnSide& x, const ColumnSide& y) {
  const ColumnSide a{edge.table_a, edge.column_a, 0};
  const ColumnSide b{edge.table_b, edge.column_b, 0};
  return (SameColumn(a, x) && SameColumn(b, y)) || (SameColumn(a, y) && SameColumn(b, x));
}

bool Known(const std::vector<JoinEdge>& edges, const std::vector<JoinEdge>& derived, const ColumnSide& x,
           const ColumnSide& y) {
  auto links = [&](const JoinEdge& e) { return Links(e, x, y); };
  return std::any_of(edges.begin(), edges.end(), links) || std::any_of(derived.begin(), derived.end(), links);
}

}  // namespace

void CollectJoinEdges(const PlanDocument& document, uint32_t where, std::vector<JoinEdge>& edges) {
  std::vector<AndPredicate> predicates;
  if (where == 0 || !document.AndLevelPredicates(where, predicates)) return;
  for (const AndPredicate& place : predicates) {
    ConditionPredicate p{};
    // A negated equality says nothing about equal values, so it must not enter the pairing.
    if (!document.Load(place.predicate, p) || p.code != kKindEqual || p.negation != 0) continue;
    ColumnSide a{};
    ColumnSide b{};
    if (!JoinColumn(document, p.left, a) || !JoinColumn(document, p.right, b) || a.table == b.table) continue;
    edges.push_back(MakeEdge(a, b, place));
  }
}

// From t1.a = t2.b and t2.b = t3.c, the shared column is t2.b and the derived edge is t1.a = t3.c.
void DeriveTransitiveEdges(const std::vector<JoinEdge>& edges, std::vector<JoinEdge>& derived) {
  for (size_t i = 0; i < edges.size(); ++i) {
    for (size_t j = i + 1; j < edges.size(); ++j) {
      const JoinEdge& p = edges[i];
      const JoinEdge& q = edges[j];
      // Edges over the same two tables would leave two columns of one table, and edges without a
      // common table cannot share a column.
      if (p.mask == q.mask || (p.mask & q.mask) == 0) continue;
      const ColumnSide pa{p.table_a, p.column_a, p.operand_a};
      const ColumnSide pb{p.table_b, p.column_b, p.operand_b};
      const ColumnSide qa{q.table_a, q.column_a, q.operand_a};
      const ColumnSide qb{q.table_b, q.column_b, q.operand_b};
      // The two columns left once the shared one is taken out.
      const ColumnSide* x = nullptr;
      const ColumnSide* y = nullptr;
      if (SameColumn(pa, qa)) {
        x = &pb, y = &qb;
      } else if (SameColumn(pa, qb)) {
        x = &pb, y = &qa;
      } else if (SameColumn(pb, qa)) {
        x = &pa, y = &qb;
      } else if (SameColumn(pb, qb)) {
        x = &pa, y = &qa;
      } else {
        continue;
      }
      // Two columns of one table: an equality inside one table links
      // nothing and the search has no use for it.
      if (x->table == y->table || Known(edges, derived, *x, *y)) continue;
      // The edge at index i gets number i + 1, so the 255th is the last that fits the byte. Edges
      // found so far are kept.
      if (derived.size() >= kMostDerived) return;
      derived.push_back(MakeEdge(*x, *y, p.place));
    }
  }
}

// On an error, predicates added by earlier rounds stay linked and listed in `added`.
int32_t AddDerivedPredicates(const PlanDocument& document, const std::vector<JoinEdge>& derived,
                             std::vector<uint32_t>& added) {
  const DocumentView& view = document.view();
  for (size_t i = 0; i < derived.size(); ++i) {
    const JoinEdge& edge = derived[i];
    // The link may have become an AND node of earlier derived predicates:
    // their left links lead back to the original predicate.
    uint32_t holder = edge.place.node;
    uint8_t side = edge.place.side;
    // If P gets D1 and then D2, the link first leads to (P AND D1). The second round goes down its
    // left side to P and leaves ((P AND D2) AND D1).
    for (uint32_t depth = 0;; ++depth) {
      CondNodeRecord at{};
      if (depth >= kMaxExpressionDepth || !view.Load(holder, at)) return kJoinOrderInvalid;
      const uint8_t kind = side == 1 ? at.left_kind : at.right_kind;
      const uint32_t handle = side == 1 ? at.left : at.right;
      if (kind == kCondOperandPredicate) {
        // Another predicate here means the tree changed since the edges were collected, and
        // relinking would drop that predicate from the condition.
        if (handle != edge.place.predicate) return kJoinOrderInvalid;
        break;
      }
      if (kind != kCondOperandNode) return kJoinOrderInvalid;
      holder = handle;
      side = 1;
    }
    // Starting from the source predicate carries over its equality code and the fields not set
    // below. The operands are handles to the existing expressions, which are shared and not
    // copied.
    ConditionPredicate p{};
    if (!view.Load(edge.place.predicate, p)) return kJoinOrderInvalid;
    p.left = edge.operand_a;
    p.right = edge.operand_b;
    p.third = 0;
    p.join_position = 0;
    p.last_answer = 0;
    // Numbers start at 1 because 0 marks a written predicate, which the removal must never cut.
    SetDerivedNumber(p, static_cast<uint8_t>(i + 1));
    uint32_t made = 0;
    uint32_t pair = 0;
    // Both records are appended before any link changes, so running out of memory here leaves this
    // round's part of the tree as it was.
    if (int32_t rc = document.Append(sizeof(ConditionPredicate), made); rc != kOk) return rc;
    if (int32_t rc = document.Append(sizeof(CondNodeRecord), pair); rc != kOk) return rc;
    (void)view.Store(made, p);  // just appended
    CondNodeRecord both{};
    both.left_kind = kCondOperandPredicate;
    both.right_kind = kCondOperandPredicate;
    both.connective = kConnectiveAnd;
    // The source predicate must stay on the left, since the descent above follows left links to
    // find it again.
    both.left = edge.place.predicate;
    both.right = made;
    (void)view.Store(pair, both);  // just appended
    CondNodeRecord at{};
    (void)view.Load(holder, at);  // loaded above
    if (side == 1) {
      at.left_kind = kCondOperandNode;
      at.left = pair;
    } else {
      at.right_kind = kCondOperandNode;
      at.right = pair;
    }
    (void)view.Store(holder, at);  // loaded above
    added.push_back(made);
  }
  return kOk;
}

namespace {

// Cuts links only: the AND node made for a derived predicate stays, with the source predicate
// still on its left.
void RemoveUnused(const PlanDocument& document, uint32_t node, uint32_t depth, const std::vector<uint32_t>& used) {
  CondNodeRecord c{};
  if (depth >= kMaxExpressionDepth || !document.Load(node, c)) return;
  bool changed = false;
  // The pointers lead into the local copy, so a cut reaches the document only through the store at
  // the end.
  for (auto [kind, handle] : {std::pair{&c.left_kind, &c.left}, std::pair{&c.right_kind, &c.right}}) {
    // Deeper nodes are stored under their own handles, so the copy held here stays current during
    // the recursion.
    if (*kind == kCondOperandNode) RemoveUnused(document, *handle, depth + 1, used);
    if (*kind != kCondOperandPredicate || *handle == 0) continue;
    ConditionPredicate p{};
    if (!document.Load(*handle, p) || DerivedNumber(p) == 0) continue;
    if (std::find(used.begin(), used.end(), *handle) != used.end()) continue;
    *kind = kCondLinkUnlinked;
    *handle = 0;
    changed = true;
  }
  if (changed) (void)document.Store(node, c);  // loaded above
}

}  // namespace

// `used` must hold predicate handles as `added` returned them, not derived numbers. An empty list
// cuts every derived predicate the walk reaches.
void RemoveUnusedDerivedPredicates(const PlanDocument& document, uint32_t where, const std::vector<uint32_t>& used) {
  if (where != 0) RemoveUnused(document, where, 0, used);
}

}  // namespace trelun
