#pragma once
// The condition queue of the condition parser: predicates and connectives
// in postfix order, each entry packed into the queue's pointer slot.
#include <cstdint>

#include "core/session/service_bson.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

inline constexpr uint8_t kConditionPredicate = 0;
inline constexpr uint8_t kConditionConnective = 1;

struct ConditionEntry {
  uint8_t kind;    // kConditionPredicate or kConditionConnective (or a node, in the builder)
  uint32_t value;  // the predicate's offset or the connective's code
};

inline void* PackConditionEntry(ConditionEntry e) {
  return reinterpret_cast<void*>((uintptr_t{e.kind} << 32) | e.value | (uintptr_t{1} << 40));
}
inline ConditionEntry UnpackConditionEntry(void* p) {
  const auto v = reinterpret_cast<uintptr_t>(p);
  return ConditionEntry{static_cast<uint8_t>(v >> 32), static_cast<uint32_t>(v)};
}

[[nodiscard]] inline bool PushConditionEntry(ExprParseContext& context, uint8_t kind, uint32_t value) {
  return context.condition_items.Push(PackConditionEntry(ConditionEntry{kind, value}));
}

// Whether every predicate under `node` has a code that constant folding
// decides.
bool ConditionFoldable(CServiceBson& arena, uint32_t node);

}  // namespace trelun
