/*
 * Ranks predicates with two small cost tables and a stable sort, so that cheap tests come ahead of
 * costly ones.
 */
#include "server/sql/binder/predicate_order.h"

#include <algorithm>

#include "core/session/statement_records.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {

uint32_t TypeWeight(ValueType type) {
  switch (type) {
    case ValueType::DateTime:
    case ValueType::Date:
      return 90;
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Blob:
      return 200;
    default:
      return 100;
  }
}

// Addends stay below the gap between text and other types: text with = weighs 200 + 10 = 210,
// still after a number with NOT LIKE at 100 + 80 = 180.
uint32_t OperatorWeight(uint8_t code) {
  switch (code) {
    case kKindEqual: return 10;
    case kNodeOperatorIn: return 50;
    case kNodeOperatorNotIn: return 60;
    case kKindNotEqual: return 70;
    case 16: return 80;  // NOT LIKE
    default: return 30;
  }
}

void SortPredicateSlots(std::vector<PredicateSlot>& slots) {
  std::vector<PredicateSlot> sorted = slots;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PredicateSlot& a, const PredicateSlot& b) { return a.weight < b.weight; });
  // Only handle and weight move; each place stays, since it says where the node stores that slot's
  // handle.
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i].predicate = sorted[i].predicate;
    slots[i].weight = sorted[i].weight;
  }
}

}  // namespace trelun
