#pragma once
// Derived equalities: from a = b and b = c at the AND level of a WHERE
// condition follows a = c, which gives the join search one more way to
// link two tables. A derived predicate is ANDed beside the first one it
// came from, numbered (byte 6 of the predicate), and cut out again when the
// chosen plan does not use it as a join key, so that the conditions the
// executor checks are those written. Equalities under OR or NOT imply
// nothing for the whole block and are never used.
#include <cstdint>
#include <vector>

#include "server/sql/optimizer/plan_document.h"

namespace trelun {

// An equality between columns of two tables of the block.
struct JoinEdge {
  uint64_t mask = 0;  // both tables' bits
  uint8_t table_a = 0;
  uint8_t table_b = 0;
  uint8_t column_a = 0;
  uint8_t column_b = 0;
  uint32_t operand_a = 0;  // the expression holding each column
  uint32_t operand_b = 0;
  AndPredicate place{};    // where the predicate it came from is linked
};

// The equalities `column = column` of two different tables of this level
// at the AND level of `where`, in the order met. Pseudo-columns give none.
void CollectJoinEdges(const PlanDocument& document, uint32_t where, std::vector<JoinEdge>& edges);

// One pass over pairs of `edges` sharing a column: the equality of their
// other two columns, unless both are of one table or it is known already.
// Derived edges are not combined again.
void DeriveTransitiveEdges(const std::vector<JoinEdge>& edges, std::vector<JoinEdge>& derived);

// Appends a predicate for each derived edge (numbered 1, 2, ... in order,
// at most 255) and links it beside the predicate its edge came from.
// `added` receives the new predicates' handles. kOk; kOutOfMemory;
// kJoinOrderInvalid when that place no longer holds the predicate.
[[nodiscard]] int32_t AddDerivedPredicates(const PlanDocument& document, const std::vector<JoinEdge>& derived,
                                           std::vector<uint32_t>& added);

// Cuts every derived predicate reached from `where` that is not in `used`:
// its link gets kind kCondLinkUnlinked and handle 0.
void RemoveUnusedDerivedPredicates(const PlanDocument& document, uint32_t where, const std::vector<uint32_t>& used);

}  // namespace trelun
