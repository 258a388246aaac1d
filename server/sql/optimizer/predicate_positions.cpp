/*
 * Walks a condition tree from its root and raises the join position stored in its predicates.
 * Nodes are followed recursively, left link before right, and each predicate's table set is turned
 * into a position through the caller's map. Changes go straight back into the plan document, so an
 * error midway leaves the predicates already visited updated.
 */
#include "server/sql/optimizer/predicate_positions.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/session/condition_walk.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/optimizer/default_selectivity.h"

namespace trelun {
namespace {

// Takes the maximum over the map entries of the tables in the set: tables 1 and 3 with map {0, 2,
// 5, 1} give 2. Entry 0 is never read, tables at or beyond `map_length` are ignored, and an empty
// set gives 0.
uint8_t HighestPosition(uint64_t tables, const uint8_t* map, uint32_t map_length) {
  uint8_t highest = 0;
  for (uint32_t n = 1; n <= kMaxPlanTables && n < map_length; ++n) {
    if ((tables & TableBit(static_cast<uint8_t>(n))) != 0) highest = std::max(highest, map[n]);
  }
  return highest;
}

int32_t MarkPredicate(const PlanDocument& document, uint32_t handle, const uint8_t* map, uint32_t map_length) {
  ConditionPredicate p{};
  if (!document.Load(handle, p)) return kInvalidExpression;
  if (p.code == kSelectAlwaysTrue || p.code == kSelectAlwaysFalse) return kOk;
  if ((p.code == kSelectIn || p.code == kSelectNotIn) && (p.left == 0 || p.right == 0)) return kInvalidExpression;
  ExpressionReach reach;
  document.PredicateReach(handle, true, reach);
  // A sub-query may read a table of this block that its reach does not
  // name (`u.x = (SELECT t.a)`): it is decided once every table is read,
  // never from a row still to come.
  const uint64_t tables = reach.subquery || reach.unknown ? ~uint64_t{0} : reach.tables;
  const uint8_t position = HighestPosition(tables, map, map_length);
  if (position > p.join_position) {
    p.join_position = position;
    (void)document.Store(handle, p);  // loaded above
  }
  return kOk;
}

int32_t MarkNode(const PlanDocument& document, uint32_t node, uint32_t depth, const uint8_t* map,
                 uint32_t map_length) {
  CondNodeRecord c{};
  // The depth limit also ends the recursion if links form a cycle.
  if (depth >= kMaxExpressionDepth || !document.Load(node, c)) return kInvalidExpression;
  for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
    if (handle == 0) continue;
    // Stays kOk for a link of any other kind, which is passed over.
    int32_t rc = kOk;
    if (kind == kCondOperandNode) rc = MarkNode(document, handle, depth + 1, map, map_length);
    if (kind == kCondOperandPredicate) rc = MarkPredicate(document, handle, map, map_length);
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace

int32_t MarkPredicatePositions(const PlanDocument& document, const uint8_t* map, uint32_t map_length, uint32_t root) {
  if (root == 0) return kOk;
  return MarkNode(document, root, 0, map, map_length);
}

}  // namespace trelun
