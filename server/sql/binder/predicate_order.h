#pragma once
// The order in which the predicates of an AND chain are tested: cheap
// comparisons first (numbers and dates), then text, then sub-queries. A
// predicate's weight is the weight of its costlier side plus the weight
// of its operator; equal weights keep the order they were written in.
#include <cstdint>
#include <vector>

#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr uint32_t kSubqueryWeight = 300;

// One operand slot of a condition node that holds a predicate.
struct PredicateSlot {
  uint32_t place;      // where the node keeps the predicate's handle
  uint32_t predicate;  // the handle
  uint32_t weight;
};

// The weight of a side by the type it produces: 90 dates, 200 text, 100
// anything else.
uint32_t TypeWeight(ValueType type);
// The addend of a predicate operator: = 10, IN 50, NOT IN 60, <> 70,
// NOT LIKE 80, any other 30.
uint32_t OperatorWeight(uint8_t code);
// Puts the predicates in ascending weight into the slots, in slot order;
// equal weights keep their order.
void SortPredicateSlots(std::vector<PredicateSlot>& slots);

}  // namespace trelun
