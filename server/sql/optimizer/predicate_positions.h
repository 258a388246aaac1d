#pragma once
// Predicate positions: after planning, every predicate of a block's
// conditions learns the join position after which all of its tables (of
// this query level) are read, so the condition checker tests it there and
// not before. A predicate that reads no table of the level keeps 0 (it is
// decidable before the first table); a position is only ever raised.
#include <cstdint>

#include "server/sql/optimizer/plan_document.h"

namespace trelun {

// Writes byte 8 of every predicate reached from the condition `root`
// (links of kind 0; unlinked ones skipped) from the position map
// (`map_length` bytes indexed by table number). The always-true predicate
// is left alone and the always-false one reads no columns. kOk, or
// kInvalidExpression for IN or NOT IN without both operands.
[[nodiscard]] int32_t MarkPredicatePositions(const PlanDocument& document, const uint8_t* map, uint32_t map_length,
                                             uint32_t root);

}  // namespace trelun
